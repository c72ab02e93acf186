// Time source and waits, injectable so that tests can check mandated waits without sleeping.
#pragma once
#include <chrono>

namespace kqb {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic milliseconds (GetTickCount-like).
  virtual long long NowMs() = 0;
  virtual void SleepMs(int ms) = 0;
  // Wall-clock time for time stamps.
  virtual std::chrono::system_clock::time_point WallNow() { return std::chrono::system_clock::now(); }
};

// The clock every part of the system uses; the real one unless a test installed another.
Clock& CurrentClock();
// Installs a clock (nullptr restores the real one). Not thread-safe against concurrent users; tests only.
void SetCurrentClock(Clock* c);

}  // namespace kqb
