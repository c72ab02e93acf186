#include "drivers/common/photometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "drivers/common/cie_tables.h"

namespace kqb {
namespace {

class Photometry : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kqb_photometry_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  DriverContext Context(const DriverProfile& p) {
    DriverContext ctx(p);
    ctx.DriverDir = dir_;
    ctx.ExeDir = dir_;
    return ctx;
  }
  // A record with a flat visible spectrum plus a flat infrared part and sentinels in the photometric fields.
  static ResultRecord Record(double visible, double infrared, double timeMs) {
    ResultRecord rec;
    for (int nm = 380; nm <= 780; ++nm) rec.SpectrumAt(nm) = visible;
    for (int nm = 781; nm <= 980; ++nm) rec.SpectrumAt(nm) = infrared;
    rec[rr::kInteTime] = timeMs;
    rec[rr::kFlux] = rec[rr::kIntensity] = rec[rr::kPower] = -7;
    return rec;
  }
  static double SumV() {
    double s = 0;
    for (int nm = 380; nm <= 780; nm += 10) s += cie::PhotopicV(nm);
    return s;
  }
  std::filesystem::path dir_;
};

TEST_F(Photometry, SumsOverTheSpectrum) {
  const ResultRecord rec = Record(2, 3, 100);
  EXPECT_NEAR(LuminousSum(RecordSpectrum(rec)), 2 * SumV(), 1e-12);
  EXPECT_NEAR(InfraredSum(RecordSpectrum(rec)), 3 * 200, 1e-9);
}

TEST_F(Photometry, FactorsAndTimes) {
  struct Case {
    const char* desc;
    float kmlm, kmcd, kmw;
    int mlmtime, mcdtime, mwtime;
    double t;
    double flux, intensity, power;  // in units of Sv (power: of Sv + the infrared sum)
    int mlmAfter, mcdAfter, mwAfter;
  } cases[] = {
      {"times 0 take the measurement's time and keep it", 1.5f, 2, 0.5f, 0, 0, 0, 100, 1.5, 10000, 2500, 100, 100, 100},
      {"reference time twice the measurement's", 1, 1, 1, 200, 200, 50, 100, 2, 10000, 2500, 200, 200, 50},
      {"integration time rounded for the replacement", 1, 1, 1, 0, 100, 100, 100.5, 100.0 / 100.5, 5000 * 100 / 100.5,
       5000 * 100 / 100.5, 100, 100, 100},
  };
  for (const auto& c : cases) {
    DriverContext ctx = Context(kHalvexSerial);
    DriverSettings& s = ctx.Settings;
    s.kmlm = c.kmlm;
    s.kmcd = c.kmcd;
    s.kmw = c.kmw;
    s.mlmtime = c.mlmtime;
    s.mcdtime = c.mcdtime;
    s.mwtime = c.mwtime;
    ResultRecord rec = Record(1, 0.5, c.t);
    ComputePhotometry(ctx, kHalvexSerial, 1, RecordSpectrum(rec), rec);
    const double sv = SumV(), sp = sv + 100;
    EXPECT_NEAR(rec[rr::kFlux], sv * c.flux, 1e-9) << c.desc;
    EXPECT_NEAR(rec[rr::kIntensity], sv * c.intensity, 1e-6) << c.desc;
    EXPECT_NEAR(rec[rr::kPower], sp * c.power, 1e-6) << c.desc;
    EXPECT_EQ(s.mlmtime, c.mlmAfter) << c.desc;
    EXPECT_EQ(s.mcdtime, c.mcdAfter) << c.desc;
    EXPECT_EQ(s.mwtime, c.mwAfter) << c.desc;
  }
}

TEST_F(Photometry, FactorsAreSinglePrecision) {
  DriverContext ctx = Context(kHalvexSerial);
  ctx.Settings.kmlm = 0.1f;
  ResultRecord rec = Record(1, 0, 100);
  ComputePhotometry(ctx, kHalvexSerial, 1, RecordSpectrum(rec), rec);
  EXPECT_DOUBLE_EQ(rec[rr::kFlux], SumV() * static_cast<double>(0.1f));
}

TEST_F(Photometry, InfraredOnlyByBuild) {
  // energy only above 780 nm: no flux or intensity; radiant power from the infrared values where the build
  // adds them
  for (const DriverProfile* p : {&kHalvexSerial, &kLedtormix, &kLedquarnel}) {
    DriverContext ctx = Context(*p);
    ResultRecord rec = Record(0, 1, 100);
    ComputePhotometry(ctx, *p, 1, RecordSpectrum(rec), rec);
    EXPECT_EQ(rec[rr::kFlux], 0) << p->build;
    EXPECT_EQ(rec[rr::kIntensity], 0) << p->build;
    EXPECT_NEAR(rec[rr::kPower], p->powerIncludesInfrared ? 200 * 5000.0 : 0.0, 1e-6) << p->build;
  }
}

TEST_F(Photometry, LedquarnelIntensityPerChannel) {
  struct Case {
    const char* desc;
    int channel;
    int slot;  // -1: the general kmcd
  } cases[] = {
      {"0x12: kmcd12", 0x12, DriverSettings::ChannelSlot(1, 2)},
      {"0x22: kmcd22", 0x22, DriverSettings::ChannelSlot(2, 2)},
      {"1, the main program's code: kmcd21", 1, DriverSettings::ChannelSlot(2, 1)},
      {"0x10: low bits 0 count as 1, kmcd11", 0x10, DriverSettings::ChannelSlot(1, 1)},
      {"0x14: kmcd14", 0x14, DriverSettings::ChannelSlot(1, 4)},
      {"0x34: any other set is set 2, kmcd24", 0x34, DriverSettings::ChannelSlot(2, 4)},
      {"0x15: low bits 5, the general kmcd", 0x15, -1},
      {"0x0F: low bits 15, the general kmcd", 0x0F, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChannelIntensitySlot(c.channel), c.slot) << c.desc;
    DriverContext ctx = Context(kLedquarnel);
    DriverSettings& s = ctx.Settings;
    s.kmcd = 0.5f;
    s.mcdtime = 100;
    for (int i = 0; i < 8; ++i) {
      s.kmcdChannel[static_cast<std::size_t>(i)] = static_cast<float>(i + 2);
      s.mcdtimeChannel[static_cast<std::size_t>(i)] = 0;
    }
    ResultRecord rec = Record(1, 1, 50);
    ComputePhotometry(ctx, kLedquarnel, c.channel, RecordSpectrum(rec), rec);
    const double sv = SumV();
    if (c.slot < 0) {
      EXPECT_NEAR(rec[rr::kIntensity], sv * 5000 * 0.5 * 100 / 50, 1e-6) << c.desc;
      for (int t : s.mcdtimeChannel) EXPECT_EQ(t, 0) << c.desc;
    } else {
      // time 0 of the channel: the measurement's time, kept in the settings
      EXPECT_NEAR(rec[rr::kIntensity], sv * 5000 * (c.slot + 2), 1e-6) << c.desc;
      EXPECT_EQ(s.mcdtimeChannel[static_cast<std::size_t>(c.slot)], 50) << c.desc;
    }
    // the other builds ignore the channel code
    DriverContext other = Context(kLedtormix);
    other.Settings.kmcd = 0.5f;
    other.Settings.mcdtime = 100;
    ResultRecord r2 = Record(1, 1, 50);
    ComputePhotometry(other, kLedtormix, c.channel, RecordSpectrum(r2), r2);
    EXPECT_NEAR(r2[rr::kIntensity], sv * 5000 * 0.5 * 100 / 50, 1e-6) << c.desc;
  }
}

TEST_F(Photometry, FieldsLeftAlone) {
  // while a Verify export runs, and in the USB-library build
  DriverContext verifying = Context(kHalvexSerial);
  verifying.VerifyFlag = 1;
  ResultRecord rec = Record(1, 1, 100);
  ComputePhotometry(verifying, kHalvexSerial, 1, RecordSpectrum(rec), rec);
  EXPECT_EQ(rec[rr::kFlux], -7);
  EXPECT_EQ(rec[rr::kIntensity], -7);
  EXPECT_EQ(rec[rr::kPower], -7);
  EXPECT_EQ(verifying.Settings.mlmtime, 0);

  DriverContext usb = Context(kHalvexSerial);
  ComputePhotometry(usb, kHalvexUsb, 1, RecordSpectrum(rec), rec);
  EXPECT_EQ(rec[rr::kFlux], -7);
  EXPECT_EQ(rec[rr::kPower], -7);
}

TEST_F(Photometry, NoIntegrationTimeGivesZeroNotInfinity) {
  for (double t : {0.0, -5.0, static_cast<double>(NAN)}) {
    DriverContext ctx = Context(kLedtormix);
    ResultRecord rec = Record(1, 1, t);
    ComputePhotometry(ctx, kLedtormix, 1, RecordSpectrum(rec), rec);
    EXPECT_EQ(rec[rr::kFlux], 0) << t;
    EXPECT_EQ(rec[rr::kIntensity], 0) << t;
    EXPECT_EQ(rec[rr::kPower], 0) << t;
    EXPECT_EQ(ctx.Settings.mlmtime, 0) << t;  // no time was replaced
  }
}

}  // namespace
}  // namespace kqb
