// The C exports of libledquarnel.so over the library's one driver state.
#include "drivers/common/driver_context.h"
#include "drivers/common/library_frame.h"
#include "drivers/ledquarnel/ledquarnel.h"

namespace {

// Built at load (the constructor below) and destroyed at unload.
kqb::DriverContext& Lib() {
  static kqb::DriverContext ctx(kqb::kLedquarnel);
  static const bool loaded = (ctx.OnLoad(), true);
  (void)loaded;
  return ctx;
}

__attribute__((constructor)) void LoadLedquarnel() { Lib(); }

}  // namespace

KQB_EXPORT int32_t quarnelInitBack() {
  return kqb::frame::Guarded(&Lib(), "quarnelInitBack", [] { return kqb::frame::InitBack(Lib()); });
}

KQB_EXPORT int32_t quarnelGetWaveData(double* destination) {
  return kqb::frame::Guarded(&Lib(), "quarnelGetWaveData",
                             [&] { return kqb::frame::GetWaveData(Lib(), destination); });
}
