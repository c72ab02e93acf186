// The emission adapter's state and computations, over tables of the SDK's and the colour library's calls (the
// exports bind the real ones; tests bind scripted ones).
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kqb::emission {

inline constexpr int kMaxPixels = 2048;
inline constexpr int kGridPoints = 7001;
inline constexpr int kWeightPoints = 401;  // 380 .. 780 nm
inline constexpr int kColourPoints = 701;  // 280 .. 980 nm
inline constexpr int kLeds = 4;

struct Sdk {
  int (*open)();
  int (*close)();
  int (*coefficients)(int index, double* c4);
  int (*pixels)(int index);
  int (*setTime)(int index, int us);
  int (*setAverage)(int index, int count);
  int (*spectrum)(int index, double* buffer, int* n);
  int (*nonlinear)(int index, double* in, double* out, int n);
};

struct ColourLib {
  // ordinal 3
  int (*colorPara)(const float* wl, const float* val, int count, float* record, int mode, float x, float y);
  // ordinal 4
  float (*weight)(float nm);
};

// Boxcar of half width b (b >= 2): values b+1 .. n-b-1 become the mean of the 2b+1 raw values around them.
void Boxcar(const double* raw, double* out, int n, int halfWidth);

// Resampling of f (n pixel values at ascending wavelengths wl) at lambda, the interval search resuming from j.
// lastInRange carries the last value taken within the pixel range (0 before any).
float ResampleAt(const float* wl, const float* f, int n, float lambda, int& j, float& lastInRange);

// The adapter's peak rule on the relative spectrum: 280 + 0.1 p, or the centre of the band at 90 % of the peak.
float PeakWavelength(const float* r, int count);

// The standard-lamp file. Header values and the factors read (count of them).
struct CalibrationFile {
  float lampCct = 0, calTime = 0, start = 0, end = 0, step = 0, lampValue = 0, lampFactor = 0;
  std::array<float, kGridPoints> factors{};
  int count = 0;  // factors read
};
// What a reading of the file took, in the order the reader takes it: the seven header values (lamp colour
// temperature, calibration time, grid start, end and step, lamp value, lamp factor), then the factor lines. The
// reading stops at the first line that does not hold what it should, or where the file ends early; everything
// read before it counts, nothing after it.
struct CalibrationRead {
  CalibrationFile values;
  int headerRead = 0;  // header values taken, 0 to 7 (values.count: factors taken)
  int faultLine = 0;   // 1-based line where the reading stopped; 0 when the file was read to its last factor
  std::string fault;   // what was wrong there
};
// Reads the text as the file's reader does. The number of factor lines comes from the grid of the header, or from
// `current` (the grid held before) for header values the file did not give.
CalibrationRead ReadCalibration(std::string_view text, const CalibrationFile& current);
// The file's text (CR LF line ends); measured: the measured grid spectrum M[k]. dateLine: "%Y-%m-%d,%H:%M".
std::string FormatCalibration(const CalibrationFile& c, const std::array<float, kGridPoints>& measured,
                              const std::string& dateLine);

class Emission {
 public:
  using Notifier = std::function<void(const std::string& utf8)>;
  // moduleDir: the folder of "Calibration/Cal_standard.vlt", asked at Init.
  Emission(Sdk sdk, ColourLib colour, std::function<std::filesystem::path()> moduleDir);

  int Init();
  int Close();
  int DarkStorage(float timeMs, int avg, int halfWidth);
  int GetData(float timeMs, int avg, int halfWidth, float dx, float dy, float* record);
  int DarkStorage3Led(int led, float timeMs, int avg, int halfWidth, int32_t* pixels);
  int GetData3Led(int led, float timeMs, int avg, int halfWidth, float dx, float dy, float* record, int32_t* pixels);
  int Calib(float timeMs, int avg, int halfWidth, int mode, float lampCct, float lampValue, int count,
            const float* tabWl, const float* tabVal, float* rawPeak);

  void SetNotifier(Notifier n) { notify_ = std::move(n); }
  // Where the adapter's log lines go (a damaged calibration file); the debug-output sink unless set.
  void SetLog(Notifier n) { log_ = std::move(n); }

  // State, for tests.
  const std::array<float, kGridPoints>& Factors() const { return factors_; }
  // A calibration is held: read whole from the file at Init, or made by Calib. Until then every measurement is
  // refused (a spectrum with no responsivity would read as no light, or as another LED's nothing).
  bool Calibrated() const { return calibrated_; }
  float LampFactor() const { return lampFactor_; }
  float CalTime() const { return calTime_; }
  const std::array<double, kMaxPixels>& Dark() const { return dark_; }
  const std::array<double, kMaxPixels>& LedDark(int led) const { return ledDark_[static_cast<std::size_t>(led)]; }
  std::filesystem::path CalibrationPath() const;

 private:
  int Acquire(float timeMs, int avg, int halfWidth, bool force);  // n, or -1
  // After an acquisition of n pixels: the measurement against the dark given.
  int Measure(float timeMs, int n, const double* dark, float dx, float dy, float* record, int32_t* pixels);
  void ComputePixelWavelengths(int n);
  void Message(const char* text);
  void Log(const std::string& text);

  Sdk sdk_;
  ColourLib colour_;
  std::function<std::filesystem::path()> moduleDirFn_;
  Notifier notify_;
  Notifier log_;

  std::filesystem::path moduleDir_;
  std::array<float, kWeightPoints> weights_{};
  float c_[4] = {0, 0, 0, 0};
  std::array<float, kMaxPixels> pixelWl_{};
  std::array<double, kMaxPixels> dark_{};
  std::array<std::array<double, kMaxPixels>, kLeds> ledDark_{};
  float cachedTime_ = 0;
  int cachedAvg_ = 0;
  float lampCct_ = 0, calTime_ = 0, gridStart_ = 0, gridEnd_ = 0, gridStep_ = 0, lampValue_ = 0, lampFactor_ = 0;
  std::array<float, kGridPoints> factors_{};
  bool calibrated_ = false;  // a calibration file was read whole, or a calibration made

  // Work areas (no allocation per measurement).
  std::array<double, kMaxPixels> raw_{}, smoothed_{}, work_{}, linear_{};
  std::array<float, kMaxPixels> f_{};
  std::array<float, kGridPoints> grid_{};
  std::array<float, 7038> record_{};
};

}  // namespace kqb::emission
