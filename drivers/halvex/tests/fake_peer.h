// Test doubles for the halvex transports: a clock that advances only when slept on, and a scripted serial
// spectrometer behind the PortIo interface.
#pragma once
#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "drivers/halvex/serial_link.h"
#include "drivers/halvex/serial_protocol.h"
#include "platform/clock.h"

namespace kqb::halvex::testing {

class FakeClock final : public Clock {
 public:
  long long NowMs() override { return now; }
  void SleepMs(int ms) override {
    if (ms > 0) {
      now += ms;
      slept += ms;
    }
  }
  long long now = 1'000'000;
  long long slept = 0;
};

// Installs a FakeClock for the lifetime of the object.
struct ScopedFakeClock {
  ScopedFakeClock() { SetCurrentClock(&clock); }
  ~ScopedFakeClock() { SetCurrentClock(nullptr); }
  FakeClock clock;
};

// A serial spectrometer as the link sees it: answers the start command with a frame of the mode it is set to
// (element 2046 = the time it holds) and takes set-time commands. Everything the link does is recorded.
class ScriptedSpectrometer final : public PortIo {
 public:
  struct Sent {
    std::string port;
    std::string bytes;
  };

  // --- behaviour ---
  std::set<std::string> openable{"COM3"};
  int mode = 2;
  int heldTime = 100;
  bool stuckTime = false;  // ignores set-time commands
  bool silent = false;     // never answers
  bool failWrites = false;
  bool dropLastByte = false;  // the frame ends one byte short
  std::size_t chunk = 700;    // bytes handed out per read
  // Value k (from 0) of the next frame, before the time is put at element 2046.
  std::function<double(int element, int heldTime)> signal = [](int, int) { return 40000.0; };

  // --- record ---
  std::vector<std::string> opens;
  int closes = 0;
  std::vector<Sent> writes;
  int frames = 0;

  bool Open(const std::string& comName) override {
    if (open_) Close();
    opens.push_back(comName);
    if (!openable.count(comName)) return false;
    open_ = true;
    name_ = comName;
    return true;
  }
  void Close() override {
    if (open_) ++closes;
    open_ = false;
  }
  bool Connected() const override { return open_; }
  bool Write(std::string_view bytes) override {
    if (!open_ || failWrites) return false;
    writes.push_back({name_, std::string(bytes)});
    if (bytes == StartCommand()) {
      if (!silent) QueueFrame();
    } else if (bytes.size() == 10 && bytes.substr(0, 3) == "\x1E\x1B\x52" && !stuckTime) {
      heldTime = std::stoi(std::string(bytes.substr(3, 4)), nullptr, 16);
    }
    return true;
  }
  std::string ReadAll() override {
    const std::string out = pending_.substr(0, chunk);
    pending_.erase(0, out.size());
    return out;
  }
  void ClearBuffers() override { pending_.clear(); }

  // The set-time commands sent, as (port, bytes).
  std::vector<Sent> SetTimeWrites() const {
    std::vector<Sent> out;
    for (const auto& w : writes)
      if (w.bytes.size() == 10 && w.bytes[2] == 0x52) out.push_back(w);
    return out;
  }

 private:
  void QueueFrame() {
    ++frames;
    const int n = FrameValues(mode);
    const int repeat = kPixelCount / n;
    std::vector<uint16_t> values(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
      const int element = k * repeat;
      const double v = (element <= 2046 && 2046 < element + repeat) ? heldTime : signal(element, heldTime);
      values[static_cast<std::size_t>(k)] = static_cast<uint16_t>(std::lround(std::clamp(v, 0.0, 65535.0)));
    }
    pending_ += BuildFrame(mode, values.data(), n);
    if (dropLastByte) pending_.pop_back();
  }

  bool open_ = false;
  std::string name_;
  std::string pending_;
};

}  // namespace kqb::halvex::testing
