#include "adapters/LumivaneEmission/emission_core.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/fileio.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace kqb::emission {

namespace {

constexpr float kGridFirst = 280.0f, kGridLast = 980.0f;
constexpr const char* kMoreTime = "请增大积分时间!";
constexpr const char* kLessTime = "请减小积分时间!";
constexpr int kRecordValues = 7038;

float GridLambda(int k) { return static_cast<float>(280.0 + 0.1 * k); }

// Blackbody reference of the calibration, in the single-precision steps the lamp files were made with.
double Planck(float cct, float lambda) {
  const float a = 14388330.0f / cct;
  const float l2 = lambda * lambda;
  const float l4 = l2 * l2;
  const float l5 = l4 * lambda;
  const float q = static_cast<float>(a / lambda);
  const float e = static_cast<float>(std::exp(static_cast<double>(q)));
  return 4.442991e19 / l5 / (static_cast<double>(e) - 1.0);
}

// Linear interpolation in a table (ascending): between j-1 and j, j the first of 1 .. count-2 not below x, else
// count-1; so outside the table the first or last interval is extended.
double Interpolate(const float* xs, const float* ys, int count, double x) {
  int j = 1;
  while (j <= count - 2 && xs[j] < x) ++j;
  if (j > count - 1) j = count - 1;
  const double d = double(xs[j]) - xs[j - 1];
  if (d == 0) return ys[j - 1];
  return ys[j - 1] + (x - xs[j - 1]) / d * (double(ys[j]) - ys[j - 1]);
}

}  // namespace

void Boxcar(const double* raw, double* out, int n, int b) {
  std::copy(raw, raw + std::max(n, 0), out);
  if (b < 2 || n <= 2 * b + 1) return;
  for (int i = b + 1; i <= n - b - 1; ++i) {
    long double s = 0;
    for (int k = i - b; k <= i + b; ++k) s += raw[k];
    out[i] = static_cast<double>(s / (2 * b + 1));
  }
}

float ResampleAt(const float* wl, const float* f, int n, float lambda, int& j, float& lastInRange) {
  if (lambda < wl[0]) return f[0];
  if (lambda > wl[n - 1]) return lastInRange;
  if (j < 1) j = 1;
  while (j <= n - 2 && wl[j] < lambda) ++j;
  if (j > n - 1) j = n - 1;
  const float d = wl[j] - wl[j - 1];
  float v = f[j - 1];
  if (d != 0) {
    const float frac = static_cast<float>((static_cast<double>(lambda) - wl[j - 1]) / d);
    v = f[j - 1] + frac * (f[j] - f[j - 1]);
  }
  lastInRange = v;
  return v;
}

float PeakWavelength(const float* r, int count) {
  float g = 0.1f;
  int p = 0;
  for (int k = 0; k < count; ++k)
    if (r[k] > g) {
      g = r[k];
      p = k;
    }
  float peak = static_cast<float>(280.0 + 0.1 * p);
  if (p > 0) {
    int left = -1, right = -1;
    for (int i = p; i >= 1; --i)
      if (r[i] / g <= 0.9f) {
        left = i;
        break;
      }
    for (int i = p; i < count; ++i)
      if (r[i] / g <= 0.9f) {
        right = i;
        break;
      }
    if (left >= 0 && right >= 0) peak = static_cast<float>(280.0 + 0.1 * ((left + right) / 2));
  }
  return peak;
}

namespace {

// The reader's formats over the whole text, as a stream: "%f" skips white space and takes a number, a blank in a
// format takes any white space, other characters must match. Line numbers follow the position for the log.
class CalibrationScanner {
 public:
  explicit CalibrationScanner(std::string_view t) : t_(t) {}
  void Blank() {
    while (pos_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[pos_]))) line_ += t_[pos_++] == '\n';
  }
  bool Number(float& out) {
    Blank();
    std::size_t e = pos_;
    while (e < t_.size() && !std::isspace(static_cast<unsigned char>(t_[e])) &&
           (std::isdigit(static_cast<unsigned char>(t_[e])) || std::strchr("+-.eE", t_[e])))
      ++e;
    // A number ends where it can no longer go on ("2856K": 2856); the longest prefix that reads is taken.
    while (e > pos_) {
      const auto v = ParseFloat(t_.substr(pos_, e - pos_));
      // Beyond the range of a float a number would turn into infinity: no number a calibration writes.
      if (v && std::isfinite(*v) && std::fabs(*v) <= std::numeric_limits<float>::max()) {
        out = static_cast<float>(*v);
        pos_ = e;
        return true;
      }
      --e;
    }
    return false;
  }
  bool Literal(std::string_view lit) {
    if (t_.substr(pos_, lit.size()) != lit) return false;
    pos_ += lit.size();
    return true;
  }
  bool Word() {
    Blank();
    const std::size_t start = pos_;
    while (pos_ < t_.size() && !std::isspace(static_cast<unsigned char>(t_[pos_])) && pos_ - start < 259) ++pos_;
    return pos_ > start;
  }
  bool AtEnd() {
    std::size_t p = pos_;
    while (p < t_.size() && std::isspace(static_cast<unsigned char>(t_[p]))) ++p;
    return p >= t_.size();
  }
  // The line the next read starts on (after the white space it would skip).
  int Line() const {
    int line = line_;
    for (std::size_t p = pos_; p < t_.size() && std::isspace(static_cast<unsigned char>(t_[p])); ++p)
      line += t_[p] == '\n';
    return line;
  }

 private:
  std::string_view t_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

CalibrationRead ReadCalibration(std::string_view text, const CalibrationFile& current) {
  CalibrationRead r;
  r.values = current;
  r.values.count = 0;
  CalibrationScanner in(text);
  CalibrationFile& c = r.values;
  const auto stop = [&](int line, std::string what) {
    r.faultLine = line;
    r.fault = std::move(what);
    return r;
  };
  const auto ended = [&] { return in.AtEnd(); };
  // Line 1: "%fK Time:%f"
  int line = in.Line();
  if (ended()) return stop(line, "the file ends before it");
  if (!in.Number(c.lampCct)) return stop(line, "no lamp colour temperature");
  r.headerRead = 1;
  if (!in.Literal("K")) return stop(line, "no \"K Time:\" after the colour temperature");
  in.Blank();
  if (!in.Literal("Time:")) return stop(line, "no \"K Time:\" after the colour temperature");
  if (!in.Number(c.calTime)) return stop(line, "no calibration time");
  r.headerRead = 2;
  // Line 2: "%f %f %f"
  line = in.Line();
  if (ended()) return stop(line, "the file ends before the grid line");
  for (float* v : {&c.start, &c.end, &c.step}) {
    if (!in.Number(*v)) return stop(line, "the grid line does not hold three numbers");
    ++r.headerRead;
  }
  // Line 3: the date, one word, not used.
  line = in.Line();
  if (!in.Word()) return stop(line, "the file ends before the date line");
  // Line 4: "%f  %f"
  line = in.Line();
  if (ended()) return stop(line, "the file ends before the lamp line");
  for (float* v : {&c.lampValue, &c.lampFactor}) {
    if (!in.Number(*v)) return stop(line, "the lamp line does not hold two numbers");
    ++r.headerRead;
  }
  // The factor lines the grid gives, at most the table's 7001.
  const double span = c.step != 0 ? (static_cast<double>(c.end) - c.start) / c.step + 1.0 + 0.5 : 0.0;
  const int count = std::isfinite(span) && span >= 1.0 ? static_cast<int>(std::min(span, double(kGridPoints))) : 0;
  for (int k = 0; k < count; ++k) {
    line = in.Line();
    if (ended())
      return stop(line, "the file ends after " + std::to_string(k) + " of " + std::to_string(count) + " factors");
    float v[3];
    for (float& x : v)
      if (!in.Number(x)) return stop(line, "factor line " + std::to_string(k + 1) + " does not hold three numbers");
    c.factors[static_cast<std::size_t>(k)] = v[1];
    c.count = k + 1;
  }
  return r;
}

std::string FormatCalibration(const CalibrationFile& c, const std::array<float, kGridPoints>& measured,
                              const std::string& dateLine) {
  std::string s;
  s.reserve(40 * kGridPoints + 128);
  s += FormatC("%.0fK Time:%.2f\r\n", double(c.lampCct), double(c.calTime));
  s += FormatC("%.1f %.1f %.3f\r\n", double(c.start), double(c.end), double(c.step));
  s += dateLine + "\r\n";
  s += FormatC("%.3f  %.9f\r\n", double(c.lampValue), double(c.lampFactor));
  for (int k = 0; k < kGridPoints; ++k) {
    const float wl = static_cast<float>(k) * c.step + c.start;
    s +=
        FormatC("%.1f %.5e %.1f \r\n", double(wl), double(c.factors[std::size_t(k)]), double(measured[std::size_t(k)]));
  }
  return s;
}

Emission::Emission(Sdk sdk, ColourLib colour, std::function<std::filesystem::path()> moduleDir)
    : sdk_(sdk), colour_(colour), moduleDirFn_(std::move(moduleDir)) {}

std::filesystem::path Emission::CalibrationPath() const {
  return ResolveNoCase(JoinWinPath(moduleDir_, "Calibration\\Cal_standard.vlt"));
}

void Emission::Message(const char* text) {
  if (notify_) notify_(text);
}

void Emission::Log(const std::string& text) {
  if (log_) log_(text);
  else DebugOutput("LumivaneEmission: " + text);
}

void Emission::ComputePixelWavelengths(int n) {
  for (int i = 0; i < n && i < kMaxPixels; ++i) {
    const long double x = static_cast<float>(i);
    pixelWl_[std::size_t(i)] = static_cast<float>(c_[0] + c_[1] * x + c_[2] * x * x + c_[3] * x * x * x);
  }
}

int Emission::Init() {
  moduleDir_ = moduleDirFn_();
  for (int i = 0; i < kWeightPoints; ++i) weights_[std::size_t(i)] = colour_.weight(static_cast<float>(380 + i));
  if (sdk_.open() == -1) return -1;
  cachedTime_ = 0;  // a device opened afresh holds its own settings: send them again
  cachedAvg_ = 0;
  double c[4] = {0, 0, 0, 0};
  if (sdk_.coefficients(0, c) == -1) return -1;
  for (int k = 0; k < 4; ++k) c_[k] = static_cast<float>(c[k]);
  const int n = sdk_.pixels(0);
  if (n > kMaxPixels) return -1;  // more pixels than the tables hold
  if (n > 0) ComputePixelWavelengths(n);
  const std::filesystem::path path = CalibrationPath();
  const auto text = ReadFileBytes(path);
  if (!text) return -1;
  // The file is taken whole or not at all: a measurement never uses a table read in part (a cut, damaged or
  // empty file, or a header whose grid gives other than the 7001 factor lines of the measurement grid). A refused
  // file leaves the calibration held before as it was, and the initialisation fails, naming the file and what is
  // wrong.
  const CalibrationRead cal = ReadCalibration(*text, CalibrationFile{});
  std::string fault;
  if (cal.faultLine > 0) fault = FormatC("line %d: %s", cal.faultLine, cal.fault.c_str());
  else if (cal.values.count != kGridPoints)
    fault = FormatC("its grid %g to %g nm in steps of %g gives %d factor lines, the measurement grid needs %d",
                    double(cal.values.start), double(cal.values.end), double(cal.values.step), cal.values.count,
                    kGridPoints);
  if (!fault.empty()) {
    Log(path.string() + ", " + fault + "; the calibration file is refused");
    return -1;
  }
  lampCct_ = cal.values.lampCct;
  calTime_ = cal.values.calTime;
  gridStart_ = cal.values.start;
  gridEnd_ = cal.values.end;
  gridStep_ = cal.values.step;
  lampValue_ = cal.values.lampValue;
  lampFactor_ = cal.values.lampFactor;
  factors_ = cal.values.factors;
  calibrated_ = true;
  return 0;
}

int Emission::Close() {
  sdk_.close();
  cachedTime_ = 0;
  cachedAvg_ = 0;
  return 0;
}

int Emission::Acquire(float timeMs, int avg, int halfWidth, bool force) {
  // The device takes whole microseconds in 32 bits: a time that gives none is refused before any call.
  const double us = static_cast<double>(timeMs * 1000.0f);
  if (!(us > -2147483648.0 && us < 2147483648.0)) return -1;
  if (force || timeMs != cachedTime_) {
    if (sdk_.setTime(0, static_cast<int>(us)) == -1) return -1;
    cachedTime_ = timeMs;
  }
  if (force || avg != cachedAvg_) {
    if (sdk_.setAverage(0, avg) == -1) return -1;
    cachedAvg_ = avg;
  }
  int n = 0;
  if (sdk_.spectrum(0, raw_.data(), &n) == -1) return -1;
  if (n > kMaxPixels) return -1;
  if (n < 0) n = 0;
  Boxcar(raw_.data(), smoothed_.data(), n, halfWidth);
  return n;
}

int Emission::DarkStorage(float timeMs, int avg, int halfWidth) {
  const int n = Acquire(timeMs, avg, halfWidth, false);
  if (n < 0) return -1;
  for (int i = 0; i < n; ++i) dark_[std::size_t(i)] = static_cast<float>(smoothed_[std::size_t(i)]);
  return 0;
}

int Emission::DarkStorage3Led(int led, float timeMs, int avg, int halfWidth, int32_t* pixels) {
  if (led < 0 || led >= kLeds || !pixels) return -1;
  const int n = Acquire(timeMs, avg, halfWidth, false);
  if (n < 0) return -1;
  pixels[0] = n;
  for (int i = 0; i < n; ++i) {
    const float v = static_cast<float>(smoothed_[std::size_t(i)]);
    ledDark_[std::size_t(led)][std::size_t(i)] = v;
    dark_[std::size_t(i)] = v;
    std::memcpy(&pixels[1 + i], &pixelWl_[std::size_t(i)], sizeof(float));
    std::memcpy(&pixels[2049 + i], &v, sizeof(float));
  }
  return 0;
}

int Emission::GetData(float timeMs, int avg, int halfWidth, float dx, float dy, float* record) {
  if (!record || !(timeMs > 0)) return -1;  // the sums divide by the time
  if (!Calibrated()) return -1;
  const int n = Acquire(timeMs, avg, halfWidth, false);
  if (n < 2) return -1;  // the resampling needs two pixels
  return Measure(timeMs, n, dark_.data(), dx, dy, record, nullptr);
}

int Emission::GetData3Led(int led, float timeMs, int avg, int halfWidth, float dx, float dy, float* record,
                          int32_t* pixels) {
  if (led < 0 || led >= kLeds || !record || !pixels || !(timeMs > 0)) return -1;
  if (!Calibrated()) return -1;
  const int n = Acquire(timeMs, avg, halfWidth, false);
  if (n < 2) return -1;
  return Measure(timeMs, n, ledDark_[std::size_t(led)].data(), dx, dy, record, pixels);
}

int Emission::Measure(float t, int n, const double* dark, float dx, float dy, float* out, int32_t* pixels) {
  float* e = record_.data();
  std::fill(record_.begin(), record_.end(), 0.0f);
  std::memcpy(e, out, sizeof(float) * kRecordValues);  // values the library does not write stay the caller's
  if (pixels) pixels[0] = n;
  float rawPeak = 0;
  for (int i = 0; i < n; ++i) {
    rawPeak = std::max(rawPeak, static_cast<float>(smoothed_[std::size_t(i)]));
    work_[std::size_t(i)] = smoothed_[std::size_t(i)] - dark[i];
  }
  e[30] = rawPeak;
  sdk_.nonlinear(0, work_.data(), linear_.data(), n);
  for (int i = 0; i < n; ++i) f_[std::size_t(i)] = static_cast<float>(linear_[std::size_t(i)]);
  if (pixels) {
    for (int i = 0; i < n; ++i) {
      std::memcpy(&pixels[1 + i], &pixelWl_[std::size_t(i)], sizeof(float));
      std::memcpy(&pixels[2049 + i], &f_[std::size_t(i)], sizeof(float));
    }
  }
  e[34] = kGridFirst;
  e[35] = kGridLast;
  e[36] = 0.1f;

  int j = 1;
  float last = 0;
  float w = 0;
  for (int k = 0; k < kGridPoints; ++k) {
    const float c = ResampleAt(pixelWl_.data(), f_.data(), n, GridLambda(k), j, last) * factors_[std::size_t(k)];
    grid_[std::size_t(k)] = c;
    if (k == 0 || c > w) w = c;
  }
  if (w <= 0) w = 1;
  float* r = e + 37;
  for (int k = 0; k < kGridPoints; ++k) r[k] = grid_[std::size_t(k)] / w;

  float weighted = 0;
  for (int i = 0; i < kWeightPoints; ++i) weighted += std::min(r[1000 + 10 * i], 1.0f) * w * weights_[std::size_t(i)];
  float v31 = weighted * calTime_ * lampFactor_ / t;
  e[31] = v31 > 0 ? v31 : 0;
  float plain = 0;
  for (int k = 0; k < kGridPoints; ++k) plain += r[k] * w * 0.1f;
  float v32 = plain * lampFactor_ * calTime_ / t / 683.0f;
  e[32] = v32 > 0 ? v32 : 0;
  e[33] = w * calTime_ * lampFactor_ / t / 683.0f * 1000.0f;

  float wl701[kColourPoints], val701[kColourPoints];
  for (int jj = 0; jj < kColourPoints; ++jj) {
    wl701[jj] = static_cast<float>(280 + jj);
    val701[jj] = std::min(r[10 * jj], 1.0f);
  }
  colour_.colorPara(wl701, val701, kColourPoints, e, 0, 0.3f, 0.3f);
  if (dx != 0 || dy != 0) {
    const float tx = e[0] + dx, ty = e[1] + dy;
    const float saved = e[6];
    colour_.colorPara(wl701, val701, kColourPoints, e, 1, tx, ty);
    if (std::fabs(e[6] - saved) > 3.0f) e[6] = saved;
    e[0] = tx;
    e[1] = ty;
  }
  e[8] = PeakWavelength(r, kGridPoints);

  if (pixels) {
    // The relative spectrum at each pixel, on the grid the record declares.
    const int count = std::min(static_cast<int>((e[35] - e[34]) / e[36] + 1.5f), kGridPoints);
    for (int k = 0; k < count; ++k) grid_[std::size_t(k)] = static_cast<float>(k) * e[36] + e[34];
    int jg = 1;
    for (int i = 0; i < n; ++i) {
      const float wl = pixelWl_[std::size_t(i)];
      float v = 0;
      if (wl >= kGridFirst && wl <= kGridLast && count >= 2) {
        if (jg < 1) jg = 1;
        while (jg <= count - 2 && grid_[std::size_t(jg)] < wl) ++jg;
        if (jg > count - 1) jg = count - 1;
        const float d = grid_[std::size_t(jg)] - grid_[std::size_t(jg - 1)];
        v = r[jg - 1];
        if (d != 0)
          v = r[jg - 1] +
              static_cast<float>((static_cast<double>(wl) - grid_[std::size_t(jg - 1)]) / d) * (r[jg] - r[jg - 1]);
      }
      std::memcpy(&pixels[4097 + i], &v, sizeof(float));
    }
  }
  std::memcpy(out, e, sizeof(float) * kRecordValues);
  return 0;
}

int Emission::Calib(float timeMs, int avg, int halfWidth, int mode, float lampCct, float lampValue, int count,
                    const float* tabWl, const float* tabVal, float* rawPeakOut) {
  if (mode != 0 && (count < 2 || !tabWl || !tabVal)) return -1;  // a lamp table needs two points
  const int n = Acquire(timeMs, avg, halfWidth, true);
  if (n < 0) return -1;
  float rawPeak = 0;
  if (rawPeakOut) *rawPeakOut = 0;
  if (n < 1) {
    Message(kMoreTime);
    return -1;
  }
  double m = 0;
  for (int i = 0; i < n; ++i) {
    rawPeak = std::max(rawPeak, static_cast<float>(smoothed_[std::size_t(i)]));
    work_[std::size_t(i)] = smoothed_[std::size_t(i)] - dark_[std::size_t(i)];
    m = std::max(m, work_[std::size_t(i)]);
  }
  if (rawPeakOut) *rawPeakOut = rawPeak;
  if (m < 20000) {
    Message(kMoreTime);
    return -1;
  }
  if (m > 60000) {
    Message(kLessTime);
    return -1;
  }
  if (n < 2) return -1;  // the resampling needs two pixels
  sdk_.nonlinear(0, work_.data(), linear_.data(), n);
  for (int i = 0; i < n; ++i) f_[std::size_t(i)] = static_cast<float>(linear_[std::size_t(i)]);
  ComputePixelWavelengths(n);
  std::array<float, kGridPoints> measured{};
  float last = 0;
  for (int k = 0; k < kGridPoints; ++k) {
    int j = 1;  // searched afresh for every grid point
    measured[std::size_t(k)] = ResampleAt(pixelWl_.data(), f_.data(), n, GridLambda(k), j, last);
  }
  auto reference = [&](float lambda) -> double {
    return mode == 0 ? Planck(lampCct, lambda) : Interpolate(tabWl, tabVal, count, lambda);
  };
  CalibrationFile cal;
  cal.lampCct = lampCct;
  cal.calTime = timeMs;
  cal.start = kGridFirst;
  cal.end = kGridLast;
  cal.step = 0.1f;
  cal.lampValue = lampValue;
  for (int k = 0; k < kGridPoints; ++k) {
    const float mk = measured[std::size_t(k)];
    cal.factors[std::size_t(k)] = mk > 0 ? static_cast<float>(reference(GridLambda(k)) / mk) : 0.0f;
  }
  double sum = 0;
  for (int i = 0; i < kWeightPoints; ++i) {
    const float nm = static_cast<float>(380 + i);
    sum += static_cast<double>(colour_.weight(nm)) * reference(nm);
  }
  cal.lampFactor = sum > 0 ? static_cast<float>(lampValue / sum) : 1.0f;
  cal.count = kGridPoints;

  // The calibration holds from now on, whether or not the file can be written.
  lampCct_ = cal.lampCct;
  calTime_ = cal.calTime;
  gridStart_ = cal.start;
  gridEnd_ = cal.end;
  gridStep_ = cal.step;
  lampValue_ = cal.lampValue;
  lampFactor_ = cal.lampFactor;
  factors_ = cal.factors;
  calibrated_ = true;

  std::error_code ec;
  const std::filesystem::path folder = ResolveNoCase(JoinWinPath(moduleDir_, "Calibration"));
  std::filesystem::create_directories(folder, ec);
  const std::time_t now = std::chrono::system_clock::to_time_t(CurrentClock().WallNow());
  std::tm tm{};
  localtime_r(&now, &tm);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d,%H:%M", &tm);
  if (!WriteFileAtomic(CalibrationPath(), FormatCalibration(cal, measured, date))) return -1;
  return 0;
}

}  // namespace kqb::emission
