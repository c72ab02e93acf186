// The calibrations on synthetic frames: the tables and factors they write, what they refuse to write.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "drivers/common/calibration.h"
#include "drivers/common/cie_tables.h"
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

// Planck's law as the station evaluates it (base 2.7182), written out here on its own.
double StationPlanck(double nm, double k) {
  return 3.74177e20 / ((std::pow(2.7182, 1.4388e7 / (k * nm)) - 1) * std::pow(nm, 5));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto e = text.find("\r\n", pos);
    if (e == std::string::npos) {
      out.push_back(text.substr(pos));
      break;
    }
    out.push_back(text.substr(pos, e - pos));
    pos = e + 2;
  }
  return out;
}

// A raw frame of the transport's sign with the given signal per pixel; pixels 12..29 dark.
DriverContext::Spectrum Frame(const DriverProfile& p, const std::vector<double>& signal) {
  DriverContext::Spectrum raw{};
  for (std::size_t k = 0; k < raw.size(); ++k) {
    const double s = (k >= 12 && k <= 29) ? 0.0 : signal[k];
    raw[k] = p.invertFrame ? kDark - s : kDark + s;
  }
  return raw;
}

// ------------------------------------------------------------------------------------------- formulas

TEST(CalibrationFormulas, ResponsivityFactorFloorAndCeiling) {
  // Planck(560 nm, 2856 K) with base 2.7182.
  EXPECT_NEAR(cal::Planck(560, 2856), 842.078, 0.001);
  EXPECT_DOUBLE_EQ(cal::Planck(560, 2856), StationPlanck(560, 2856));
  struct Case {
    double lambda, count, expected;
  } cases[] = {
      {560, 10, 2},  // 842 / 15 is far above 2
      {560, 1000, StationPlanck(560, 2856) / 1000},
      {284, 5, StationPlanck(284, 2856) / 15},  // 15 counts or fewer count as 15
      {284, 15, StationPlanck(284, 2856) / 15},
      {284, 16, StationPlanck(284, 2856) / 16},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(cal::ResponsivityFactor(c.lambda, 2856, c.count), c.expected) << c.lambda << " " << c.count;
  }
  EXPECT_EQ(FormatC("%8.5f", cal::ResponsivityFactor(560, 2856, 1000)), " 0.84208");
  EXPECT_EQ(cal::Planck(560, 0), 0);
  EXPECT_EQ(cal::Planck(0, 2856), 0);
}

// --------------------------------------------------------------------------- responsivity calibration

struct BuildCase {
  const DriverProfile* profile;
  const char* format;
};

class ResponsivityCalibration : public ::testing::TestWithParam<BuildCase> {};

TEST_P(ResponsivityCalibration, WritesTheTableOfTheProcessedFrame) {
  const DriverProfile& p = *GetParam().profile;
  ContextFixture fx(p);
  if (!p.readsDeviceFilesEachCall) fx.LoadDeviceCopies();
  std::vector<double> signal(kPixelCount, 1000);
  signal[1000] = 16;  // pixel 1001 at 699.6 nm: Planck / 16 is above 2
  signal[2039] = 5;   // pixel 2040 at 284 nm: counted as 15
  signal[2038] = 16;
  const auto frame = Frame(p, signal);
  int calls = 0;
  ASSERT_EQ(cal::ResponsivityCalibration(fx.ctx, p, 1, 2856,
                                         [&] {
                                           ++calls;
                                           fx.ctx.RawSpectrum = frame;
                                           return true;
                                         }),
            0);
  EXPECT_EQ(calls, 1);
  const auto lines = Lines(ReadAll(fx.folders.exe() / "Scalib_CIE.txt"));
  ASSERT_EQ(lines.size(), 2040u);
  for (int n = 1; n <= 2040; ++n) {
    const double lambda = 1100 - 0.4 * n;
    const double r = n >= 13 && n <= 30 ? 0.0 : signal[static_cast<std::size_t>(n - 1)];
    const double f = std::min(2.0, StationPlanck(lambda, 2856) / std::max(r, 15.0));
    ASSERT_EQ(lines[static_cast<std::size_t>(n - 1)], FormatC(GetParam().format, f)) << "line " << n;
  }
  EXPECT_EQ(lines[1000], FormatC(GetParam().format, 2.0));
  EXPECT_EQ(lines[2039], FormatC(GetParam().format, StationPlanck(284, 2856) / 15));
}

INSTANTIATE_TEST_SUITE_P(Builds, ResponsivityCalibration,
                         ::testing::Values(BuildCase{&kHalvexSerial, "%8.5f"}, BuildCase{&kLedtormix, "%8.5f"},
                                           BuildCase{&kLedquarnel, "%.15f"}),
                         [](const auto& info) {
                           std::string n = info.param.profile->build;
                           for (char& c : n)
                             if (c == ' ') c = '_';
                           return n;
                         });

TEST(ResponsivityCalibrationFaults, NothingIsWrittenWithoutAFreshFrameOrALamp) {
  ContextFixture fx(kHalvexSerial);
  const std::string before = ReadAll(fx.folders.exe() / "Scalib_CIE.txt");
  fx.ctx.RawSpectrum = Frame(kHalvexSerial, std::vector<double>(kPixelCount, 1000));  // a stale frame
  int calls = 0;
  const cal::AcquireFrame none = [&] {
    ++calls;
    return false;
  };
  const cal::AcquireFrame raising = [&]() -> bool {
    ++calls;
    throw std::runtime_error("device gone");
  };
  const cal::AcquireFrame good = [&] {
    ++calls;
    return true;
  };
  EXPECT_EQ(cal::ResponsivityCalibration(fx.ctx, kHalvexSerial, 1, 2856, none), -1);
  EXPECT_EQ(cal::ResponsivityCalibration(fx.ctx, kHalvexSerial, 1, 2856, raising), -1);
  EXPECT_EQ(calls, 2);
  // The wizard's lamp temperature is 0 until its lamp data are imported: no all-zero table.
  EXPECT_EQ(cal::ResponsivityCalibration(fx.ctx, kHalvexSerial, 1, 0, good), -1);
  EXPECT_EQ(calls, 2);
  // "Sensitive.txt" without line 8, or missing.
  WriteAll(fx.folders.exe() / "Sensitive.txt", test::SensitiveText(1100, -0.4, "1", ""));
  EXPECT_EQ(cal::ResponsivityCalibration(fx.ctx, kHalvexSerial, 1, 2856, good), -1);
  fs::remove(fx.folders.exe() / "Sensitive.txt");
  EXPECT_EQ(cal::ResponsivityCalibration(fx.ctx, kHalvexSerial, 1, 2856, good), -1);
  EXPECT_EQ(ReadAll(fx.folders.exe() / "Scalib_CIE.txt"), before);
  // Every refusal is in the library's log.
  const std::string log = GbkToUtf8(ReadAll(fx.folders.dir() / "log/system.log"));
  EXPECT_NE(log.find("no spectrum was acquired"), std::string::npos) << log;
  EXPECT_NE(log.find("device gone"), std::string::npos) << log;
  EXPECT_NE(log.find("0 K is not valid"), std::string::npos) << log;
}

TEST(ResponsivityCalibrationFaults, AFrameWhoseDarkPixelsSeeLightIsRefused) {
  // A lamp frame of 1000 counts: light leaking into the edge of the dark pixels (a boxcar over a lit neighbour)
  // would raise the dark level; noise of a few counts on them is no light.
  for (const DriverProfile* p : {&kHalvexSerial, &kHalvexUsb, &kLedtormix}) {
    SCOPED_TRACE(p->build);
    ContextFixture fx(kHalvexSerial);
    const std::string before = ReadAll(fx.folders.exe() / "Scalib_CIE.txt");
    const double sign = p->invertFrame ? -1 : 1;
    const struct {
      int pixel;
      double leak;
      bool refused;
    } cases[] = {{29, 333, true}, {12, 100, true}, {20, 60, true}, {29, 19, false}, {12, -12, false}};
    for (const auto& c : cases) {
      auto frame = Frame(*p, std::vector<double>(kPixelCount, 1000));
      frame[static_cast<std::size_t>(c.pixel)] += sign * c.leak;
      const int rc = cal::ResponsivityCalibration(fx.ctx, *p, 1, 2856, [&] {
        fx.ctx.RawSpectrum = frame;
        return true;
      });
      EXPECT_EQ(rc, c.refused ? -1 : 0) << c.pixel << " " << c.leak;
      if (c.refused) {
        EXPECT_EQ(ReadAll(fx.folders.exe() / "Scalib_CIE.txt"), before);
      }
      EXPECT_EQ(cal::DarkPixelsLit(frame).empty(), !c.refused);
    }
    const std::string log = GbkToUtf8(ReadAll(fx.folders.dir() / "log/system.log"));
    EXPECT_NE(log.find("the dark pixels 12 to 29 span 333 counts against a signal of"), std::string::npos) << log;
  }
}

TEST(ResponsivityCalibration, UsbFormWorksOnTheFrameAsTheSxaComputationLeavesIt) {
  // The SX-A computation takes background and dark level off, floors at 1 % of the visible maximum and
  // scales by 35, in place: the factors see those values.
  ContextFixture fx(kHalvexSerial);
  DriverContext::Spectrum frame{};
  frame.fill(200);
  frame[99] = 3000;  // pixel 100 at 1060 nm, outside the visible maximum
  fx.ctx.Background(1).fill(100);
  ASSERT_EQ(cal::ResponsivityCalibration(fx.ctx, kHalvexUsb, 1, 2856,
                                         [&] {
                                           fx.ctx.RawSpectrum = frame;
                                           return true;
                                         }),
            0);
  const auto lines = Lines(ReadAll(fx.folders.exe() / "Scalib_CIE.txt"));
  ASSERT_EQ(lines.size(), 2040u);
  EXPECT_EQ(lines[99], FormatC("%8.5f", StationPlanck(1060, 2856) / (2800 * 35)));
  EXPECT_EQ(lines[1999], FormatC("%8.5f", StationPlanck(300, 2856) / 15));
}

// --------------------------------------------------------------------------- photometric calibrations

// A record whose spectrum is 1 at every nm: S is the sum of V at 380, 390, ..., 780.
ResultRecord FlatRecord(double time = 100) {
  ResultRecord r;
  for (int nm = 280; nm <= 980; ++nm) r.SpectrumAt(nm) = 1;
  r[rr::kInteTime] = time;
  return r;
}

double FlatS() {
  double s = 0;
  for (int nm = 380; nm <= 780; nm += 10) s += cie::PhotopicV(nm);
  return s;
}

TEST(PhotometricCalibration, FactorsAndTimesInMemoryAndInTheSettingsFile) {
  struct Case {
    cal::Photometric q;
    const char* factorKey;
    const char* timeKey;
    double scale;
  } cases[] = {
      {cal::Photometric::Flux, "kmlm", "mlmtime", 1},
      {cal::Photometric::Intensity, "kmcd", "mcdtime", 5000},
      {cal::Photometric::Power, "kmw", "mwtime", 5000},
  };
  for (const auto& c : cases) {
    ContextFixture fx(kHalvexSerial);
    WriteAll(fx.ctx.SettingsPath(), "[halvex]\r\nSetType=2\r\n");
    int flagDuring = -1;
    const int rc = cal::PhotometricCalibration(fx.ctx, c.q, 250.0f, 120, 1, [&](ResultRecord& r) {
      flagDuring = fx.ctx.VerifyFlag;
      r = FlatRecord();
      return true;
    });
    ASSERT_EQ(rc, 0) << c.factorKey;
    EXPECT_EQ(flagDuring, 1);
    EXPECT_EQ(fx.ctx.VerifyFlag, 0);
    const float expected = static_cast<float>(250.0 / (FlatS() * c.scale));
    const DriverSettings& s = fx.ctx.Settings;
    const float got = c.q == cal::Photometric::Flux ? s.kmlm : c.q == cal::Photometric::Intensity ? s.kmcd : s.kmw;
    const int time = c.q == cal::Photometric::Flux        ? s.mlmtime
                     : c.q == cal::Photometric::Intensity ? s.mcdtime
                                                          : s.mwtime;
    EXPECT_EQ(got, expected) << c.factorKey;
    EXPECT_EQ(time, 120);
    const IniFile ini(fx.ctx.SettingsPath());
    EXPECT_EQ(ini.ReadString("DINGBIAO", c.factorKey, ""), FormatGeneral15(static_cast<double>(expected)));
    EXPECT_EQ(ini.ReadInteger("DINGBIAO", c.timeKey, -1), 120);
    EXPECT_EQ(ini.ReadInteger("halvex", "SetType", 0), 2) << "other keys are kept";
    // The settings file reads back the same factor.
    fx.ctx.LoadDriverIni();
    const float reread = c.q == cal::Photometric::Flux        ? fx.ctx.Settings.kmlm
                         : c.q == cal::Photometric::Intensity ? fx.ctx.Settings.kmcd
                                                              : fx.ctx.Settings.kmw;
    EXPECT_EQ(reread, expected);
  }
}

TEST(PhotometricCalibration, ChannelIntensityFactors) {
  struct Case {
    int channel;
    int slot;  // -1: no channel factor changes
    int mcdtime;
  } cases[] = {
      {0x12, DriverSettings::ChannelSlot(1, 2), 87},  // kmcd12 / mcdtime12
      {0x01, DriverSettings::ChannelSlot(2, 1), 87},  // the main program's code: kmcd21 / mcdtime21
      {0x05, -1, 300},                                // only kmcd and mcdtime (the time argument)
      {0x10, -1, 300},
  };
  for (const auto& c : cases) {
    ContextFixture fx(kLedquarnel);
    ASSERT_EQ(cal::PhotometricCalibration(fx.ctx, cal::Photometric::Intensity, 50.0f, 300, c.channel,
                                          [&](ResultRecord& r) {
                                            r = FlatRecord(87.4);  // the record's time, rounded
                                            return true;
                                          }),
              0)
        << c.channel;
    const float expected = static_cast<float>(50.0 / (FlatS() * 5000));
    const DriverSettings& s = fx.ctx.Settings;
    EXPECT_EQ(s.kmcd, expected);
    EXPECT_EQ(s.mcdtime, c.mcdtime) << c.channel;
    for (int slot = 0; slot < 8; ++slot) {
      const bool hit = slot == c.slot;
      EXPECT_EQ(s.kmcdChannel[static_cast<std::size_t>(slot)], hit ? expected : 1.0f) << c.channel << " " << slot;
      EXPECT_EQ(s.mcdtimeChannel[static_cast<std::size_t>(slot)], hit ? 87 : 0) << c.channel << " " << slot;
    }
    const IniFile ini(fx.ctx.SettingsPath());
    if (c.slot == DriverSettings::ChannelSlot(1, 2)) {
      EXPECT_EQ(ini.ReadString("DINGBIAO", "kmcd12", ""), FormatGeneral15(static_cast<double>(expected)));
      EXPECT_EQ(ini.ReadInteger("DINGBIAO", "mcdtime12", 0), 87);
    }
  }
}

TEST(PhotometricCalibration, FailedMeasurementOrDarkRecordChangesNothing) {
  ContextFixture fx(kHalvexSerial);
  const std::string ini = "[DINGBIAO]\r\nkmlm=1.5\r\nmlmtime=40\r\n";
  WriteAll(fx.ctx.SettingsPath(), ini);
  fx.ctx.LoadDriverIni();
  struct Case {
    const char* what;
    float standard;
    cal::MeasureRecord measure;
  } cases[] = {
      {"measurement failed", 100.0f,
       [](ResultRecord& r) {
         r = FlatRecord();
         return false;
       }},
      {"measurement raised", 100.0f,
       [](ResultRecord&) -> bool { throw DriverFileError("Sensitive.txt cannot be read"); }},
      {"dark record", 100.0f,
       [](ResultRecord& r) {
         r = ResultRecord{};
         r[rr::kInteTime] = 100;
         return true;
       }},
      {"zero standard", 0.0f,
       [](ResultRecord& r) {
         r = FlatRecord();
         return true;
       }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cal::PhotometricCalibration(fx.ctx, cal::Photometric::Flux, c.standard, 100, 1, c.measure), -1) << c.what;
    EXPECT_EQ(fx.ctx.VerifyFlag, 0) << c.what;
    EXPECT_EQ(fx.ctx.Settings.kmlm, 1.5f) << c.what;
    EXPECT_EQ(fx.ctx.Settings.mlmtime, 40) << c.what;
    EXPECT_EQ(ReadAll(fx.ctx.SettingsPath()), ini) << c.what;
  }
}

TEST(PhotometricCalibration, SettingsFileThatCannotBeWrittenIsReported) {
  ContextFixture fx(kHalvexSerial);
  fs::create_directories(fx.ctx.SettingsPath());  // a folder where the file should be
  fx.ctx.Settings.kmlm = 1.25f;
  fx.ctx.Settings.mlmtime = 10;
  EXPECT_EQ(cal::PhotometricCalibration(fx.ctx, cal::Photometric::Flux, 100.0f, 100, 1,
                                        [](ResultRecord& r) {
                                          r = FlatRecord();
                                          return true;
                                        }),
            cal::kSaveFailed);
  EXPECT_EQ(fx.ctx.Settings.kmlm, 1.25f) << "memory follows the file";
  EXPECT_EQ(fx.ctx.Settings.mlmtime, 10);
  EXPECT_EQ(fx.ctx.VerifyFlag, 0);
}

// --------------------------------------------------------------------------- read-outs

TEST(PhotometricReadOuts, ReadLmWAndReadLmS) {
  const ResultRecord flat = FlatRecord();
  const double s = FlatS();
  // Radiant power: W is the plain sum at 380..780 step 10 (41 values), plus 781..980 in halvex.
  EXPECT_DOUBLE_EQ(cal::ReadLmW(kHalvexSerial, 2.0, flat), 241 * 2.0 * 1000 / s / 683);
  EXPECT_DOUBLE_EQ(cal::ReadLmW(kLedtormix, 2.0, flat), 41 * 2.0 * 1000 / s / 683);
  EXPECT_DOUBLE_EQ(cal::ReadLmW(kLedquarnel, 2.0, flat), 41 * 2.0 * 1000 / s / 683);
  ResultRecord dark = flat;
  for (int nm = 380; nm <= 780; ++nm) dark.SpectrumAt(nm) = 0;
  EXPECT_EQ(cal::ReadLmW(kHalvexSerial, 2.0, dark), -1);
  EXPECT_EQ(cal::ReadLmW(kHalvexSerial, std::numeric_limits<double>::infinity(), flat), -2);

  struct Case {
    int from, to;
    double expected;
  } cases[] = {
      {380, 780, 3.5},  // the whole band: the flux itself
      {385, 780, 3.5},  // the band is taken on the 10 nm grid: 385 starts at 380
      {380, 389, cie::PhotopicV(380) * 3.5 / s},
      {500, 600,
       [] {
         double b = 0;
         for (int nm = 500; nm <= 600; nm += 10) b += cie::PhotopicV(nm);
         return b;
       }() *
           3.5 / s},
      {500, 500, -1},
      {600, 500, -1},
      {370, 500, -2},
      {500, 790, -2},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(cal::ReadLmS(c.from, c.to, 3.5, flat), c.expected, 1e-12) << c.from << " " << c.to;
  }
  EXPECT_EQ(cal::ReadLmS(380, 780, 3.5, dark), -3);
  EXPECT_EQ(cal::ReadLmS(380, 780, std::numeric_limits<double>::quiet_NaN(), flat), -4);
}

// --------------------------------------------------------------------------- dark-spectrum series

TEST(DarkSpectrumSeries, OneFilePerTimeAndTheFailingTime) {
  ContextFixture fx(kHalvexSerial);
  // The dark signal grows with the time: t / 10 counts at every lit pixel.
  auto frameAt = [&](int t) {
    std::vector<double> s(kPixelCount, t / 10.0);
    s[2041] = -5;  // a pixel above the dark level is written as 0
    return Frame(kHalvexSerial, s);
  };
  std::vector<int> asked;
  EXPECT_EQ(cal::DarkSpectrumSeries(fx.ctx,
                                    [&](int t) {
                                      asked.push_back(t);
                                      if (t == 100) return false;
                                      fx.ctx.RawSpectrum = frameAt(t);
                                      return true;
                                    }),
            100);
  EXPECT_EQ(asked, (std::vector<int>{10, 25, 50, 100}));
  for (int t : {10, 25, 50}) {
    const auto lines = Lines(ReadAll(fx.folders.dir() / DarkFileName(t)));
    ASSERT_EQ(lines.size(), 2042u) << t;
    EXPECT_EQ(lines[0], FormatC("%.5f", t / 10.0));
    EXPECT_EQ(lines[12], "0.00000");
    EXPECT_EQ(lines[2041], "0.00000");
  }
  EXPECT_FALSE(fs::exists(fx.folders.dir() / "time_100.jf"));
  EXPECT_DOUBLE_EQ(fx.ctx.Background(1)[0], 5.0) << "the last dark spectrum written (50 ms)";

  // All nine; a file that cannot be written counts as that time failing.
  asked.clear();
  auto all = [&](int t) {
    asked.push_back(t);
    fx.ctx.RawSpectrum = frameAt(t);
    return true;
  };
  EXPECT_EQ(cal::DarkSpectrumSeries(fx.ctx, all), 0);
  EXPECT_EQ(asked, (std::vector<int>{10, 25, 50, 100, 200, 400, 800, 1200, 2400}));
  for (int t : kDarkFileTimes) EXPECT_EQ(Lines(ReadAll(fx.folders.dir() / DarkFileName(t))).size(), 2042u) << t;
  EXPECT_DOUBLE_EQ(fx.ctx.Background(1)[100], 240.0);
  EXPECT_EQ(fx.ctx.Background(1)[2042], 0.0);
  fs::remove(fx.folders.dir() / "time_200.jf");
  fs::create_directories(fx.folders.dir() / "time_200.jf");
  EXPECT_EQ(cal::DarkSpectrumSeries(fx.ctx, all), 200);
  EXPECT_DOUBLE_EQ(fx.ctx.Background(1)[100], 10.0) << "the 100 ms spectrum, the last one written";
}

}  // namespace
}  // namespace kqb
