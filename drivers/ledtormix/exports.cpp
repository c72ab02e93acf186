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

KQB_EXPORT int32_t tormixconverion(int32_t lampKelvin, int32_t timeMs) {
  return Guarded(&Lib().ctx, "tormixconverion", [&] { return Lib().Converion(lampKelvin, timeMs); });
}

KQB_EXPORT int32_t tormixMlmVerify(float standard, int32_t timeMs) {
  return Guarded(&Lib().ctx, "tormixMlmVerify",
                 [&] { return Lib().Verify(kqb::cal::Photometric::Flux, standard, timeMs); });
}

KQB_EXPORT int32_t tormixMcdVerify(float standard, int32_t timeMs) {
  return Guarded(&Lib().ctx, "tormixMcdVerify",
                 [&] { return Lib().Verify(kqb::cal::Photometric::Intensity, standard, timeMs); });
}

KQB_EXPORT int32_t tormixMwVerify(float standard, int32_t timeMs) {
  return Guarded(&Lib().ctx, "tormixMwVerify",
                 [&] { return Lib().Verify(kqb::cal::Photometric::Power, standard, timeMs); });
}

KQB_EXPORT int32_t tormixkqbspset(int32_t timeMs, double* x, double* y, double* cct) {
  return kqb::frame::LampCalibration(&Lib().ctx, "tormixkqbspset", x, y, cct, [&](double& lx, double& ly, double& lc) {
    return Lib().Kqbspset(timeMs, lx, ly, lc);
  });
}

KQB_EXPORT double tormixReadLmW(double flux, ResultRecord record) {
  return kqb::frame::ReadLmW(kqb::kLedtormix, flux, record);
}

KQB_EXPORT double tormixReadLmS(int32_t fromNm, int32_t toNm, double flux, ResultRecord record) {
  return kqb::frame::ReadLmS(fromNm, toNm, flux, record);
}

KQB_EXPORT int32_t tormixInitBack() {
  return Guarded(&Lib().ctx, "tormixInitBack", [] { return kqb::frame::InitBack(Lib().ctx); });
}

KQB_EXPORT int32_t tormixGetWaveData(double* destination) {
  return Guarded(&Lib().ctx, "tormixGetWaveData", [&] { return kqb::frame::GetWaveData(Lib().ctx, destination); });
}
