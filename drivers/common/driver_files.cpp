#include "drivers/common/driver_files.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/codec.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/numbers.h"

namespace kqb {

namespace {

bool IsBlank(std::string_view s) { return Trim(s).empty(); }

std::string FileLabel(const std::filesystem::path& p) { return p.filename().string(); }

}  // namespace

std::vector<std::string> ReadTextLines(const std::filesystem::path& path, std::size_t maxLines) {
  auto bytes = ReadFileBytes(path);
  if (!bytes) throw DriverFileError(FileLabel(path) + " cannot be read");
  std::vector<std::string> lines;
  std::string_view rest(*bytes);
  while (!rest.empty()) {
    const auto lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
  }
  while (!lines.empty() && IsBlank(lines.back())) lines.pop_back();
  if (lines.size() > maxLines) lines.resize(maxLines);
  return lines;
}

void WavelengthGrid::Build(const SensitiveData& sensitive) {
  coeffs = sensitive.coeffs;
  for (int r = 0; r <= kPixelCount; ++r) {
    const auto i = static_cast<std::size_t>(r);
    nm[i] = sensitive.Lambda(r);
    whole[i] = RoundHalfEven(nm[i]);
    // The 1-nm spectrum covers 3 to 2040 nm (a wavelength that is not a number has no cell).
    cell[i] = nm[i] >= 3 && nm[i] < 2041 ? static_cast<int>(std::trunc(nm[i])) : -1;
  }
  // A wavelength polynomial that does not fall could round outside the matching functions: no term.
  auto term = [](std::vector<SumTerm>& out, std::size_t value, double p, double q, long long row) {
    if (p < 780 && q > 380 && row >= 380 && row <= 780) out.push_back({value, p - q, static_cast<int>(row)});
  };
  sums.clear();
  for (std::size_t r = 2; r <= 2039; ++r) term(sums, r - 2, nm[r + 1], nm[r + 2], whole[r + 2]);
  sumsUsb.clear();
  for (std::size_t r = 0; r <= 2046; ++r) term(sumsUsb, r, nm[r], nm[r + 1], whole[r]);
  built = true;
}

SensitiveData ReadSensitiveFile(const std::filesystem::path& path, bool readSaturation, int saturationDefault) {
  const auto lines = ReadTextLines(path, 8);
  const std::string name = FileLabel(path);
  if (lines.size() < 7) {
    throw DriverFileError(name + " holds " + std::to_string(lines.size()) + " lines, 7 or 8 are needed");
  }
  SensitiveData d;
  for (int i = 0; i < 6; ++i) {
    auto v = ParseFloat(lines[static_cast<std::size_t>(i)]);
    if (!v) throw DriverFileError(name + " line " + std::to_string(i + 1) + " is not a number");
    d.coeffs[static_cast<std::size_t>(i)] = *v;
  }
  auto id = ParseInt(lines[6]);
  if (!id || *id < INT32_MIN || *id > INT32_MAX) throw DriverFileError(name + " line 7 is not a device number");
  d.deviceId = static_cast<int>(*id);
  d.deviceText = lines[6];
  d.saturationCount = saturationDefault;
  if (readSaturation && lines.size() >= 8) {
    auto sat = ParseInt(lines[7]);
    // A count below 0 would make every saturation ratio negative: the file is damaged.
    if (!sat || *sat < 0 || *sat > INT32_MAX) throw DriverFileError(name + " line 8 is not a whole count");
    d.hasSaturationLine = true;
    d.saturationCount = *sat == 0 ? 36660 : static_cast<int>(*sat);
  }
  return d;
}

ResponsivityTable ReadResponsivityFile(const std::filesystem::path& path) {
  // A table holds one factor per pixel: 2040 from the responsivity calibrations, 2048 from the standard-lamp
  // calibration. Fewer leave pixels of the spectrum without a factor (a half-written or cut file would then be
  // measured as if those pixels saw nothing); more are not a table of this detector.
  const auto lines = ReadTextLines(path, kPixelCount + 1);
  if (lines.size() < static_cast<std::size_t>(kMinResponsivityLines) || lines.size() > kPixelCount) {
    const std::string held = lines.size() > kPixelCount ? "more than 2048" : std::to_string(lines.size());
    throw DriverFileError(FileLabel(path) + " holds " + held + " factors; a responsivity table holds " +
                          std::to_string(kMinResponsivityLines) + " to 2048, one a line");
  }
  ResponsivityTable t;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto v = ParseFloat(lines[i]);
    if (!v) throw DriverFileError(FileLabel(path) + " line " + std::to_string(i + 1) + " is not a number");
    t.f[i + 1] = *v;
  }
  t.lines = static_cast<int>(lines.size());
  return t;
}

std::string FormatResponsivityTable(std::span<const double> factors, const char* format) {
  std::string out;
  out.reserve(factors.size() * 20);
  for (double v : factors) {
    // A factor that is not a number would make every later measurement fail to read the table.
    if (std::isnan(v)) v = 0;
    if (v > 2) v = 2;
    out += FormatC(format, v);
    out += "\r\n";
  }
  return out;
}

bool WriteResponsivityFile(const std::filesystem::path& path, std::span<const double> factors, const char* format) {
  return WriteFileAtomic(path, FormatResponsivityTable(factors, format));
}

std::filesystem::path StandardLampFileName(std::string_view deviceText) {
  // The text comes from a GBK file; file names are UTF-8.
  return std::filesystem::path(GbkToUtf8(deviceText) + ".kqbsp");
}

StandardLampData ReadStandardLampFile(const std::filesystem::path& path) {
  StandardLampData d;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {  // no file: the defaults (the calibration reports it missing)
    std::fill(d.data.begin() + 1, d.data.end(), 1.0);
    return d;
  }
  IniFile ini(path);
  // A section the file does not hold takes its defaults of 1; one it holds is read whole or refused: a value that
  // is not a number, or a section cut short, would otherwise calibrate the spectrometer against defaults of 1 for
  // what the file did not hold.
  const std::string name = FileLabel(path);
  if (!ini.SectionExists("Sensitive") && !ini.SectionExists("data"))
    throw DriverFileError(name + " holds neither [Sensitive] nor [data]: it is no standard-lamp file");
  const auto number = [&](const char* section, const std::string& key, double def) {
    if (!ini.SectionExists(section)) return def;
    if (!ini.ValueExists(section, key)) {
      throw DriverFileError(name + " has no [" + section + "] " + key + ": the lamp file is incomplete");
    }
    const auto v = ParseFloat(Trim(ini.ReadString(section, key, "")));
    if (!v || !std::isfinite(*v)) {
      throw DriverFileError(name + " [" + section + "] " + key + " is not a number: the lamp file is damaged");
    }
    return *v;
  };
  for (int i = 0; i < 6; ++i) d.s[static_cast<std::size_t>(i)] = number("Sensitive", "s" + std::to_string(i + 1), 1);
  // Pixel n under key n + 1.
  for (int n = 1; n <= kPixelCount; ++n) d.data[static_cast<std::size_t>(n)] = number("data", std::to_string(n + 1), 1);
  d.tc = ini.ReadInteger("condition", "tc", 2856);
  return d;
}

std::string DarkFileName(int timeMs) { return "time_" + std::to_string(timeMs) + ".jf"; }

int DarkBandTime(int timeMs) {
  for (int t : {10, 25, 50, 100, 200, 400, 800, 1200}) {
    if (timeMs <= t) return t;
  }
  return 2400;
}

std::string FormatDarkSpectrum(std::span<const double> values) {
  std::string out;
  const std::size_t n = std::min<std::size_t>(values.size(), kDarkFileLines);
  out.reserve(n * 12);
  for (std::size_t i = 0; i < n; ++i) {
    // Negatives (and -0, NaN) as 0; so is an infinity, which no detector gives and the file cannot hold.
    const double v = values[i] > 0 && std::isfinite(values[i]) ? values[i] : 0.0;
    out += FormatC("%.5f", v);
    out += "\r\n";
  }
  return out;
}

bool WriteDarkSpectrumFile(const std::filesystem::path& path, std::span<const double> values) {
  return WriteFileAtomic(path, FormatDarkSpectrum(values));
}

int ParseFitFields(std::string_view text, std::array<double, 30>& out) {
  text = Trim(text);
  const std::size_t fields = std::min<std::size_t>(text.size() / 7, out.size());
  int count = 0;
  for (std::size_t i = 0; i < fields; ++i) {
    const std::string_view field = text.substr(7 * i, 6);
    auto v = ParseFloat(field);
    if (!v) {
      throw DriverFileError("[Fct_Std_Xy] field " + std::to_string(i + 1) + " \"" + std::string(field) +
                            "\" is not a number");
    }
    out[i] = *v;
    ++count;
  }
  return count;
}

}  // namespace kqb
