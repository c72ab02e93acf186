// libleducore.so over the station simulator's spectrometer "omni1".
#include "outside/leducore/leducore.h"
#include "platform/debug_output.h"
#include "platform/exception_text.h"

#include "outside/leducore/device.h"

namespace {
kqb::leducore::Device& Dev() {
  static kqb::leducore::Device d("leducore");
  return d;
}
template <class F>
int32_t Guard(F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    kqb::DebugOutput("leducore: " + kqb::CurrentExceptionText());
    return -3;
  }
}
}  // namespace

KQB_LEDUCORE_API int32_t UcoreOpen() {
  return Guard([] { return Dev().Open(); }) == 1 ? 1 : 0;
}
KQB_LEDUCORE_API int32_t UcoreClose() {
  return Guard([] {
    Dev().Close();
    return 0;
  });
}
KQB_LEDUCORE_API int32_t ucoreGetBack(int32_t, int32_t timeUs) {
  return Guard([&] { return Dev().StoreDark(timeUs); });
}
KQB_LEDUCORE_API int32_t ucoreColorTest(int32_t, int32_t timeUs, double* record, double dx, double dy,
                                        int32_t windowType) {
  return Guard([&] { return Dev().Measure(timeUs, record, dx, dy, windowType); });
}
KQB_LEDUCORE_API int32_t UcoreMcdVerify(int32_t, float standard, int32_t timeUs) {
  return Guard([&] { return Dev().VerifyIntensity(standard, timeUs); });
}
KQB_LEDUCORE_API int32_t ucorekqbspset(int32_t, int32_t timeUs, double* stdX, double* stdY, double* extra) {
  const int32_t rc = Guard([&]() -> int32_t {
    if (!stdX || !stdY) return 3;
    // The caller's doubles change only on success, so the calibration works on copies.
    double x = *stdX, y = *stdY, cct = extra ? *extra : 0;
    const int32_t result = Dev().StandardLamp(timeUs, x, y, cct);
    if (result == 0) {
      *stdX = x;
      *stdY = y;
      if (extra) *extra = cct;
    }
    return result;
  });
  return rc == -3 ? 3 : rc;  // an error of any kind is code 3
}
KQB_LEDUCORE_API int32_t UcoreGetWaveData(double* buffer) {
  return Guard([&] { return Dev().WaveData(buffer); });
}
