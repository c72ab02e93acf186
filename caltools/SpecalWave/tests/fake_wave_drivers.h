// Scripted exports for the wavelength-offset tool: calls logged; the wave data is a line at a chosen
// wavelength on a falling wavelength scale (as the serial spectrometer's), shifted by the scale's c0.
#pragma once
#include <cmath>
#include <string>
#include <vector>

#include "caltools/SpecalWave/wave_drivers.h"
#include "drivers/common/result_record.h"
#include "platform/numbers.h"

namespace kqb::specalwave::test {

struct WaveScript {
  std::vector<std::string> log;
  double c0 = 1100;        // the scale: pixel i at c0 - 0.4 i
  double lineNm = 546.07;  // where the light truly is
  double saturation = 0.42;
  int colorRc = 0;
};
inline WaveScript& W() {
  static WaveScript s;
  return s;
}

inline int32_t FillWave(double* buf) {
  for (int i = 0; i < 2048; ++i) {
    buf[i] = W().c0 - 0.4 * i;
    const double trueNm = 1100 - 0.4 * i;  // the device's true scale
    buf[2048 + i] = 1000 * std::exp(-0.5 * std::pow((trueNm - W().lineNm) / 1.0, 2));
  }
  return 0;
}

inline WaveCalls FakeWaveDrivers() {
  WaveCalls c;
  c.SetInteTime = [](int32_t p, int32_t t) -> int32_t {
    W().log.push_back(FormatC("SetInteTime %d %d", p, t));
    return 0;
  };
  c.ColorTest = [](int32_t p, double* r, double dx, double dy, int32_t w, int32_t m) -> int32_t {
    W().log.push_back(FormatC("ColorTest %d %g %g %d %d", p, dx, dy, w, m));
    if (W().colorRc) return W().colorRc;
    r[rr::kSaturation] = W().saturation;
    return 0;
  };
  c.GetWaveData = [](double* b) -> int32_t {
    W().log.push_back("GetWaveData");
    return FillWave(b);
  };
  c.UcoreOpen = []() -> int32_t {
    W().log.push_back("UcoreOpen");
    return 1;
  };
  c.ucoreColorTest = [](int32_t d, int32_t t, double* r, double dx, double dy, int32_t w) -> int32_t {
    W().log.push_back(FormatC("ucoreColorTest %d %d %g %g %d", d, t, dx, dy, w));
    if (W().colorRc) return W().colorRc;
    r[rr::kSaturation] = W().saturation;
    return 0;
  };
  c.UcoreGetWaveData = [](double* b) -> int32_t {
    W().log.push_back("UcoreGetWaveData");
    return FillWave(b);
  };
  return c;
}

}  // namespace kqb::specalwave::test
