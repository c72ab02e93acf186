// libLumivaneEmission.so: the emission spectrometer (spectrometer type 13) behind seven calls. Every call returns
// 0 on success and -1 on failure (-3: an error that would have escaped the library). The standard-lamp
// calibration lives in "Calibration/Cal_standard.vlt" in the executable's folder.
#pragma once
#include <cstddef>
#include <cstdint>

// One measurement: 7038 single-precision values.
struct EmissionRecord {
  float v[7038];
};
static_assert(sizeof(EmissionRecord) == 28152);
static_assert(offsetof(EmissionRecord, v) == 0);

namespace kqb::er {
inline constexpr int kCount = 7038;
inline constexpr int kX = 0, kY = 1, kU = 2, kV = 3, kCct = 4;
inline constexpr int kDominant = 6;   // nm
inline constexpr int kPurity = 7;     // carried into the result record after the dominant wavelength
inline constexpr int kPeak = 8;       // nm, the adapter's rule
inline constexpr int kHalfWidth = 9;  // nm
inline constexpr int kRa = 11;
inline constexpr int kR1 = 15;           // R1 .. R15 at 15 .. 29
inline constexpr int kRawPeak = 30;      // highest smoothed raw count before the dark subtraction
inline constexpr int kWeightedSum = 31;  // photometric value
inline constexpr int kRadiometric = 32;  // unweighted sum / 683
inline constexpr int kScaledMaximum = 33;
inline constexpr int kGridStart = 34, kGridEnd = 35, kGridStep = 36;  // 280.0, 980.0, 0.1
inline constexpr int kSpectrum = 37;  // relative spectrum at 280 + 0.1 k nm, k = 0 .. 7000, maximum 1.0
inline constexpr int kGridPoints = 7001;
static_assert(kSpectrum + kGridPoints == kCount);
}  // namespace kqb::er

// Pixel array of the LED-indexed pair (32-bit words): [0] pixel count, [1 .. 2048] pixel wavelengths (float),
// [2049 .. 4096] values (float), [4097 .. 6144] (GetData_3LED) the relative spectrum at each pixel (float).
inline constexpr int kEmissionDarkPixelWords = 4097;
inline constexpr int kEmissionDataPixelWords = 6145;

extern "C" {
int RQ_Emission_Init(void);
int RQ_Emission_Close(void);
int RQ_Emission_DarkStorage(float timeMs, int averages, int halfWidth);
int RQ_Emission_GetData(float timeMs, int averages, int halfWidth, float dx, float dy, float* record);
int RQ_Emission_DarkStorage_3LED(int led, float timeMs, int averages, int halfWidth, int32_t* pixels);
int RQ_Emission_GetData_3LED(int led, float timeMs, int averages, int halfWidth, float dx, float dy, float* record,
                             int32_t* pixels);
int RQ_Emission_Calib(float timeMs, int averages, int halfWidth, int mode, float lampCct, float lampValue, int count,
                      const float* tableWavelengths, const float* tableValues, float* rawPeak);
}
