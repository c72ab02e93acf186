// libleducorespecal.so: the spectral-calibration wizard's view of the OmniDriver-based spectrometer.
#include "outside/leducore/leducorespecal.h"
#include "platform/debug_output.h"
#include "platform/exception_text.h"

#include "outside/leducore/device.h"

namespace {
kqb::leducore::Device& Dev() {
  static kqb::leducore::Device d("leducorespecal");
  return d;
}
template <class F>
int32_t Guard(F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    kqb::DebugOutput("leducorespecal: " + kqb::CurrentExceptionText());
    return -3;
  }
}
}  // namespace

KQB_LEDUCORESPECAL_API int32_t UcoreOpen() {
  return Guard([] { return Dev().Open(); }) == 1 ? 1 : 0;
}
KQB_LEDUCORESPECAL_API int32_t ucoreColorTest(int32_t, int32_t timeUs, double* record, double dx, double dy,
                                              int32_t windowType) {
  return Guard([&] { return Dev().Measure(timeUs, record, dx, dy, windowType); });
}
KQB_LEDUCORESPECAL_API int32_t ucoreGetBack(int32_t timeUs) {
  return Guard([&] { return Dev().StoreDark(timeUs); });
}
KQB_LEDUCORESPECAL_API int32_t ucoreconverion(int32_t lampK, int32_t timeUs) {
  return Guard([&] { return Dev().Responsivity(lampK, timeUs); });
}
