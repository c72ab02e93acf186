#include "drivers/ledtormix/ch375_link.h"

#include "drivers/ledtormix/ch375_protocol.h"
#include "outside/CH375DLL/ch375dll.h"
#include "platform/clock.h"

namespace kqb::tormix {

Ch375Api LinkedCh375Api() {
  return Ch375Api{&CH375SetDeviceNotify, &CH375OpenDevice,     &CH375CloseDevice, &CH375SetTimeout,
                  &CH375SetBufUpload,    &CH375QueryBufUpload, &CH375WriteData,   &CH375ReadData};
}

int Ch375Link::Open() {
  if (!api_.setDeviceNotify(kDeviceIndex, "", nullptr)) return kNotifyFailed;
  if (api_.openDevice(kDeviceIndex) <= 0) return kOpenFailed;
  api_.setTimeout(kDeviceIndex, kTransferTimeoutMs, kTransferTimeoutMs);
  api_.setBufUpload(kDeviceIndex, 1);
  opened_ = true;
  return kOk;
}

int Ch375Link::Close() {
  if (opened_) {
    api_.setBufUpload(kDeviceIndex, 0);
    api_.closeDevice(kDeviceIndex);
  }
  return kOk;
}

bool Ch375Link::Write(const uint8_t* bytes, uint32_t length) {
  uint32_t n = length;
  return api_.writeData(kDeviceIndex, bytes, &n) != 0;
}

int Ch375Link::ReadSpectrum(int timeMs, std::array<double, kPixelCount>& raw) {
  Clock& clock = CurrentClock();
  const auto setTime = SetTimeCommand(timeMs);
  if (!setTime || !Write(setTime->data(), setTime->size())) return kSetTimeFailed;
  clock.SleepMs(kSettleMs);

  // Status poll: the last packet waiting answers whether the spectrum is ready. A short pause between polls
  // keeps the caller's thread from spinning through the whole wait.
  std::array<uint8_t, kBlockBytes> buffer{};
  const Command status = TwoByteCommand(kStatus);
  const long long deadline = kPollFactor * timeMs;
  bool ready = false;
  for (const long long start = clock.NowMs(); !ready && clock.NowMs() - start <= deadline;) {
    api_.setBufUpload(kDeviceIndex, 1);
    Write(status.data(), status.size());
    const int32_t waiting = api_.queryBufUpload(kDeviceIndex);
    if (waiting > 0) {
      uint32_t length = kBlockBytes;
      if (static_cast<uint8_t>(api_.readData(kDeviceIndex, buffer.data(), &length)) != 0) {
        const std::size_t got = length < buffer.size() ? length : buffer.size();
        ready = ParseStatus(std::span<const uint8_t>(buffer.data(), got), waiting) == StatusAnswer::Ready;
      }
    }
    if (!ready) clock.SleepMs(kPollPauseMs);
  }
  if (!ready) return kNotReady;

  const Command afterReady = TwoByteCommand(kAfterReady);
  Write(afterReady.data(), afterReady.size());
  api_.setBufUpload(kDeviceIndex, 1);
  const Command read = TwoByteCommand(kRead);
  if (!Write(read.data(), read.size())) return kReadCommandFailed;

  // Block wait: read only once all 64 packets are waiting; a failed or short read goes on waiting.
  for (const long long start = clock.NowMs(); clock.NowMs() - start <= kBlockWaitMs; clock.SleepMs(kPollPauseMs)) {
    if (api_.queryBufUpload(kDeviceIndex) != kBlockPackets) continue;
    uint32_t length = kBlockBytes;
    if (static_cast<uint8_t>(api_.readData(kDeviceIndex, buffer.data(), &length)) == 0) continue;
    if (length > buffer.size()) continue;
    if (ParseBlock(std::span<const uint8_t>(buffer.data(), length), raw) == BlockStatus::Valid) return kOk;
  }
  return kNoBlock;
}

}  // namespace kqb::tormix
