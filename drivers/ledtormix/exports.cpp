// The C exports of libledtormix.so over the library's one TormixDriver.
#include <cstring>

#include "drivers/common/library_frame.h"
#include "drivers/ledtormix/ledtormix.h"
#include "drivers/ledtormix/tormix_driver.h"

namespace {

using kqb::ResultRecord;
using kqb::frame::Guarded;
using kqb::tormix::TormixDriver;

// Built at load (the constructor below) and destroyed at unload.
TormixDriver& Lib() {
  static TormixDriver driver(kqb::tormix::LinkedCh375Api());
  static const bool loaded = (driver.OnLoad(), true);
  (void)loaded;
  return driver;
}

__attribute__((constructor)) void LoadLedtormix() { Lib(); }

}  // namespace

KQB_EXPORT int32_t tormixopen() {
  return Guarded(&Lib().ctx, "tormixopen", [] { return Lib().Open(); });
}

KQB_EXPORT int32_t tormixClose() {
  return Guarded(&Lib().ctx, "tormixClose", [] { return Lib().Close(); });
}

KQB_EXPORT int32_t tormixColorTest(int32_t timeMs, double* record, double dx, double dy, int32_t windowType) {
  return Guarded(&Lib().ctx, "tormixColorTest", [&] {
    if (!record) return kqb::tormix::kBadArgument;
    ResultRecord r;
    const int rc = Lib().ColorTest(timeMs, r, dx, dy, windowType);
    if (rc == 0) std::memcpy(record, r.data(), sizeof r);
    return rc;
  });
}

KQB_EXPORT int32_t tormixGetBack(int32_t timeMs) {
  return Guarded(&Lib().ctx, "tormixGetBack", [&] { return Lib().GetBack(timeMs); });
}

KQB_EXPORT int32_t tormixInitBack() {
  return Guarded(&Lib().ctx, "tormixInitBack", [] { return kqb::frame::InitBack(Lib().ctx); });
}

KQB_EXPORT int32_t tormixGetWaveData(double* destination) {
  return Guarded(&Lib().ctx, "tormixGetWaveData",
                 [&] { return kqb::frame::GetWaveData(Lib().ctx, destination); });
}
