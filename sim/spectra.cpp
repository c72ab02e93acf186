#include "sim/spectra.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/numbers.h"
#include "sim/cie1931_5nm.h"

namespace kqb::sim {

namespace {

constexpr double kLn2x4 = 2.772588722239781;  // 4 ln 2

double Gauss(double nm, double peak, double fwhm) {
  const double d = nm - peak;
  return std::exp(-kLn2x4 * d * d / (fwhm * fwhm));
}

// White LED bands: pump, green-yellow phosphor, red phosphor.
constexpr double kBand[3][2] = {{450, 20}, {545, 105}, {625, 90}};

double Planck(double nm, double t) {
  const double l = nm * 1e-9;
  return 1.0 / (std::pow(l, 5) * (std::exp(1.4388e-2 / (l * t)) - 1.0));
}

template <class F>
std::array<double, 3> Tristimulus(F f) {
  std::array<double, 3> s{};
  for (const auto& r : kCie1931_5nm) {
    const double v = f(double(r.nm));
    s[0] += v * r.x;
    s[1] += v * r.y;
    s[2] += v * r.z;
  }
  return s;
}

}  // namespace

Spd Spd::None() { return Spd(); }

Spd Spd::Mono(double peakNm, double fwhmNm) {
  Spd s;
  s.kind_ = Kind::Mono;
  s.peak_ = peakNm;
  s.fwhm_ = fwhmNm > 0.1 ? fwhmNm : 0.1;
  return s;
}

Spd Spd::Lamp(double cctK, std::string* error) {
  if (!(cctK >= 1000 && cctK <= 10000)) {
    if (error) *error = "lamp colour temperature must lie in 1000 to 10000 K";
    return Spd();
  }
  Spd s;
  s.kind_ = Kind::Lamp;
  s.cct_ = cctK;
  // Wien's displacement law puts the maximum at 2.8978e6 / T nm; within the range it is the maximum, else an end.
  const double top = std::clamp(2.8977719e6 / cctK, 280.0, 1100.0);
  s.scale_ = 1.0 / Planck(top, cctK);
  return s;
}

Spd Spd::White(double cctK, std::string* error) {
  if (!(cctK >= 2000 && cctK <= 12000)) {
    if (error) *error = "white LED colour temperature must lie in 2000 to 12000 K";
    return Spd();
  }
  // Solve a*B + b*G + c*R = XYZ of the blackbody (Cramer's rule).
  std::array<std::array<double, 3>, 3> m;
  for (int i = 0; i < 3; ++i) m[i] = Tristimulus([&](double nm) { return Gauss(nm, kBand[i][0], kBand[i][1]); });
  const auto t = Tristimulus([&](double nm) { return Planck(nm, cctK); });
  auto det = [](const std::array<std::array<double, 3>, 3>& c) {
    // columns c[0], c[1], c[2]
    return c[0][0] * (c[1][1] * c[2][2] - c[2][1] * c[1][2]) - c[1][0] * (c[0][1] * c[2][2] - c[2][1] * c[0][2]) +
           c[2][0] * (c[0][1] * c[1][2] - c[1][1] * c[0][2]);
  };
  const double d = det(m);
  Spd s;
  s.kind_ = Kind::White;
  for (int i = 0; i < 3; ++i) {
    auto mi = m;
    mi[i] = t;
    s.mix_[i] = det(mi) / d;
  }
  if (s.mix_[0] <= 0 || s.mix_[1] <= 0 || s.mix_[2] <= 0) {
    if (error) *error = "white LED colour temperature cannot be reached";
    return Spd();
  }
  double mx = 0;
  for (double nm = 280; nm <= 1000; nm += 0.5) mx = std::max(mx, s.Raw(nm));
  s.scale_ = 1.0 / mx;
  return s;
}

Spd Spd::Table(std::vector<std::pair<double, double>> points, std::string* error) {
  std::sort(points.begin(), points.end());
  if (points.size() < 2) {
    if (error) *error = "a spectral table needs at least two points";
    return Spd();
  }
  double mx = 0;
  for (const auto& p : points) mx = std::max(mx, p.second);
  if (!(mx > 0)) {
    if (error) *error = "a spectral table needs a positive value";
    return Spd();
  }
  Spd s;
  s.kind_ = Kind::Table;
  s.table_ = std::move(points);
  s.scale_ = 1.0 / mx;
  return s;
}

double Spd::Raw(double nm) const {
  switch (kind_) {
    case Kind::None: return 0;
    case Kind::Mono: return Gauss(nm, peak_, fwhm_);
    case Kind::White: {
      double v = 0;
      for (int i = 0; i < 3; ++i) v += mix_[i] * Gauss(nm, kBand[i][0], kBand[i][1]);
      return v;
    }
    case Kind::Lamp: return nm > 0 ? Planck(nm, cct_) : 0;
    case Kind::Table: {
      if (nm < table_.front().first || nm > table_.back().first) return 0;
      auto it = std::lower_bound(table_.begin(), table_.end(), std::make_pair(nm, -1e300));
      if (it == table_.begin()) return std::max(0.0, it->second);
      auto prev = it - 1;
      const double span = it->first - prev->first;
      const double f = span > 0 ? (nm - prev->first) / span : 0;
      return std::max(0.0, prev->second + f * (it->second - prev->second));
    }
  }
  return 0;
}

double Spd::operator()(double nm) const { return Raw(nm) * scale_; }

bool ReadSpdCsv(const std::string& path, std::vector<std::pair<double, double>>& points, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read spectral file \"" + path + "\"";
    return false;
  }
  points.clear();
  std::string line;
  while (std::getline(in, line)) {
    for (char& c : line)
      if (c == ';' || c == '\t') c = ',';
    const auto comma = line.find(',');
    if (comma == std::string::npos) continue;
    auto w = ParseFloat(std::string_view(line).substr(0, comma));
    std::string_view rest = std::string_view(line).substr(comma + 1);
    const auto comma2 = rest.find(',');
    if (comma2 != std::string_view::npos) rest = rest.substr(0, comma2);
    auto v = ParseFloat(rest);
    if (!w || !v) continue;
    if (!std::isfinite(*w) || !std::isfinite(*v)) continue;
    points.emplace_back(*w, *v);
  }
  if (points.size() < 2) {
    error = "spectral file \"" + path + "\" holds fewer than two wavelength,value lines";
    return false;
  }
  return true;
}

std::pair<double, double> Chromaticity(const Spd& spd) {
  const auto t = Tristimulus([&](double nm) { return spd(nm); });
  const double sum = t[0] + t[1] + t[2];
  if (!(sum > 0)) return {0, 0};
  return {t[0] / sum, t[1] / sum};
}

uint64_t Rng::Next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double Rng::Uniform() { return (double(Next() >> 11) + 0.5) * (1.0 / 9007199254740992.0); }

double Rng::Normal() {
  if (haveSpare_) {
    haveSpare_ = false;
    return spare_;
  }
  const double u = Uniform(), v = Uniform();
  const double r = std::sqrt(-2.0 * std::log(u));
  spare_ = r * std::sin(6.283185307179586 * v);
  haveSpare_ = true;
  return r * std::cos(6.283185307179586 * v);
}

double DeviceModel::Wavelength(double element) const {
  double v = 0, p = 1;
  for (double c : coefficients) {
    v += c * p;
    p *= element;
  }
  return v;
}

std::vector<double> SynthesiseFrame(const DeviceModel& dev, const Spd* light, double level, int timeMs, int averaging,
                                    Rng& rng) {
  const int n = dev.pixels > 0 ? dev.pixels : 1;
  const int elements = dev.Elements();
  const int scans = averaging > 0 ? averaging : 1;
  const double gain = dev.responsivity * level * (timeMs > 0 ? timeMs : 0) / 100.0;
  const bool lit = light && light->kind() != Spd::Kind::None && gain > 0;
  auto response = [&](double nm) {
    if (dev.response.empty()) return 1.0;
    const auto& r = dev.response;
    if (nm <= r.front().first) return r.front().second;
    if (nm >= r.back().first) return r.back().second;
    auto it = std::lower_bound(r.begin(), r.end(), std::make_pair(nm, -1e300));
    auto prev = it - 1;
    return prev->second + (nm - prev->first) / (it->first - prev->first) * (it->second - prev->second);
  };
  // Mean signal of every element.
  std::vector<double> signal(size_t(elements), 0.0);
  if (lit) {
    for (int r = 0; r < elements; ++r) {
      if ((r >= dev.darkFirst && r <= dev.darkLast) || (r >= dev.shieldFirst && r <= dev.shieldLast) ||
          r >= dev.blindFrom)
        continue;
      const double nm = dev.Wavelength(r);
      signal[size_t(r)] = gain * (*light)(nm)*response(nm);
    }
  }
  std::vector<double> out(size_t(n), 0.0);
  const double sign = dev.inverted ? -1.0 : 1.0;
  for (int k = 0; k < n; ++k) {
    const int first = int((long long)k * elements / n);
    int last = int((long long)(k + 1) * elements / n) - 1;
    if (last < first) last = first;
    double s = 0;
    for (int r = first; r <= last; ++r) s += signal[size_t(r)];
    s /= double(last - first + 1);
    double acc = 0;
    for (int a = 0; a < scans; ++a) {
      double v = std::min(s, dev.saturation);
      if (dev.noise > 0) v += dev.noise * rng.Normal();
      v = dev.dark + sign * v;
      acc += std::clamp(v, 0.0, dev.fullscale);
    }
    out[size_t(k)] = std::round(acc / scans);
    if (dev.timeInFrame && first <= 2046 && 2046 <= last)
      out[size_t(k)] = std::clamp(double(timeMs), 0.0, dev.fullscale);
  }
  return out;
}

std::string EncodeSerialFrame(const std::vector<double>& values) {
  std::string bytes;
  bytes.reserve(2 + 2 * values.size());
  bytes += '\x1e';
  bytes += '\x1b';
  for (double v : values) {
    const auto u = uint16_t(std::clamp(std::lround(v), 0L, 65535L));
    bytes += char(u >> 8);
    bytes += char(u & 0xff);
  }
  return bytes;
}

}  // namespace kqb::sim
