// The SX-B's CH375 transport: opening and closing the chip on device index 0 and the measurement exchange
// (set time, status poll, read command, spectrum block), over the outside CH375 library's calls. Waits go
// through the injectable clock.
#pragma once
#include <array>
#include <cstdint>

#include "drivers/common/driver_files.h"

namespace kqb::tormix {

// The outside CH375 library's calls (device index first); the library as linked, or a test's stand-ins.
struct Ch375Api {
  int32_t (*setDeviceNotify)(uint32_t index, const char* name, void (*routine)(uint32_t));
  intptr_t (*openDevice)(uint32_t index);
  void (*closeDevice)(uint32_t index);
  int32_t (*setTimeout)(uint32_t index, uint32_t writeMs, uint32_t readMs);
  int32_t (*setBufUpload)(uint32_t index, uint32_t enable);
  int32_t (*queryBufUpload)(uint32_t index);
  int32_t (*writeData)(uint32_t index, const void* buffer, uint32_t* length);
  int32_t (*readData)(uint32_t index, void* buffer, uint32_t* length);
};
Ch375Api LinkedCh375Api();

// Results of the open export and of the exchange.
inline constexpr int kOk = 0;
inline constexpr int kOpenFailed = -1;         // open: the device could not be opened
inline constexpr int kNotifyFailed = -2;       // open: the notification set-up failed
inline constexpr int kSetTimeFailed = -2;      // exchange: the set-time command could not be written (or formed)
inline constexpr int kNotReady = -5;           // exchange: no ready answer in time
inline constexpr int kReadCommandFailed = -7;  // exchange: the read command could not be written
inline constexpr int kNoBlock = -8;            // exchange: no full block within the block wait

inline constexpr uint32_t kDeviceIndex = 0;
inline constexpr uint32_t kTransferTimeoutMs = 3000;  // write and read time-outs of the chip
inline constexpr int kSettleMs = 10;                  // after the set-time command
inline constexpr long long kPollFactor = 2000;        // the status poll lasts up to 2000 x the time (ms)
inline constexpr int kBlockWaitMs = 300;              // the block must be complete within this time
inline constexpr int kPollPauseMs = 1;                // pause between two polls

class Ch375Link {
 public:
  explicit Ch375Link(Ch375Api api) : api_(api) {}

  // Notification set-up, open, time-outs, buffered upload on: kOk, kNotifyFailed or kOpenFailed (nothing is
  // left open then). Opened() stays true once an open succeeded.
  int Open();
  // When the chip was ever opened: buffered upload off and close (again on every call). 0.
  int Close();
  bool Opened() const { return opened_; }

  // One exchange at the time (ms): the block into raw and kOk, or kSetTimeFailed, kNotReady,
  // kReadCommandFailed, kNoBlock; raw is changed only by a complete block.
  int ReadSpectrum(int timeMs, std::array<double, kPixelCount>& raw);

  const Ch375Api& Api() const { return api_; }

 private:
  bool Write(const uint8_t* bytes, uint32_t length);

  Ch375Api api_;
  bool opened_ = false;  // Ch375Opened
};

}  // namespace kqb::tormix
