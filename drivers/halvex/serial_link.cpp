#include "drivers/halvex/serial_link.h"

#include <algorithm>

#include "drivers/halvex/serial_protocol.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace kqb::halvex {

namespace {

class SerialPortIo final : public PortIo {
 public:
  bool Open(const std::string& comName) override {
    port_.Close();
    port_.SetPort(comName);
    port_.SetBaudRate(115200);
    return port_.Open();
  }
  void Close() override { port_.Close(); }
  bool Connected() const override { return port_.Connected(); }
  bool Write(std::string_view bytes) override { return port_.WriteStr(bytes) == static_cast<int>(bytes.size()); }
  std::string ReadAll() override { return port_.ReadStr(-1); }
  void ClearBuffers() override { port_.ClearBuffer(); }
  void WaitForBytes(std::size_t count, int timeoutMs) override {
    // Woken as the bytes arrive. A clock that did not move meanwhile (one a test injected) is moved by 1 ms, so
    // the time-outs counted on it still come.
    Clock& clock = CurrentClock();
    const long long before = clock.NowMs();
    if (!port_.WaitForInput(static_cast<int>(count), std::min(timeoutMs, 50)) && clock.NowMs() == before)
      clock.SleepMs(1);
  }

 private:
  SerialPort port_;
};

}  // namespace

void PortIo::WaitForBytes(std::size_t, int) { CurrentClock().SleepMs(1); }

std::unique_ptr<PortIo> MakeSerialPortIo() { return std::make_unique<SerialPortIo>(); }

SerialLink::SerialLink(std::unique_ptr<PortIo> port) : port_(std::move(port)) {}

int SerialLink::OpenComPort(int port) {
  if (!port_) return -1;
  if (port < 1) {  // "COM0" and below name no port
    port_->Close();
    return -1;
  }
  if (!port_->Open("COM" + std::to_string(port))) {
    port_->Close();
    return -1;
  }
  return 0;
}

void SerialLink::CloseComPort() {
  if (port_) port_->Close();  // also releases a port whose line was lost while open
}

int SerialLink::ComSend(std::string_view bytes) {
  if (!port_) return -2;
  if (!port_->Connected()) return -1;
  return port_->Write(bytes) ? 0 : -1;
}

void SerialLink::ClearBuffers() {
  if (port_ && port_->Connected()) port_->ClearBuffers();
}

int SerialLink::RequestFrame(int frameMode, std::array<double, kPixelCount>& raw) {
  ClearBuffers();
  const int sent = ComSend(StartCommand());
  if (sent != 0) return sent;
  return ComReadFrame(frameMode, raw);
}

int SerialLink::ComReadFrame(int frameMode, std::array<double, kPixelCount>& raw) {
  if (!port_) return -2;
  if (!port_->Connected()) return -1;
  if (!ValidFrameMode(frameMode)) return 0;

  Clock& clock = CurrentClock();
  const long long start = clock.NowMs();
  std::string bytes;
  long long shortSince = -1;  // when the frame first lacked only its last byte
  for (;;) {
    bytes += port_->ReadAll();
    if (ParseFrame(bytes, frameMode, raw) == FrameStatus::Valid) return static_cast<int>(bytes.size());
    const long long now = clock.NowMs();
    if (bytes.size() + 1 == static_cast<std::size_t>(FrameBytes(frameMode))) {
      if (shortSince < 0) shortSince = now;
      // The last byte did not follow: take the frame with its low byte as 0.
      if (now - shortSince >= kLastByteGraceMs || now - start > kFrameTimeoutMs) {
        ParseFrame(bytes, frameMode, raw, /*acceptShort=*/true);
        return static_cast<int>(bytes.size());
      }
    }
    if (now - start > kFrameTimeoutMs) return 0;
    if (!port_->Connected()) return -1;
    // Until the rest of the frame has arrived, or the next deadline: the grace for the last byte, the time-out.
    const std::size_t need = static_cast<std::size_t>(FrameBytes(frameMode));
    long long until = start + kFrameTimeoutMs + 1;
    if (shortSince >= 0) until = std::min(until, shortSince + kLastByteGraceMs);
    port_->WaitForBytes(need > bytes.size() ? need - bytes.size() : 1, static_cast<int>(std::max(1LL, until - now)));
  }
}

int SerialLink::SendInteTime(int port, int timeMs) {
  const auto cmd = SetTimeCommand(timeMs);
  if (!cmd) return -1;
  if (OpenComPort(port) != 0) return -1;
  const int sent = ComSend(*cmd);
  CloseComPort();
  return sent == 0 ? 0 : -1;
}

}  // namespace kqb::halvex
