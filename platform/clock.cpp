#include "platform/clock.h"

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
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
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
