// The colour stages behind the first stage, as CalcColor and CalcColorUsb run them, across the four builds.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "drivers/common/cie_tables.h"
#include "drivers/common/colorimetry.h"
#include "drivers/common/spectrum.h"

namespace kqb {
namespace {

double Planck(double nm, double T) {
  return 3.74177e20 / (std::pow(nm, 5) * (std::pow(2.7182, 1.4388e7 / (nm * T)) - 1));
}
double Gauss(double nm, double peak, double fwhm) {
  const double sd = fwhm / 2.3548;
  return std::exp(-0.5 * (nm - peak) * (nm - peak) / (sd * sd));
}
double PhosphorWhite(double nm) { return Gauss(nm, 450, 20) + 0.9 * Gauss(nm, 560, 110) + 0.2 * Gauss(nm, 900, 60); }

SensitiveData FallingDevice() {
  SensitiveData d;
  d.coeffs = {1100, -0.4, 0, 0, 0, 0};
  d.saturationCount = 36660;
  return d;
}

// A first stage as it would hand over a scene: L, V and G filled from the spectral power distribution.
std::unique_ptr<SpectrumStage> StageOf(const std::function<double(double)>& spd) {
  auto st = std::make_unique<SpectrumStage>();
  st->device = FallingDevice();
  for (int j = 0; j < kSmoothedCount; ++j) st->L[static_cast<std::size_t>(j)] = spd(st->Lambda(j + 2));
  for (int r = 0; r < kPixelCount; ++r) st->V[static_cast<std::size_t>(r)] = spd(st->Lambda(r));
  for (int nm = kOneNmFirst; nm <= kOneNmLast; ++nm) st->G[static_cast<std::size_t>(nm)] = spd(nm + 0.5);
  return st;
}

class ColourStagesByBuild : public ::testing::TestWithParam<const DriverProfile*> {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kqb_builds_" + std::to_string(::getpid()) + "_" + std::string(GetParam()->stem) +
            std::to_string(static_cast<int>(GetParam()->firstStage)));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_P(ColourStagesByBuild, DifferencesOfTheBuilds) {
  const DriverProfile& p = *GetParam();
  DriverContext ctx(p.firstStage == FirstStageKind::Usb ? kHalvexSerial : p);
  ctx.DriverDir = ctx.ExeDir = dir_;
  DriverSettings& s = ctx.Settings;
  s.SetType = 1;
  s.band = {1, 0.002, 1, 0.002, 1, 0.002, 1, 0.001, 1, 0.001, 1, 0.001};
  s.kmcd = 1;
  s.mcdtime = 100;
  s.kmcdChannel[static_cast<std::size_t>(DriverSettings::ChannelSlot(1, 2))] = 3;
  ctx.XOffset = 0.003;

  auto stage = StageOf(PhosphorWhite);
  const Tristimulus t = p.firstStage == FirstStageKind::Usb ? TristimulusSumsUsb(stage->V, stage->device)
                                                            : TristimulusSums(stage->L, stage->device);
  const double x0 = t.X / t.Sum(), y0 = t.Y / t.Sum();

  ResultRecord rec;
  rec[rr::kInteTime] = 100;
  for (int i = 716; i <= 733; ++i) rec[i] = -1;  // sentinels
  RunColourStages(ctx, p, rec, *stage, 1, 0x12);

  EXPECT_NEAR(stage->tristimulusSum, t.Sum(), 1e-9 * t.Sum());

  // corrections of pass 1: additions always, the band correction where the build has one
  const double x = x0 + 0.003 + (p.bandCorrection ? 0.002 : 0.0);
  const double y = y0 + (p.bandCorrection ? 0.001 : 0.0);
  EXPECT_NEAR(rec[rr::kX], x, 1e-12);
  EXPECT_NEAR(rec[rr::kY], y, 1e-12);

  // colour temperature: McCamy, or the isotherm interpolation
  const Uv uv = UvFromXy(x, y);
  EXPECT_DOUBLE_EQ(rec[rr::kCct], p.cct == CctMethod::McCamy ? McCamyCct(x, y) : IsothermTest(uv.u, uv.v).cct);
  EXPECT_GT(rec[rr::kCct], 4000);
  EXPECT_LT(rec[rr::kCct], 9000);

  // colour rendering: Ra everywhere; R1 to R15 only where the build writes them
  EXPECT_GT(rec[rr::kRa], 40);
  EXPECT_LT(rec[rr::kRa], 100);
  for (int i = 1; i <= 15; ++i) {
    if (p.writesSpecialIndices) {
      EXPECT_NE(rec.R(i), -1) << "R" << i;
    } else {
      EXPECT_EQ(rec.R(i), -1) << "R" << i;
    }
  }

  // photometry: none in the USB-library build; infrared in the power sum; intensity per channel
  const double sv = LuminousSum(StageSpectrum(*stage));
  if (!p.photometry) {
    EXPECT_EQ(rec[rr::kFlux], -1);
    EXPECT_EQ(rec[rr::kIntensity], -1);
    EXPECT_EQ(rec[rr::kPower], -1);
  } else {
    EXPECT_NEAR(rec[rr::kFlux], sv, 1e-9 * sv);
    EXPECT_NEAR(rec[rr::kIntensity], sv * 5000 * (p.perChannelIntensity ? 3 : 1), 1e-6 * sv);
    const double sp = sv + (p.powerIncludesInfrared ? InfraredSum(StageSpectrum(*stage)) : 0.0);
    EXPECT_NEAR(rec[rr::kPower], sp * 5000, 1e-6 * sp);
    if (p.powerIncludesInfrared) {
      EXPECT_GT(InfraredSum(StageSpectrum(*stage)), 1.0);
    }
  }
  for (int i = 0; i < rr::kCount; ++i) ASSERT_TRUE(std::isfinite(rec[i])) << "field " << i;
}

TEST_P(ColourStagesByBuild, PassTwoHasNoCorrections) {
  const DriverProfile& p = *GetParam();
  DriverContext ctx(p.firstStage == FirstStageKind::Usb ? kHalvexSerial : p);
  ctx.DriverDir = ctx.ExeDir = dir_;
  ctx.Settings.band = {1, 0.002, 1, 0.002, 1, 0.002, 1, 0.001, 1, 0.001, 1, 0.001};
  ctx.XOffset = 0.003;
  auto stage = StageOf(PhosphorWhite);
  ResultRecord p1, p2;
  p1[rr::kInteTime] = p2[rr::kInteTime] = 100;
  RunColourStages(ctx, p, p1, *stage, 1, 1);
  RunColourStages(ctx, p, p2, *stage, 2, 1);
  EXPECT_GT(p1[rr::kX] - p2[rr::kX], 0.0029);
  // the test white of pass 1 carries the corrections, so its Ra differs from pass 2's
  EXPECT_NE(p1[rr::kRa], p2[rr::kRa]);
}

TEST_P(ColourStagesByBuild, PixelsThatAreNotNumbersNeverReachTheRecord) {
  const DriverProfile& p = *GetParam();
  DriverContext ctx(p.firstStage == FirstStageKind::Usb ? kHalvexSerial : p);
  ctx.DriverDir = ctx.ExeDir = dir_;
  auto stage = StageOf(PhosphorWhite);
  stage->L[1000] = NAN;
  stage->V[1000] = NAN;
  ResultRecord rec;
  rec[rr::kInteTime] = 100;
  RunColourStages(ctx, p, rec, *stage, 1, 1);
  for (int i = 0; i < rr::kCount; ++i) ASSERT_TRUE(std::isfinite(rec[i])) << "field " << i;
  EXPECT_EQ(rec[rr::kCct], 0);
  EXPECT_EQ(rec[rr::kRa], 0);
}

INSTANTIATE_TEST_SUITE_P(Builds, ColourStagesByBuild,
                         ::testing::Values(&kHalvexSerial, &kHalvexUsb, &kLedtormix, &kLedquarnel),
                         [](const auto& info) {
                           std::string n = info.param->build;
                           for (char& c : n)
                             if (c == ' ') c = '_';
                           return n;
                         });

// --- the whole serial computation on a frame --------------------------------------------------------------

class SerialComputation : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kqb_serial_colour_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "Sensitive.txt") << "1100\r\n-0.4\r\n0\r\n0\r\n0\r\n0\r\n1\r\n36660\r\n";
    std::ofstream scalib(dir_ / "Scalib_CIE.txt");
    for (int i = 0; i < 2048; ++i) scalib << " 1.00000\r\n";
    ctx_.DriverDir = ctx_.ExeDir = dir_;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Serial frame: dark level minus the signal, the integration time in value 2046; band-limited to 280..1000 nm
  // so that the dark pixels 12 to 29 (about 1090 nm) see no light.
  ResultRecord Measure(const std::function<double(double)>& spd, int pass) {
    const SensitiveData d = FallingDevice();
    double peak = 0;
    for (int r = 0; r < 2042; ++r) peak = std::max(peak, spd(d.Lambda(r)));
    for (int r = 0; r < kPixelCount; ++r) {
      const double nm = d.Lambda(r);
      const double s = nm >= 280 && nm <= 1000 && peak > 0 ? 20000 * spd(nm) / peak : 0.0;
      ctx_.RawSpectrum[static_cast<std::size_t>(r)] = 32000 - s;
    }
    ctx_.RawSpectrum[2046] = 100;
    ResultRecord rec;
    CalcColor(ctx_, kHalvexSerial, 1, rec, pass, 1);
    return rec;
  }

  std::filesystem::path dir_;
  DriverContext ctx_{kHalvexSerial};
};

TEST_F(SerialComputation, Planckian2856) {
  const ResultRecord rec = Measure([](double nm) { return Planck(nm, 2856); }, 2);
  EXPECT_NEAR(rec[rr::kX], 0.4476, 0.002);
  EXPECT_NEAR(rec[rr::kY], 0.4074, 0.002);
  EXPECT_NEAR(rec[rr::kCct], 2856, 25);
  EXPECT_GT(rec[rr::kRa], 99);
  for (int i = 1; i <= 15; ++i) EXPECT_GT(rec.R(i), 98) << "R" << i;
  EXPECT_NEAR(rec[rr::kDominant], 583, 2);
  EXPECT_GT(rec[rr::kFlux], 0);
}

TEST_F(SerialComputation, MonochromeLinesAndPurple) {
  struct Case {
    const char* desc;
    std::function<double(double)> spd;
    double lo, hi;  // dominant wavelength
    double minPurity;
  } cases[] = {
      {"450 nm LED", [](double nm) { return Gauss(nm, 450, 20); }, 449, 456, 0.9},
      {"525 nm LED", [](double nm) { return Gauss(nm, 525, 30); }, 520, 535, 0.6},
      {"625 nm LED", [](double nm) { return Gauss(nm, 625, 18); }, 617, 627, 0.9},
      {"400 + 700 nm purple", [](double nm) { return Gauss(nm, 400, 4) + 0.8 * Gauss(nm, 700, 4); }, -700, -555, 0.8},
  };
  for (const auto& c : cases) {
    const ResultRecord rec = Measure(c.spd, 2);
    EXPECT_GT(rec[rr::kDominant], c.lo) << c.desc;
    EXPECT_LT(rec[rr::kDominant], c.hi) << c.desc;
    EXPECT_GT(rec[rr::kPurity], c.minPurity) << c.desc;
    EXPECT_LE(rec[rr::kPurity], 1.05) << c.desc;
    for (int i = 0; i < rr::kCount; ++i) ASSERT_TRUE(std::isfinite(rec[i])) << c.desc << " field " << i;
  }
}

TEST_F(SerialComputation, DarkFrameAfterALitOneCarriesNoneOfItsChromaticity) {
  const ResultRecord lit = Measure([](double nm) { return Planck(nm, 2856); }, 2);
  ASSERT_GT(lit[rr::kX], 0.4);
  const ResultRecord dark = Measure([](double) { return 0.0; }, 2);
  EXPECT_EQ(dark[rr::kX], 0);
  EXPECT_EQ(dark[rr::kY], 0);
  EXPECT_EQ(dark[rr::kU], 0);
  EXPECT_EQ(dark[rr::kV], 0);
  EXPECT_EQ(dark[rr::kDominant], 0);
  EXPECT_EQ(dark[rr::kCct], 0);
  EXPECT_EQ(dark[rr::kRa], 0);
  EXPECT_EQ(dark[rr::kFlux], 0);
}

}  // namespace
}  // namespace kqb
