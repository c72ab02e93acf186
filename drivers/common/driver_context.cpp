#include "drivers/common/driver_context.h"
#include "platform/exception_text.h"

#include <ctime>
#include <system_error>

#include "platform/clock.h"
#include "platform/codec.h"
#include "platform/debug_output.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/paths.h"

namespace kqb {

namespace {

constexpr const char* kDingbiao = "DINGBIAO";
constexpr const char* kBandSection = "KBxy_PKT";
constexpr const char* kFitSection = "Fct_Std_Xy";
constexpr const char* kPolySection = "PolyXy";
constexpr const char* kBandKeys[12] = {"kx1", "bx1", "kx2", "bx2", "kx3", "bx3",
                                       "ky1", "by1", "ky2", "by2", "ky3", "by3"};
constexpr long long kLogLimit = 5000000;

std::string ChannelKey(const char* base, int set, int n) {
  return std::string(base) + std::to_string(set) + std::to_string(n);
}

std::string TimeStamp() {
  const auto now = std::chrono::system_clock::to_time_t(CurrentClock().WallNow());
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace

DriverContext::DriverContext(const DriverProfile& profile) : profile_(&profile) {}

void DriverContext::OnLoad() {
  std::error_code ec;
  DriverDir = std::filesystem::current_path(ec);
  if (ec) DriverDir = ".";
  try {
    ExeDir = ::kqb::ExeDir();
  } catch (...) {
    ExeDir = DriverDir;
    DebugOutput("the program's folder cannot be read (" + CurrentExceptionText() +
                "); the files beside it are looked "
                "for in " +
                DriverDir.string());
  }
  VerifyFlag = 0;
  try {
    LoadDriverIni();
  } catch (const std::exception& e) {
    // A damaged settings file must not keep the host from starting; the next measurement reports it.
    WriteLog(std::string(profile_->stem) + ".ini: " + e.what());
  }
  ClearBackgrounds();
}

std::filesystem::path DriverContext::SettingsPath() const { return InDriverDir(std::string(profile_->stem) + ".ini"); }

std::filesystem::path DriverContext::InDriverDir(std::string_view name) const {
  return ResolveNoCase(DriverDir / std::filesystem::path(std::string(name)));
}

std::filesystem::path DriverContext::InExeDir(std::string_view name) const {
  return ResolveNoCase(ExeDir / std::filesystem::path(std::string(name)));
}

void DriverContext::ReadDeviceFiles(const DriverProfile& build) {
  const bool readsSaturation = build.readsSaturationLine;
  const int saturationDefault = build.saturationDefault;
  if (readsSaturation != sensitiveReadsSaturation_ || saturationDefault != sensitiveSaturationDefault_) {
    sensitiveFile_.Forget();
    sensitiveReadsSaturation_ = readsSaturation;
    sensitiveSaturationDefault_ = saturationDefault;
  }
  const SensitiveData& sens = sensitiveFile_.Get(ExeDir / "Sensitive.txt", [&](const std::filesystem::path& p) {
    return ReadSensitiveFile(p, readsSaturation, saturationDefault);
  });
  const ResponsivityTable& table = responsivityFile_.Get(ExeDir / "Scalib_CIE.txt", ReadResponsivityFile);
  Sensitive = sens;
  Responsivity = table;
}

const WavelengthGrid& DriverContext::GridFor(const SensitiveData& sensitive) {
  if (!grid_.Of(sensitive)) grid_.Build(sensitive);
  return grid_;
}

void DriverContext::ReadResponsivity() {
  Responsivity = responsivityFile_.Get(ExeDir / "Scalib_CIE.txt", ReadResponsivityFile);
}

DriverContext::Spectrum& DriverContext::Background(int channel) {
  if (profile_->backgroundSets <= 1) return BackgroundSpectrum[0];
  const int n = channel & 0xF;
  return BackgroundSpectrum[static_cast<std::size_t>(n >= 1 && n <= 4 ? n - 1 : 0)];
}

const DriverContext::Spectrum& DriverContext::Background(int channel) const {
  return const_cast<DriverContext*>(this)->Background(channel);
}

void DriverContext::ClearBackgrounds() {
  for (auto& set : BackgroundSpectrum) set.fill(0);
}

void DriverContext::LoadDriverIni() {
  const DriverSettings& read =
      settingsFile_.Get(DriverDir / (std::string(profile_->stem) + ".ini"), [&](const std::filesystem::path& path) {
        ParseDriverIni(path, Settings);
        return Settings;
      });
  // Keys the library does not have leave their fields as they are.
  DriverSettings s = read;
  if (!profile_->channelIntensityKeys) {
    s.kmcdChannel = Settings.kmcdChannel;
    s.mcdtimeChannel = Settings.mcdtimeChannel;
  }
  if (!profile_->precisionKey) s.mprecision = Settings.mprecision;
  Settings = s;
}

void DriverContext::ParseDriverIni(const std::filesystem::path& path, DriverSettings& s) const {
  const IniFile ini(path);
  const std::string stem = profile_->stem;

  s.kmlm = static_cast<float>(ini.ReadFloat(kDingbiao, "kmlm", 1));
  s.kmcd = static_cast<float>(ini.ReadFloat(kDingbiao, "kmcd", 1));
  s.kmw = static_cast<float>(ini.ReadFloat(kDingbiao, "kmw", 1));
  s.mlmtime = ini.ReadInteger(kDingbiao, "mlmtime", 0);
  s.mcdtime = ini.ReadInteger(kDingbiao, "mcdtime", 0);
  s.mwtime = ini.ReadInteger(kDingbiao, "mwtime", 0);
  if (profile_->channelIntensityKeys) {
    for (int set = 1; set <= 2; ++set) {
      for (int n = 1; n <= 4; ++n) {
        const auto slot = static_cast<std::size_t>(DriverSettings::ChannelSlot(set, n));
        s.kmcdChannel[slot] = static_cast<float>(ini.ReadFloat(kDingbiao, ChannelKey("kmcd", set, n), 1));
        s.mcdtimeChannel[slot] = ini.ReadInteger(kDingbiao, ChannelKey("mcdtime", set, n), 0);
      }
    }
  }

  s.SetType = ini.ReadInteger(stem, "SetType", 1);
  s.mtemp = ini.ReadInteger(stem, "mtemp", 0);
  if (profile_->precisionKey) s.mprecision = ini.ReadFloat(stem, "mprecision", 0.0001);
  s.xPara = ini.ReadFloat(stem, "xPara", 0);
  s.yPara = ini.ReadFloat(stem, "yPara", 0);

  for (std::size_t i = 0; i < 12; ++i) s.band[i] = ini.ReadFloat(kBandSection, kBandKeys[i], i % 2 == 0 ? 1 : 0);

  s.polyX = ini.ReadString(kPolySection, "x", "");
  s.polyY = ini.ReadString(kPolySection, "y", "");

  s.xFct.fill(0);
  s.xStd.fill(0);
  s.yFct.fill(0);
  s.yStd.fill(0);
  const std::pair<const char*, std::array<double, 30>*> fit[] = {
      {"xFct", &s.xFct}, {"xStd", &s.xStd}, {"yFct", &s.yFct}, {"yStd", &s.yStd}};
  for (const auto& [key, values] : fit) {
    s.fitCount = 0;
    s.fitCount = ParseFitFields(ini.ReadString(kFitSection, key, ""), *values);
  }
}

bool DriverContext::SaveDriverIni() {
  IniFile ini(SettingsPath(), IniFile::Mode::Deferred);
  const DriverSettings& s = Settings;
  auto factor = [&](const std::string& key, float v) {
    ini.WriteString(kDingbiao, key, FormatGeneral15(static_cast<double>(v)));
  };
  if (profile_->channelIntensityKeys) {
    for (int set = 1; set <= 2; ++set) {
      for (int n = 1; n <= 4; ++n) {
        const auto slot = static_cast<std::size_t>(DriverSettings::ChannelSlot(set, n));
        factor(ChannelKey("kmcd", set, n), s.kmcdChannel[slot]);
        ini.WriteInteger(kDingbiao, ChannelKey("mcdtime", set, n), s.mcdtimeChannel[slot]);
      }
    }
  }
  factor("kmlm", s.kmlm);
  factor("kmcd", s.kmcd);
  factor("kmw", s.kmw);
  ini.WriteInteger(kDingbiao, "mlmtime", s.mlmtime);
  ini.WriteInteger(kDingbiao, "mcdtime", s.mcdtime);
  ini.WriteInteger(kDingbiao, "mwtime", s.mwtime);
  if (!ini.UpdateFile()) {
    WriteLog(std::string(profile_->stem) + ".ini could not be written; the calibration factors were not saved");
    return false;
  }
  return true;
}

void DriverContext::WriteLog(std::string_view text, int kind) const {
  try {
    const std::string line = "[" + TimeStamp() + "]" + std::string(text);
    DebugOutput(line);
    static constexpr const char* kNames[] = {"message", "system", "NetCall", "Test201", "Task201"};
    if (kind < 1 || kind > 5) return;
    const std::filesystem::path dir = ResolveNoCase(DriverDir / "log");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir, ec)) return;
    const std::filesystem::path file = ResolveNoCase(dir / (std::string(kNames[kind - 1]) + ".log"));
    if (!AppendFile(file, Utf8ToGbk(line) + "\r\n")) return;
    const auto size = std::filesystem::file_size(file, ec);
    if (!ec && static_cast<long long>(size) > kLogLimit) std::filesystem::remove(file, ec);
  } catch (...) {
    // Logging never takes a measurement down; the line went to the debug output first, where it could.
  }
}

}  // namespace kqb
