// The CH375 library over the station simulator's spectrum service. The stand-in plays the SX-B's firmware
// behind the chip: it takes the two-byte commands (a command byte and its complement), answers the status
// command with one 64-byte packet and the read command with the 4096-byte spectrum block (64 packets), both
// into the upload buffer. The spectrum comes from one `SPECTRUM` request on the local socket named by $KQB_SIM.
#include "outside/CH375DLL/ch375dll.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "outside/simclient/sim_client.h"

namespace {

using kqb::outside::SimClient;
using kqb::outside::SimWords;

constexpr uint32_t kDevices = 16;  // device indices the library knows
constexpr int kPixels = 2048;
constexpr std::size_t kPacket = 64;
constexpr int kAnswerSlackMs = kqb::outside::kSimAnswerSlackMs;  // the simulator answers within this time

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Test knobs, read from $KQB_CH375_FAULT (comma-separated words) when the device is opened.
struct Faults {
  bool neverReady = false;          // the status answer never reports the spectrum ready
  bool shortBlock = false;          // the block arrives one packet short (63 packets)
  bool failSetTime = false;         // writing the set-time command fails
  bool failReadCommand = false;     // writing the read command fails
  bool failFirstBlockRead = false;  // the first read of a whole block fails; the next one succeeds

  static Faults FromEnvironment() {
    Faults f;
    const char* e = std::getenv("KQB_CH375_FAULT");
    const std::string_view s = e ? e : "";
    std::size_t i = 0;
    while (i <= s.size()) {
      const std::size_t j = std::min(s.find(',', i), s.size());
      const std::string_view w = s.substr(i, j - i);
      if (w == "never_ready") f.neverReady = true;
      if (w == "short_block") f.shortBlock = true;
      if (w == "fail_set_time") f.failSetTime = true;
      if (w == "fail_read_command") f.failReadCommand = true;
      if (w == "fail_first_block_read") f.failFirstBlockRead = true;
      i = j + 1;
    }
    return f;
  }
};

struct Device {
  SimClient sim;     // connection to the simulator; not connected: not open
  std::string name;  // simulator spectrometer "ch375<index + 1>"
  bool bufUpload = false;
  std::string upload;            // the upload buffer: whole 64-byte packets
  int timeMs = 100;              // integration time held by the firmware
  long long exposureStart = -1;  // when the last set-time command started an exposure; -1: none
  uint32_t writeTimeoutMs = 0, readTimeoutMs = 0;
  Faults faults;
  bool blockReadFailed = false;

  bool Open() const { return sim.Connected(); }
  void Drop() {
    sim.Close();
    name.clear();
    upload.clear();
    bufUpload = false;
    exposureStart = -1;
  }
};

std::mutex& Mu() {
  static std::mutex mu;
  return mu;
}

Device* Dev(uint32_t index) {
  static Device devices[kDevices];
  return index < kDevices ? &devices[index] : nullptr;
}

// The 4096-byte block of one frame from the simulator: 2048 values, most significant byte first, clamped to
// 0..65535. Empty when the simulator gave no frame: when it did not answer at all, the connection is closed
// (the device is unplugged); an answer without a whole frame (the device does not answer, or sent values that
// are no spectrum) leaves the device open for the next command.
std::string FetchBlock(Device& d) {
  std::string answer;
  if (!kqb::outside::SimSpectrumAnswer(d.sim, d.name, kPixels, d.timeMs, 0, kAnswerSlackMs, answer)) return {};
  const auto words = SimWords(answer);
  if (words.size() != 2 + kPixels || words[0] != "OK" || words[1] != std::to_string(kPixels)) return {};
  std::string block(2 * kPixels, '\0');
  for (int i = 0; i < kPixels; ++i) {
    const std::string_view w = words[static_cast<std::size_t>(2 + i)];
    long long v = 0;
    if (!kqb::outside::SimNumber(w, v)) return {};
    v = std::clamp(v, 0LL, 65535LL);
    block[static_cast<std::size_t>(2 * i)] = static_cast<char>(v >> 8);
    block[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>(v & 0xFF);
  }
  return block;
}

// One command from the host; false when the write fails.
bool TakeCommand(Device& d, const unsigned char* b, uint32_t n) {
  // A command byte must be followed by its complement; the firmware ignores anything else (the bytes did go
  // over the line, so the write itself succeeds).
  if (n < 2 || static_cast<unsigned char>(~b[0]) != b[1]) return true;
  switch (b[0]) {
    case 0x83: {  // set time: 83 7C T1 T0, t = T1 * 255 + T0
      if (d.faults.failSetTime) return false;
      if (n < 4 || b[3] > 254) return true;
      d.timeMs = b[2] * 255 + b[3];
      d.exposureStart = NowMs();
      return true;
    }
    case 0x84: {  // status: one packet 84 7B, then 01 once the exposure is over (00 before)
      const bool ready = !d.faults.neverReady && d.exposureStart >= 0 && NowMs() - d.exposureStart >= d.timeMs;
      std::string packet(kPacket, '\0');
      packet[0] = static_cast<char>(0x84);
      packet[1] = static_cast<char>(0x7B);
      packet[2] = ready ? 1 : 0;
      d.upload += packet;
      return true;
    }
    case 0x85:  // after ready: acknowledged, no answer
      return true;
    case 0x80: {  // read: the spectrum block, 64 packets
      if (d.faults.failReadCommand) return false;
      std::string block = FetchBlock(d);
      if (block.empty()) {
        if (!d.sim.Connected()) d.Drop();  // the simulator is gone: the device is unplugged
        return false;
      }
      if (d.faults.shortBlock) block.resize(block.size() - kPacket);
      d.upload += block;
      return true;
    }
    default: return true;
  }
}

}  // namespace

KQB_CH375_API int32_t CH375SetDeviceNotify(uint32_t index, const char*, Ch375NotifyRoutine) {
  // Plug events never happen in the simulation; the registration itself always succeeds for a known index.
  return Dev(index) ? 1 : 0;
}

KQB_CH375_API intptr_t CH375OpenDevice(uint32_t index) {
  std::lock_guard lk(Mu());
  Device* d = Dev(index);
  if (!d) return -1;
  d->Drop();
  if (!d->sim.Connect()) return -1;
  const std::string want = "ch375" + std::to_string(index + 1);
  std::string answer;
  if (!d->sim.Ask("DEVICES", answer, kAnswerSlackMs)) {
    d->Drop();
    return -1;
  }
  if (!kqb::outside::SimListed(SimWords(answer), want)) {
    d->Drop();
    return -1;
  }
  d->name = want;
  d->timeMs = 100;
  d->faults = Faults::FromEnvironment();
  d->blockReadFailed = false;
  return static_cast<intptr_t>(index) + 1;
}

KQB_CH375_API void CH375CloseDevice(uint32_t index) {
  std::lock_guard lk(Mu());
  if (Device* d = Dev(index)) d->Drop();
}

KQB_CH375_API int32_t CH375SetTimeout(uint32_t index, uint32_t writeTimeoutMs, uint32_t readTimeoutMs) {
  std::lock_guard lk(Mu());
  Device* d = Dev(index);
  if (!d || !d->Open()) return 0;
  d->writeTimeoutMs = writeTimeoutMs;
  d->readTimeoutMs = readTimeoutMs;
  return 1;
}

KQB_CH375_API int32_t CH375SetBufUpload(uint32_t index, uint32_t enable) {
  std::lock_guard lk(Mu());
  Device* d = Dev(index);
  if (!d || !d->Open()) return 0;
  d->bufUpload = enable != 0;
  d->upload.clear();
  return 1;
}

KQB_CH375_API int32_t CH375QueryBufUpload(uint32_t index) {
  std::lock_guard lk(Mu());
  Device* d = Dev(index);
  if (!d || !d->Open()) return -1;
  if (!d->bufUpload) return 0;
  return static_cast<int32_t>(d->upload.size() / kPacket);
}

KQB_CH375_API int32_t CH375WriteData(uint32_t index, const void* buffer, uint32_t* length) {
  std::lock_guard lk(Mu());
  Device* d = Dev(index);
  if (!length) return 0;
  if (!d || !d->Open() || !buffer) {
    *length = 0;
    return 0;
  }
  if (!TakeCommand(*d, static_cast<const unsigned char*>(buffer), *length)) {
    *length = 0;
    return 0;
  }
  return 1;
}

KQB_CH375_API int32_t CH375ReadData(uint32_t index, void* buffer, uint32_t* length) {
  std::lock_guard lk(Mu());
  Device* d = Dev(index);
  if (!length) return 0;
  // Nothing waiting: the real transfer would wait out the read time-out; nothing more can arrive here, so the
  // stand-in fails at once.
  if (!d || !d->Open() || !buffer || d->upload.empty()) {
    *length = 0;
    return 0;
  }
  if (d->faults.failFirstBlockRead && !d->blockReadFailed && d->upload.size() >= 64 * kPacket) {
    d->blockReadFailed = true;
    *length = 0;
    return 0;
  }
  const std::size_t n = std::min<std::size_t>(*length, d->upload.size());
  std::memcpy(buffer, d->upload.data(), n);
  d->upload.erase(0, n);
  *length = static_cast<uint32_t>(n);
  return 1;
}
