// The serial spectrometer's link: the one port object of the library and the exchange on it (open with the
// line settings, send a command, collect one frame, set the integration time). The port is opened and closed
// inside every export call; PortCloser closes it on every path out of a call, errors included.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "drivers/common/driver_files.h"

namespace kqb::halvex {

// The few calls of a serial port the link makes; SerialPortIo puts the platform's port behind it, tests put a
// scripted peer.
class PortIo {
 public:
  virtual ~PortIo() = default;
  // Closes when open, then opens "COM<n>" at 115200 baud, 8 data bits, no parity, 1 stop bit, no flow control.
  virtual bool Open(const std::string& comName) = 0;
  virtual void Close() = 0;
  virtual bool Connected() const = 0;
  virtual bool Write(std::string_view bytes) = 0;  // all bytes in one write
  virtual std::string ReadAll() = 0;               // every byte now waiting
  virtual void ClearBuffers() = 0;                 // receive and send buffers
  // Waits until count more bytes are waiting, or at most timeoutMs; returns early when the line is lost. A port
  // without an event for arriving bytes sleeps 1 ms of the current clock.
  virtual void WaitForBytes(std::size_t count, int timeoutMs);
};

std::unique_ptr<PortIo> MakeSerialPortIo();

inline constexpr int kFrameTimeoutMs = 30000;  // a frame must be complete within this time
inline constexpr int kLastByteGraceMs = 50;    // wait for the last byte once only it is missing
inline constexpr int kSetTimeSettleMs = 100;   // the spectrometer takes a new integration time in this time

class SerialLink {
 public:
  // port: the library's DriverPort; null models a port object that does not exist.
  explicit SerialLink(std::unique_ptr<PortIo> port);

  // 0, or -1 when the port could not be opened (it is then closed).
  int OpenComPort(int port);
  void CloseComPort();
  // 0 sent, -2 no port object, -1 port not open or the write failed.
  int ComSend(std::string_view bytes);
  // Empties the receive and send buffers. An exchange does this before its command, so that a fast answer
  // is never thrown away with stale bytes.
  void ClearBuffers();
  // Collects one frame of the mode into raw: the number of bytes received when a whole frame arrived; 0 when
  // the frame was incomplete at the time-out (raw unchanged) or the mode is not 1 to 3; -2 no port object;
  // -1 port not open or lost while reading.
  int ComReadFrame(int frameMode, std::array<double, kPixelCount>& raw);
  // ClearBuffers, the start command, then ComReadFrame: the bytes received (> 0), or 0 / -1 / -2 as there;
  // -1 when the command could not be sent.
  int RequestFrame(int frameMode, std::array<double, kPixelCount>& raw);
  // Opens the port, sends the set-time command, closes the port: 0 sent, -1 otherwise (the time outside
  // 0 to 65535 ms included).
  int SendInteTime(int port, int timeMs);

  bool IsOpen() const { return port_ && port_->Connected(); }
  PortIo* Port() { return port_.get(); }

 private:
  std::unique_ptr<PortIo> port_;
};

// Closes the link's port when the scope ends, whatever path leaves it.
class PortCloser {
 public:
  explicit PortCloser(SerialLink& link) : link_(link) {}
  ~PortCloser() { link_.CloseComPort(); }
  PortCloser(const PortCloser&) = delete;
  PortCloser& operator=(const PortCloser&) = delete;

 private:
  SerialLink& link_;
};

}  // namespace kqb::halvex
