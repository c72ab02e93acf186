// The standard-lamp colour calibration on a synthetic 2856 K lamp whose chromaticity is known.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "drivers/common/calibration.h"
#include "drivers/common/colorimetry.h"
#include "drivers/common/tests/driver_fixture.h"
#include "platform/codec.h"
#include "platform/ini.h"
#include "platform/numbers.h"

namespace kqb {
namespace {

namespace fs = std::filesystem;
using test::ContextFixture;
using test::ReadAll;
using test::WriteAll;

constexpr double kDark = 40000;
// CIE 1931 chromaticity of a 2856 K Planckian radiator (CIE illuminant A).
constexpr double kLampX = 0.44757, kLampY = 0.40745;

double LampLambda(int n) { return 1100 - 0.4 * n; }

// Signal of pixel index k: a 2856 K blackbody seen through a flat response, about 24500 counts at its peak.
std::vector<double> BlackbodySignal(double gain = 10) {
  std::vector<double> s(kPixelCount, 0);
  for (int k = 0; k < kPixelCount; ++k) s[static_cast<std::size_t>(k)] = gain * cal::Planck(LampLambda(k + 2), 2856);
  return s;
}

DriverContext::Spectrum Frame(const DriverProfile& p, const std::vector<double>& signal) {
  DriverContext::Spectrum raw{};
  for (std::size_t k = 0; k < raw.size(); ++k) {
    const double s = (k >= 12 && k <= 29) ? 0.0 : signal[k];
    raw[k] = p.invertFrame ? kDark - s : kDark + s;
  }
  return raw;
}

// "<device>.kqbsp": the same wavelength polynomial as the device, D = 1 (3 at pixel 500), tc = 2856.
std::string LampFileText() {
  std::string t = "[Sensitive]\r\ns1=1100\r\ns2=-0.4\r\ns3=0\r\ns4=0\r\ns5=0\r\ns6=0\r\n[data]\r\n";
  for (int n = 1; n <= kPixelCount; ++n) t += std::to_string(n + 1) + "=" + (n == 500 ? "3" : "1") + "\r\n";
  t += "[condition]\r\ntc=2856\r\n";
  return t;
}

// What the calibration should find for a signal (no background, mtemp 0): the search run on its own.
cal::LampSearchResult Expected(const std::vector<double>& signal, double lampX, double tolerance) {
  cal::LampSearchInput in;
  std::vector<double> v(kPixelCount, 0);
  for (std::size_t k = 0; k < 2042; ++k) v[k] = (k >= 12 && k <= 29) ? 0 : signal[k];
  for (std::size_t i = 0; i < in.F.size(); ++i) in.F[i] = (v[i] + v[i + 1] + v[i + 2] + v[i + 3] + v[i + 4]) / 5;
  in.lamp = ReadStandardLampFile("/nonexistent");  // defaults, then the lamp's own values
  in.lamp.s = {1100, -0.4, 0, 0, 0, 0};
  for (int n = 1; n <= kPixelCount; ++n) in.lamp.data[static_cast<std::size_t>(n)] = n == 500 ? 3 : 1;
  in.lamp.tc = 2856;
  in.lampX = lampX;
  in.tolerance = tolerance;
  return cal::SearchLampTemperature(in);
}

struct LampFixture : ContextFixture {
  explicit LampFixture(const DriverProfile& p = kHalvexSerial, std::string line7 = "1") : ContextFixture(p) {
    WriteAll(folders.dir() / "Sensitive.txt", test::SensitiveText(1100, -0.4, line7));
    WriteAll(folders.dir() / (line7 + ".kqbsp"), LampFileText());
  }
  int Run(const std::vector<double>& signal, double& x, double& y, double& cct, int channel = 1) {
    const auto frame = Frame(profile, signal);
    return cal::StandardLampCalibration(ctx, channel, x, y, cct, [&] {
      ctx.RawSpectrum = frame;
      return true;
    });
  }
  std::string Log() const { return GbkToUtf8(ReadAll(folders.dir() / "log/system.log")); }
};

TEST(StandardLampSearch, FindsTheLampTemperatureOfAKnownChromaticity) {
  const auto r = Expected(BlackbodySignal(), kLampX, 0.0001);
  ASSERT_TRUE(r.matched);
  EXPECT_NEAR(r.kelvin, 2856, 30);
  EXPECT_NEAR(r.x, kLampX, 0.0001);
  EXPECT_NEAR(r.y, kLampY, 0.001);
  EXPECT_EQ(r.trials, r.kelvin - 1700 + 1);
  ASSERT_EQ(r.factors.size(), 2048u);
  EXPECT_EQ(r.factors[499], 2.0) << "a factor above 2 is stored as 2";
}

TEST(StandardLampSearch, StopsAtTheFirstMatchAndGivesUpAfterTheLastTemperature) {
  const auto first = Expected(BlackbodySignal(), kLampX, 1.0);
  EXPECT_TRUE(first.matched);
  EXPECT_EQ(first.kelvin, 1700);
  EXPECT_EQ(first.trials, 1);
  const auto none = Expected(BlackbodySignal(), 0.9, 0.0001);
  EXPECT_FALSE(none.matched);
  EXPECT_EQ(none.trials, 2801);
  // A lamp file left at its defaults (s1..s6 = 1) puts every pixel far outside the visible: no colour, no match.
  cal::LampSearchInput in;
  in.F.fill(1000);
  in.lampX = 0.3;
  in.tolerance = 1;
  const auto blind = cal::SearchLampTemperature(in);
  EXPECT_FALSE(blind.matched);
  EXPECT_EQ(blind.trials, 2801);
}

TEST(StandardLampCalibration, MatchWritesTableOffsetAndChromaticity) {
  LampFixture fx;
  WriteAll(fx.ctx.SettingsPath(), "[halvex]\r\nxPara=0.01\r\nyPara=0.02\r\nSetType=1\r\n");
  fx.ctx.Settings.xPara = 0.01;
  double x = kLampX, y = kLampY, cct = -1;
  const auto signal = BlackbodySignal();
  ASSERT_EQ(fx.Run(signal, x, y, cct), 0) << fx.Log();
  const auto expected = Expected(signal, kLampX, 0.0001);
  ASSERT_TRUE(expected.matched);

  EXPECT_DOUBLE_EQ(x, expected.x);
  EXPECT_DOUBLE_EQ(y, expected.y);
  EXPECT_DOUBLE_EQ(cct, McCamyCct(expected.x, expected.y));
  EXPECT_NEAR(cct, 2856, 40);

  // y offset with four decimals, x offset 0, in memory and in the settings file (other keys kept).
  const double yOffset = *ParseFloat(FormatC("%.4f", kLampY - expected.y));
  EXPECT_EQ(fx.ctx.Settings.xPara, 0);
  EXPECT_EQ(fx.ctx.Settings.yPara, yOffset);
  const IniFile ini(fx.ctx.SettingsPath());
  EXPECT_EQ(ini.ReadString("halvex", "xpara", ""), "0");
  EXPECT_EQ(ini.ReadString("halvex", "ypara", ""), FormatGeneral15(yOffset));
  EXPECT_EQ(ini.ReadInteger("halvex", "SetType", 0), 1);
  fx.ctx.LoadDriverIni();
  EXPECT_EQ(fx.ctx.Settings.yPara, yOffset);

  // 2048 lines "0.00000000" in the working folder (not beside the executable).
  const std::string table = ReadAll(fx.folders.dir() / "scalib_CIE.txt");
  std::string golden;
  for (int n = 1; n <= 2048; ++n) {
    golden += FormatC("%.8f", std::min(2.0, cal::LampFactor(n == 500 ? 3 : 1, LampLambda(n), 2856, expected.kelvin)));
    golden += "\r\n";
  }
  EXPECT_EQ(table, golden);
  EXPECT_NE(table.find("\r\n2.00000000\r\n"), std::string::npos);
  EXPECT_EQ(ReadAll(fx.folders.exe() / "Scalib_CIE.txt"), test::FlatResponsivity());
}

TEST(StandardLampCalibration, ResultsThatChangeNothing) {
  struct Case {
    const char* what;
    double gain;  // of the blackbody signal, or a flat signal when negative
    double lampX;
    bool sensitiveInWorkFolder;
    bool lampFile;
    int expected;
  } cases[] = {
      {"no match", 10, 0.9, true, true, 1},
      {"no lamp file", 10, kLampX, true, false, 2},
      {"peak of 5999 counts: too weak before any file is looked at", -5999, kLampX, false, false, 4},
      {"peak of 6000 counts goes on to the files", -6000, kLampX, false, false, 3},
  };
  for (const auto& c : cases) {
    LampFixture fx;
    if (!c.sensitiveInWorkFolder) fs::remove(fx.folders.dir() / "Sensitive.txt");
    if (!c.lampFile) fs::remove(fx.folders.dir() / "1.kqbsp");
    const auto signal = c.gain > 0 ? BlackbodySignal(c.gain) : std::vector<double>(kPixelCount, -c.gain);
    double x = c.lampX, y = kLampY, cct = 1234;
    EXPECT_EQ(fx.Run(signal, x, y, cct), c.expected) << c.what;
    EXPECT_EQ(x, c.lampX) << c.what;
    EXPECT_EQ(y, kLampY) << c.what;
    EXPECT_EQ(cct, 1234) << c.what;
    EXPECT_FALSE(fs::exists(fx.folders.dir() / "scalib_CIE.txt")) << c.what;
    EXPECT_FALSE(fs::exists(fx.ctx.SettingsPath())) << c.what;
  }
}

TEST(StandardLampCalibration, ErrorsAreLoggedAndWriteNothing) {
  // A missing "Sensitive.txt" in the working folder: the fixed log text and the reason.
  {
    LampFixture fx;
    fs::remove(fx.folders.dir() / "Sensitive.txt");
    double x = kLampX, y = kLampY, cct = 0;
    EXPECT_EQ(fx.Run(BlackbodySignal(), x, y, cct), 3);
    EXPECT_NE(fx.Log().find("ucorekqbspset光谱仪校准失败！错误信息Sensitive.txt cannot be read"), std::string::npos)
        << fx.Log();
  }
  // No frame from the transport: nothing is calibrated from the spectrum left by an earlier call.
  {
    LampFixture fx;
    fx.ctx.RawSpectrum = Frame(kHalvexSerial, BlackbodySignal());
    double x = kLampX, y = kLampY, cct = 0;
    EXPECT_EQ(cal::StandardLampCalibration(fx.ctx, 1, x, y, cct, [] { return false; }), 3);
    EXPECT_EQ(x, kLampX);
    EXPECT_FALSE(fs::exists(fx.folders.dir() / "scalib_CIE.txt"));
    EXPECT_NE(fx.Log().find("ucorekqbspset光谱仪校准失败！错误信息no spectrum was acquired"), std::string::npos);
  }
  // A damaged standard-lamp file without a colour temperature.
  {
    LampFixture fx;
    std::string text = LampFileText();
    text.replace(text.find("tc=2856"), 7, "tc=0");
    WriteAll(fx.folders.dir() / "1.kqbsp", text);
    double x = kLampX, y = kLampY, cct = 0;
    EXPECT_EQ(fx.Run(BlackbodySignal(), x, y, cct), 3);
    EXPECT_FALSE(fs::exists(fx.folders.dir() / "scalib_CIE.txt"));
    EXPECT_NE(fx.Log().find("1.kqbsp: [condition] tc 0 is not a colour temperature"), std::string::npos) << fx.Log();
  }
  // The settings file cannot be written: the table written before it is put back, memory is unchanged.
  {
    LampFixture fx;
    WriteAll(fx.folders.dir() / "scalib_CIE.txt", "old table\r\n");
    fs::create_directories(fx.ctx.SettingsPath());
    fx.ctx.Settings.yPara = 0.5;
    double x = kLampX, y = kLampY, cct = 0;
    EXPECT_EQ(fx.Run(BlackbodySignal(), x, y, cct), 3);
    EXPECT_EQ(ReadAll(fx.folders.dir() / "scalib_CIE.txt"), "old table\r\n");
    EXPECT_EQ(fx.ctx.Settings.yPara, 0.5);
    EXPECT_EQ(x, kLampX);
    EXPECT_EQ(cct, 0);
  }
}

TEST(StandardLampCalibration, LedquarnelReadsItsSettingsAndUsesTheChannelsBackground) {
  // Direct frames, the background set of the channel code, and the x tolerance from [ledquarnel] mprecision
  // (read by the calibration itself): 0.5 accepts the first temperature tried.
  LampFixture fx(kLedquarnel, "12 ");
  WriteAll(fx.ctx.SettingsPath(), "[ledquarnel]\r\nmprecision=0.5\r\n");
  fx.ctx.Background(1).fill(1e6);  // set 1 would wipe the signal out
  fx.ctx.Background(2).fill(0);
  double x = kLampX, y = kLampY, cct = 0;
  ASSERT_EQ(fx.Run(BlackbodySignal(), x, y, cct, 0x12), 0) << fx.Log();
  const auto first = Expected(BlackbodySignal(), kLampX, 1.0);
  EXPECT_EQ(first.kelvin, 1700);
  EXPECT_DOUBLE_EQ(x, first.x);
  EXPECT_DOUBLE_EQ(fx.ctx.Settings.mprecision, 0.5);
  const IniFile ini(fx.ctx.SettingsPath());
  EXPECT_EQ(ini.ReadString("ledquarnel", "xpara", ""), "0");
  EXPECT_EQ(ini.ReadFloat("ledquarnel", "mprecision", 0), 0.5);
}

}  // namespace
}  // namespace kqb
