// Test doubles for the CH375 transport: a clock that advances only when slept on, and a scripted SX-B behind
// the CH375 library's calls. Every call the transport makes is recorded.
#pragma once
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "drivers/ledtormix/ch375_link.h"
#include "drivers/ledtormix/ch375_protocol.h"
#include "platform/clock.h"

namespace kqb::tormix::testing {

class FakeClock final : public Clock {
 public:
  long long NowMs() override { return now; }
  void SleepMs(int ms) override {
    if (ms > 0) now += ms;
  }
  long long now = 5'000'000;
};

struct ScopedFakeClock {
  ScopedFakeClock() { SetCurrentClock(&clock); }
  ~ScopedFakeClock() { SetCurrentClock(nullptr); }
  FakeClock clock;
};

using Bytes = std::vector<uint8_t>;

inline std::string Hex(const uint8_t* b, std::size_t n) {
  std::string s;
  char buf[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", b[i]);
    s += buf;
  }
  return s;
}

// The chip and the spectrometer behind it. One instance at a time (the library's calls carry no context).
class ScriptedChip {
 public:
  ScriptedChip() : values(2048, 30000) { current_ = this; }
  ~ScriptedChip() { current_ = nullptr; }
  ScriptedChip(const ScriptedChip&) = delete;
  ScriptedChip& operator=(const ScriptedChip&) = delete;

  Ch375Api Api() const { return Ch375Api{&Notify, &Open, &Close, &Timeout, &BufUpload, &Query, &Write, &Read}; }

  // --- behaviour ---
  int32_t notifyResult = 1;
  intptr_t handle = 7;
  std::set<uint8_t> failWrites;  // command bytes whose write fails
  int notReadyAnswers = 0;       // status answers before the ready one; -1: never ready
  int statusPackets = 1;         // packets waiting after a status command; the last one is its answer
  int blockPackets = 64;         // packets of the block that arrive
  int failBlockReads = 0;        // reads of a whole block that fail before one succeeds
  int32_t readResult = 1;        // what a successful read returns
  std::vector<uint16_t> values;  // the spectrum the block carries

  // --- record ---
  std::vector<std::string> calls;   // every call but writes, queries and reads
  std::vector<std::string> writes;  // bytes of every write, in hex
  std::vector<long long> writeTimes;
  int statusWrites = 0, queries = 0, reads = 0;

 private:
  static ScriptedChip& C() { return *current_; }
  static int32_t Notify(uint32_t index, const char* name, void (*routine)(uint32_t)) {
    C().calls.push_back("notify " + std::to_string(index) + " '" + (name ? name : "(null)") + "' " +
                        (routine ? "routine" : "none"));
    return C().notifyResult;
  }
  static intptr_t Open(uint32_t index) {
    C().calls.push_back("open " + std::to_string(index));
    return C().handle;
  }
  static void Close(uint32_t index) { C().calls.push_back("close " + std::to_string(index)); }
  static int32_t Timeout(uint32_t index, uint32_t w, uint32_t r) {
    C().calls.push_back("timeout " + std::to_string(index) + " " + std::to_string(w) + " " + std::to_string(r));
    return 1;
  }
  static int32_t BufUpload(uint32_t index, uint32_t on) {
    C().calls.push_back("bufupload " + std::to_string(index) + " " + std::to_string(on));
    C().upload_.clear();
    return 1;
  }
  static int32_t Query(uint32_t) {
    ++C().queries;
    return static_cast<int32_t>(C().upload_.size() / kPacketBytes);
  }
  static int32_t Write(uint32_t index, const void* buffer, uint32_t* length) {
    ScriptedChip& c = C();
    const auto* b = static_cast<const uint8_t*>(buffer);
    c.writes.push_back(Hex(b, *length));
    c.writeTimes.push_back(CurrentClock().NowMs());
    if (c.failWrites.count(b[0])) return 0;
    if (b[0] == kStatus) {
      const bool ready = c.notReadyAnswers >= 0 && c.statusWrites >= c.notReadyAnswers;
      ++c.statusWrites;
      for (int i = 1; i < c.statusPackets; ++i) Append(c.upload_, StatusPacket(false));
      Append(c.upload_, StatusPacket(ready));
    } else if (b[0] == kRead) {
      Bytes block = BuildBlock(c.values);
      block.resize(static_cast<std::size_t>(c.blockPackets * kPacketBytes));
      c.upload_.insert(c.upload_.end(), block.begin(), block.end());
    }
    return 1;
  }
  static int32_t Read(uint32_t, void* buffer, uint32_t* length) {
    ScriptedChip& c = C();
    ++c.reads;
    if (c.failBlockReads > 0 && c.upload_.size() >= static_cast<std::size_t>(kBlockBytes)) {
      --c.failBlockReads;
      *length = 0;
      return 0;
    }
    if (c.upload_.empty()) {
      *length = 0;
      return 0;
    }
    const std::size_t n = std::min<std::size_t>(*length, c.upload_.size());
    std::copy_n(c.upload_.begin(), n, static_cast<uint8_t*>(buffer));
    c.upload_.erase(c.upload_.begin(), c.upload_.begin() + static_cast<std::ptrdiff_t>(n));
    *length = static_cast<uint32_t>(n);
    return c.readResult;
  }
  template <class P>
  static void Append(Bytes& to, const P& p) {
    to.insert(to.end(), p.begin(), p.end());
  }

  Bytes upload_;
  static inline ScriptedChip* current_ = nullptr;
};

}  // namespace kqb::tormix::testing
