// The C exports of libledquarnel.so over the library's one QuarnelDriver.
#include <cstring>

#include "drivers/common/calibration.h"
#include "drivers/common/library_frame.h"
#include "drivers/ledquarnel/ledquarnel.h"
#include "drivers/ledquarnel/quarnel_driver.h"

namespace {

using kqb::QuarnelResultRecord;
using kqb::frame::Guarded;
using kqb::quarnel::QuarnelDriver;

// Built at load (the constructor below) and destroyed at unload.
QuarnelDriver& Lib() {
  static QuarnelDriver driver(kqb::quarnel::LinkedEzUsbApi());
  static const bool loaded = (driver.OnLoad(), true);
  (void)loaded;
  return driver;
}

__attribute__((constructor)) void LoadLedquarnel() { Lib(); }

}  // namespace

KQB_EXPORT int32_t quarnelopen() {
  return Guarded(&Lib().ctx, "quarnelopen", [] { return Lib().Open(); });
}

KQB_EXPORT int32_t OpenUsbDriver() {
  // A raised error leaves no handle: -1, as when no device opened.
  const int32_t rc = Guarded(&Lib().ctx, "OpenUsbDriver", [] { return Lib().OpenUsbDriver(); });
  return rc == kqb::frame::kRaisedError ? kqb::quarnel::kInvalidHandle : rc;
}

KQB_EXPORT int32_t quarnelClose() {
  return Guarded(&Lib().ctx, "quarnelClose", [] { return Lib().Close(); });
}

KQB_EXPORT int32_t quarnelColorTest(int32_t channel, int32_t timeMs, double* record, double dx, double dy,
                                    int32_t windowType) {
  return Guarded(&Lib().ctx, "quarnelColorTest", [&] {
    if (!record) return kqb::quarnel::kNoDevice;
    QuarnelResultRecord r;
    const int32_t rc = Lib().ColorTest(channel, timeMs, r, dx, dy, windowType);
    if (rc == kqb::quarnel::kOk) std::memcpy(record, &r, sizeof r);
    return rc;
  });
}

KQB_EXPORT int32_t quarnelGetBack(int32_t channel, int32_t timeMs) {
  return Guarded(&Lib().ctx, "quarnelGetBack", [&] { return Lib().GetBack(channel, timeMs); });
}

KQB_EXPORT int32_t quarnelInitBack() {
  return Guarded(&Lib().ctx, "quarnelInitBack", [] { return kqb::frame::InitBack(Lib().ctx); });
}

KQB_EXPORT int32_t quarnelGetWaveData(double* destination) {
  return Guarded(&Lib().ctx, "quarnelGetWaveData", [&] { return kqb::frame::GetWaveData(Lib().ctx, destination); });
}

KQB_EXPORT int32_t quarnelconverion(int32_t channel, int32_t lampKelvin, int32_t timeMs) {
  return Guarded(&Lib().ctx, "quarnelconverion", [&] { return Lib().Converion(channel, lampKelvin, timeMs); });
}

KQB_EXPORT int32_t quarnelMlmVerify(int32_t channel, float standard, int32_t timeMs) {
  return Guarded(&Lib().ctx, "quarnelMlmVerify",
                 [&] { return Lib().Verify(kqb::cal::Photometric::Flux, channel, standard, timeMs); });
}

KQB_EXPORT int32_t quarnelMcdVerify(int32_t channel, float standard, int32_t timeMs) {
  return Guarded(&Lib().ctx, "quarnelMcdVerify",
                 [&] { return Lib().Verify(kqb::cal::Photometric::Intensity, channel, standard, timeMs); });
}

KQB_EXPORT int32_t quarnelMwVerify(int32_t channel, float standard, int32_t timeMs) {
  return Guarded(&Lib().ctx, "quarnelMwVerify",
                 [&] { return Lib().Verify(kqb::cal::Photometric::Power, channel, standard, timeMs); });
}

KQB_EXPORT int32_t quarnelkqbspset(int32_t channel, int32_t timeMs, double* x, double* y, double* cct) {
  return kqb::frame::LampCalibration(&Lib().ctx, "quarnelkqbspset", x, y, cct, [&](double& lx, double& ly, double& lc) {
    return Lib().Kqbspset(channel, timeMs, lx, ly, lc);
  });
}

KQB_EXPORT double quarnelReadLmW(double flux, QuarnelResultRecord record) {
  return kqb::frame::ReadLmW(kqb::kLedquarnel, flux, record.base);
}

KQB_EXPORT double quarnelReadLmS(int32_t fromNm, int32_t toNm, double flux, QuarnelResultRecord record) {
  return kqb::frame::ReadLmS(fromNm, toNm, flux, record.base);
}
