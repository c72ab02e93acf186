#include "drivers/common/calibration.h"
#include "platform/exception_text.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "drivers/common/cie_tables.h"
#include "drivers/common/colorimetry.h"
#include "drivers/common/photometry.h"
#include "drivers/common/spectrum.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/numbers.h"

namespace kqb::cal {

namespace {

constexpr int kDarkFirst = 12, kDarkLast = 29;
constexpr int kProcessed = 2042;          // pixels 0..2041 take the dark correction
constexpr int kMeans = kPixelCount - 10;  // 2038 five-point means, i = 0..2037
constexpr int kResponsivityLines = 2040;
constexpr const char* kLampFailureText = "ucorekqbspset光谱仪校准失败！错误信息";

// A step of a calibration that cannot go on; its text goes to the log.
class CalibrationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

double DarkMean(const DriverContext::Spectrum& raw) {
  double s = 0;
  for (int r = kDarkFirst; r <= kDarkLast; ++r) s += raw[static_cast<std::size_t>(r)];
  return s / (kDarkLast - kDarkFirst + 1);
}

double MeanOfFive(const DriverContext::Spectrum& raw, int i) {
  const auto k = static_cast<std::size_t>(i);
  return (raw[k] + raw[k + 1] + raw[k + 2] + raw[k + 3] + raw[k + 4]) / 5;
}

// Runs a transport callback; an error inside it counts as no frame, with its text logged.
template <class Call>
bool RunAcquisition(const DriverContext& ctx, const char* what, Call&& call) {
  try {
    if (call()) return true;
    ctx.WriteLog(std::string(what) + ": no spectrum was acquired; nothing was calibrated");
  } catch (const std::exception& e) {
    ctx.WriteLog(std::string(what) + ": the acquisition failed: " + e.what());
  } catch (...) {
    ctx.WriteLog(std::string(what) + ": the acquisition failed: " + CurrentExceptionText());
  }
  return false;
}

// Puts a file back as it was before a save that could not be completed.
void RestoreFile(const std::filesystem::path& path, const std::optional<std::string>& before) {
  std::error_code ec;
  if (before) {
    WriteFileAtomic(path, *before);
  } else {
    std::filesystem::remove(path, ec);
  }
}

}  // namespace

double Planck(double nm, double kelvin) {
  if (!(nm > 0) || !(kelvin > 0)) return 0;
  const double e = std::pow(kPlanckBase, kSecondRadiationConstant / (kelvin * nm));
  const double v = kFirstRadiationConstant / ((e - 1) * std::pow(nm, 5));
  return std::isfinite(v) ? v : 0.0;
}

double ResponsivityFactor(double lambdaNm, double lampKelvin, double count) {
  const double r = count > kCountFloor ? count : kCountFloor;
  const double f = Planck(lambdaNm, lampKelvin) / r;
  if (!std::isfinite(f)) return 0;
  return f > kFactorCeiling ? kFactorCeiling : f;
}

double PhotometricSum(const ResultRecord& record) { return LuminousSum(RecordSpectrum(record)); }

// ---------------------------------------------------------------------------------------------------------

std::vector<double> ResponsivityFactors(const DriverContext::Spectrum& processed, const SensitiveData& sensitive,
                                        int lampKelvin) {
  std::vector<double> f(kResponsivityLines);
  for (int n = 1; n <= kResponsivityLines; ++n) {
    f[static_cast<std::size_t>(n - 1)] =
        ResponsivityFactor(sensitive.Lambda(n), lampKelvin, processed[static_cast<std::size_t>(n - 1)]);
  }
  return f;
}

std::string DarkPixelsLit(const DriverContext::Spectrum& frame) {
  double lo = frame[kDarkPixelFirst], hi = lo, sum = 0;
  for (int r = kDarkPixelFirst; r <= kDarkPixelLast; ++r) {
    const double v = frame[static_cast<std::size_t>(r)];
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    sum += v;
  }
  const double dark = sum / (kDarkPixelLast - kDarkPixelFirst + 1);
  double signal = 0;
  for (int r = 0; r <= 2041; ++r) signal = std::max(signal, std::fabs(frame[static_cast<std::size_t>(r)] - dark));
  const double spread = hi - lo;
  if (spread <= kDarkSpreadCounts || spread <= kDarkSpreadShare * signal) return {};
  return FormatC(
      "the dark pixels 12 to 29 span %.0f counts against a signal of %.0f: light reaches them, so the "
      "dark level taken from them would be wrong",
      spread, signal);
}

int ResponsivityCalibration(DriverContext& ctx, const DriverProfile& build, int channel, int lampKelvin,
                            const AcquireFrame& acquire) {
  const char* what = "responsivity calibration";
  try {
    const std::filesystem::path sensitivePath = ctx.InExeDir("Sensitive.txt");
    const SensitiveData sensitive = ReadSensitiveFile(sensitivePath, true, build.saturationDefault);
    if (!sensitive.hasSaturationLine) throw DriverFileError("Sensitive.txt has no line 8");
    // A lamp without a temperature would give an all-zero table and wipe the calibration out.
    if (lampKelvin <= 0) {
      throw CalibrationError("lamp colour temperature " + std::to_string(lampKelvin) + " K is not valid");
    }
    if (!RunAcquisition(ctx, what, acquire)) return kCalibrationFailed;
    // A table taken against a wrong dark level holds the lamp's shape only: every other source would read off.
    if (const std::string lit = DarkPixelsLit(ctx.RawSpectrum); !lit.empty())
      throw CalibrationError(lit + "; nothing was calibrated");

    ResultRecord local;
    if (build.firstStage == FirstStageKind::Usb) {
      CalcColorUsb(ctx, build, local, 1, 2);
    } else {
      CalcColor(ctx, build, channel, local, 2, 2);
    }
    const std::vector<double> factors = ResponsivityFactors(ctx.RawSpectrum, sensitive, lampKelvin);
    if (!WriteResponsivityFile(ctx.InExeDir("Scalib_CIE.txt"), factors, build.responsivityFormat)) {
      throw CalibrationError("Scalib_CIE.txt could not be written; the old table is unchanged");
    }
    return kCalibrated;
  } catch (const std::exception& e) {
    ctx.WriteLog(std::string(what) + ": " + e.what());
  } catch (...) {
    ctx.WriteLog(std::string(what) + ": " + CurrentExceptionText());
  }
  return kCalibrationFailed;
}

// ---------------------------------------------------------------------------------------------------------

int PhotometricCalibration(DriverContext& ctx, Photometric quantity, float standard, int timeMs, int channel,
                           const MeasureRecord& measure) {
  // The measurement runs with the photometric fields left alone, and the flag falls on every path.
  struct VerifyScope {
    DriverContext& c;
    explicit VerifyScope(DriverContext& ctx) : c(ctx) { c.VerifyFlag = 1; }
    ~VerifyScope() { c.VerifyFlag = 0; }
  } scope(ctx);

  const char* what = quantity == Photometric::Flux        ? "flux calibration"
                     : quantity == Photometric::Intensity ? "intensity calibration"
                                                          : "power calibration";
  if (!std::isfinite(standard) || !(standard > 0)) {
    ctx.WriteLog(std::string(what) + ": standard value " + FormatShortest(standard) +
                 " is not valid; the factors are unchanged");
    return kCalibrationFailed;
  }
  ResultRecord record;
  if (!RunAcquisition(ctx, what, [&] { return measure(record); })) return kCalibrationFailed;

  const double s = PhotometricSum(record);
  const double scale = quantity == Photometric::Flux ? 1.0 : kIntensityScale;
  const auto factor = static_cast<float>(static_cast<double>(standard) / (s * scale));
  if (!(s > 0) || !std::isfinite(factor) || !(factor > 0)) {
    ctx.WriteLog(std::string(what) + ": the measured spectrum holds no light (sum " + FormatShortest(s) +
                 "); the factors are unchanged");
    return kCalibrationFailed;
  }

  const DriverSettings before = ctx.Settings;
  DriverSettings& st = ctx.Settings;
  switch (quantity) {
    case Photometric::Flux:
      st.kmlm = factor;
      st.mlmtime = timeMs;
      break;
    case Photometric::Power:
      st.kmw = factor;
      st.mwtime = timeMs;
      break;
    case Photometric::Intensity: {
      st.kmcd = factor;
      st.mcdtime = timeMs;
      const int n = channel & 0xF;
      if (ctx.Profile().channelIntensityKeys && n >= 1 && n <= 4) {
        const int set = (channel & 0xF0) == 0x10 ? 1 : 2;
        const auto slot = static_cast<std::size_t>(DriverSettings::ChannelSlot(set, n));
        const int t = static_cast<int>(RoundHalfEven(record[rr::kInteTime]));
        st.kmcdChannel[slot] = factor;
        st.mcdtimeChannel[slot] = t;
        st.mcdtime = t;
      }
      break;
    }
  }
  if (!ctx.SaveDriverIni()) {
    // Memory follows the file: a factor that was not saved is not used either.
    ctx.Settings = before;
    return kSaveFailed;
  }
  return kCalibrated;
}

// ---------------------------------------------------------------------------------------------------------

double LampFactor(double d, double lambdaNm, double lampTc, double kelvin) {
  const double num = std::pow(kPlanckBase, kSecondRadiationConstant / (lampTc * lambdaNm)) - 1;
  const double den = std::pow(kPlanckBase, kSecondRadiationConstant / (kelvin * lambdaNm)) - 1;
  const double f = d * num / den;
  return f > kFactorCeiling ? kFactorCeiling : f;
}

LampSearchResult SearchLampTemperature(const LampSearchInput& in) {
  const auto& s = in.lamp.s;
  auto lambdaS = [&](int n) {
    const double x = n, x2 = x * x, x3 = x2 * x, x4 = x3 * x, x5 = x4 * x;
    return s[0] + s[1] * x + s[2] * x2 + s[3] * x3 + s[4] * x4 + s[5] * x5;
  };
  // The pixels that enter the sums, with their weights; only f changes with the temperature.
  struct Term {
    int n;
    double lambda, num, d, wx, wy, wz;
  };
  std::vector<Term> terms;
  terms.reserve(kOneNmLast);
  const double tc = in.lamp.tc;
  for (int j = 3; j <= kOneNmLast; ++j) {
    const double a = lambdaS(j), b = lambdaS(j + 1);
    if (!(a < 780 && b > 380)) continue;
    const long long w = RoundHalfEven(b);
    if (w < cie::kCmfFirstNm || w > cie::kCmfLastNm) continue;  // a rising polynomial can leave the table
    const cie::CmfRow& cmf = cie::Cmf1931(static_cast<int>(w));
    const double weight = in.F[static_cast<std::size_t>(j - 3)] * (a - b);
    const double num = std::pow(kPlanckBase, kSecondRadiationConstant / (tc * a)) - 1;
    terms.push_back(
        {j, a, num, in.lamp.data[static_cast<std::size_t>(j)], cmf.x * weight, cmf.y * weight, cmf.z * weight});
  }

  LampSearchResult r;
  for (int T = kLampSearchFirstK; T <= kLampSearchLastK; ++T) {
    ++r.trials;
    double X = 0, Y = 0, Z = 0;
    for (const Term& t : terms) {
      double f = t.d * t.num / (std::pow(kPlanckBase, kSecondRadiationConstant / (T * t.lambda)) - 1);
      if (f > kFactorCeiling) f = kFactorCeiling;
      X += t.wx * f;
      Y += t.wy * f;
      Z += t.wz * f;
    }
    const double sum = X + Y + Z;
    // No colour at this temperature (a lamp file whose wavelengths miss the visible range): no match either.
    if (!std::isfinite(sum) || sum == 0) continue;
    const double x = X / sum, y = Y / sum;
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    if (std::fabs(x - in.lampX) <= in.tolerance) {
      r.matched = true;
      r.kelvin = T;
      r.x = x;
      r.y = y;
      r.factors.resize(kPixelCount);
      for (int n = 1; n <= kPixelCount; ++n) {
        r.factors[static_cast<std::size_t>(n - 1)] =
            LampFactor(in.lamp.data[static_cast<std::size_t>(n)], lambdaS(n), tc, T);
      }
      return r;
    }
  }
  return r;
}

int StandardLampCalibration(DriverContext& ctx, int channel, double& x, double& y, double& cct,
                            const AcquireFrame& acquire) {
  const DriverProfile& p = ctx.Profile();
  try {
    if (p.standardLampLoadsSettings) ctx.LoadDriverIni();
    bool acquired = false;
    std::string failure = "no spectrum was acquired";
    try {
      acquired = acquire();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (!acquired) throw CalibrationError(failure);

    // Dark level and background off, then the five-point means.
    auto& raw = ctx.RawSpectrum;
    const auto& bg = ctx.Background(channel);
    const double dark = DarkMean(raw);
    for (int k = 0; k < kProcessed; ++k) {
      const auto i = static_cast<std::size_t>(k);
      double v = p.invertFrame ? dark - raw[i] - bg[i] : raw[i] - dark - bg[i];
      raw[i] = v < 0 ? 0 : v;
    }
    std::array<double, kMeans> E{};
    double M = 0;
    for (int i = 0; i < kMeans; ++i) {
      E[static_cast<std::size_t>(i)] = MeanOfFive(raw, i);
      M = std::max(M, E[static_cast<std::size_t>(i)]);
    }
    const int mtemp = ctx.Settings.mtemp;
    if (mtemp > 0) {
      const double floor = M / mtemp;
      for (int i = 0; i < kMeans; ++i) {
        const double e = E[static_cast<std::size_t>(i)];
        raw[static_cast<std::size_t>(i + 2)] = e > floor ? e - floor : 0;
      }
    }
    LampSearchInput in;
    for (int i = 0; i < kMeans; ++i) in.F[static_cast<std::size_t>(i)] = MeanOfFive(raw, i);
    if (M / 20000 < 0.3) return kLampTooWeak;

    // The device's standard-lamp data, named by line 7 of the working folder's "Sensitive.txt".
    const auto lines = ReadTextLines(ctx.InDriverDir("Sensitive.txt"), 8);
    if (lines.size() < 7) throw DriverFileError("Sensitive.txt has no line 7 naming the standard-lamp file");
    const std::filesystem::path lampPath = ctx.InDriverDir(StandardLampFileName(lines[6]).string());
    std::error_code ec;
    if (!std::filesystem::is_regular_file(lampPath, ec)) return kLampNoDataFile;
    in.lamp = ReadStandardLampFile(lampPath);
    if (in.lamp.tc <= 0) {
      throw DriverFileError(lampPath.filename().string() + ": [condition] tc " + std::to_string(in.lamp.tc) +
                            " is not a colour temperature");
    }
    in.lampX = x;
    in.tolerance = p.precisionKey ? ctx.Settings.mprecision : kDefaultXTolerance;

    const LampSearchResult found = SearchLampTemperature(in);
    if (!found.matched) return kLampNoMatch;

    const auto yOffset = ParseFloat(FormatC("%.4f", y - found.y));
    if (!yOffset) throw CalibrationError("y offset is not a number");

    // Both files or neither: the table first, then the settings; a failed settings write puts the table back.
    const std::filesystem::path tablePath = ctx.InDriverDir("scalib_CIE.txt");
    const std::optional<std::string> oldTable = ReadFileBytes(tablePath);
    if (!WriteResponsivityFile(tablePath, found.factors, kStandardLampResponsivityFormat)) {
      throw CalibrationError("scalib_CIE.txt could not be written");
    }
    IniFile ini(ctx.SettingsPath(), IniFile::Mode::Deferred);
    ini.WriteString(p.stem, "xpara", "0");
    ini.WriteString(p.stem, "ypara", FormatGeneral15(*yOffset));
    if (!ini.UpdateFile()) {
      RestoreFile(tablePath, oldTable);
      throw CalibrationError(ctx.SettingsPath().filename().string() + " could not be written");
    }

    ctx.Settings.xPara = 0;
    ctx.Settings.yPara = *yOffset;
    x = found.x;
    y = found.y;
    cct = McCamyCct(found.x, found.y);
    return kLampCalibrated;
  } catch (const std::exception& e) {
    ctx.WriteLog(std::string(kLampFailureText) + e.what(), 2);
  } catch (...) {
    ctx.WriteLog(std::string(kLampFailureText) + CurrentExceptionText(), 2);
  }
  return kLampError;
}

// ---------------------------------------------------------------------------------------------------------

int DarkSpectrumSeries(DriverContext& ctx, const AcquireFrameAt& acquireAt) {
  const bool invert = ctx.Profile().invertFrame;
  for (const int t : kDarkFileTimes) {
    const std::string what = "dark spectrum " + std::to_string(t) + " ms";
    if (!RunAcquisition(ctx, what.c_str(), [&] { return acquireAt(t); })) return t;
    const auto& raw = ctx.RawSpectrum;
    const double dark = DarkMean(raw);
    DriverContext::Spectrum values = raw;
    for (int k = 0; k < kProcessed; ++k) {
      const auto i = static_cast<std::size_t>(k);
      const double v = invert ? dark - raw[i] : raw[i] - dark;
      values[i] = v < 0 ? 0 : v;
    }
    if (!WriteDarkSpectrumFile(ctx.InDriverDir(DarkFileName(t)), values)) {
      ctx.WriteLog(DarkFileName(t) + " could not be written");
      return t;
    }
    auto& bg = ctx.Background(1);
    std::copy_n(values.begin(), kProcessed, ctx.RawSpectrum.begin());
    std::copy_n(values.begin(), kProcessed, bg.begin());
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------------

double ReadLmW(const DriverProfile& profile, double flux, const ResultRecord& record) {
  const Spectrum1nm g = RecordSpectrum(record);
  const double s = LuminousSum(g);
  double w = 0;
  for (int k = 0; k <= 40; ++k) w += record.SpectrumAt(380 + 10 * k);
  if (profile.lmwAddsInfrared) w += InfraredSum(g);
  if (s == 0) return -1;
  const double v = w * flux * 1000 / s / kLuminousEfficacy;
  return std::isfinite(v) ? v : -2;
}

double ReadLmS(int fromNm, int toNm, double flux, const ResultRecord& record) {
  if (toNm <= fromNm) return -1;
  if (fromNm < 380 || fromNm > 780 || toNm < 380 || toNm > 780) return -2;
  const double s = PhotometricSum(record);
  double b = 0;
  for (int k = (fromNm - 380) / 10; k <= (toNm - 380) / 10; ++k) {
    const int nm = 380 + 10 * k;
    b += cie::PhotopicV(nm) * record.SpectrumAt(nm);
  }
  if (s == 0) return -3;
  const double v = b * flux / s;
  return std::isfinite(v) ? v : -4;
}

}  // namespace kqb::cal
