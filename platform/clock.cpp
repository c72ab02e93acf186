#include "platform/clock.h"

#include <sys/prctl.h>

#include <atomic>
#include <thread>

namespace kqb {
namespace {

class SystemClock final : public Clock {
 public:
  long long NowMs() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  void SleepMs(int ms) override {
    if (ms <= 0) return;
    // A mandated wait should end when it is due: without this the kernel may add its default timer slack
    // (50 us) to every sleep of the thread, which over a run's many waits adds up.
    thread_local const bool tight = ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0;
    (void)tight;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

SystemClock gSystemClock;
std::atomic<Clock*> gCurrent{nullptr};

}  // namespace

Clock& CurrentClock() {
  Clock* c = gCurrent.load();
  return c ? *c : gSystemClock;
}

void SetCurrentClock(Clock* c) { gCurrent.store(c); }

}  // namespace kqb
