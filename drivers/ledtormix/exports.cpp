// The C exports of libledtormix.so over the library's one driver state.
#include "drivers/common/driver_context.h"
#include "drivers/common/library_frame.h"
#include "drivers/ledtormix/ledtormix.h"

namespace {

// Built at load (the constructor below) and destroyed at unload.
kqb::DriverContext& Lib() {
  static kqb::DriverContext ctx(kqb::kLedtormix);
  static const bool loaded = (ctx.OnLoad(), true);
  (void)loaded;
  return ctx;
}

__attribute__((constructor)) void LoadLedtormix() { Lib(); }

}  // namespace

KQB_EXPORT int32_t tormixInitBack() {
  return kqb::frame::Guarded(&Lib(), "tormixInitBack", [] { return kqb::frame::InitBack(Lib()); });
}

KQB_EXPORT int32_t tormixGetWaveData(double* destination) {
  return kqb::frame::Guarded(&Lib(), "tormixGetWaveData",
                             [&] { return kqb::frame::GetWaveData(Lib(), destination); });
}
