#include "drivers/common/colorimetry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "drivers/common/cie_tables.h"
#include "drivers/curvix/curvix.h"
#include "platform/ini.h"
#include "platform/numbers.h"

namespace {
ino_t InodeOf(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}
}  // namespace

namespace kqb {
namespace {

constexpr double kThird = 1.0 / 3.0;

// Planckian radiator as the drivers compute it (base 2.7182).
double Planck(double nm, double T) {
  return 3.74177e20 / (std::pow(nm, 5) * (std::pow(2.7182, 1.4388e7 / (nm * T)) - 1));
}

// 0.4 nm per pixel, falling: lambda(2) = 1099.2, lambda(2040) = 284.0.
SensitiveData FallingDevice() {
  SensitiveData d;
  d.coeffs = {1100, -0.4, 0, 0, 0, 0};
  return d;
}

// Smoothed pixel values L[j] (pixel j + 2) of a spectral power distribution.
template <class F>
std::vector<double> PixelValues(const SensitiveData& d, F spd) {
  std::vector<double> L(2038);
  for (int j = 0; j < 2038; ++j) L[static_cast<std::size_t>(j)] = spd(d.Lambda(j + 2));
  return L;
}

Tristimulus OfLines(std::initializer_list<std::pair<int, double>> lines) {
  Tristimulus t;
  for (auto [nm, w] : lines) {
    const cie::CmfRow& r = cie::Cmf1931(nm);
    t.X += w * r.x;
    t.Y += w * r.y;
    t.Z += w * r.z;
  }
  return t;
}

// --- pure maths -----------------------------------------------------------------------------------------

TEST(Colorimetry, McCamy) {
  struct Case {
    const char* desc;
    double x, y, cct, tol;
  } cases[] = {
      {"equal energy", kThird, kThird, 5458.95, 0.5},
      {"illuminant A", 0.44757, 0.40745, 2857.3, 1.0},
      {"D65", 0.31271, 0.32902, 6504.0, 5.0},
      {"pole of the formula gives 0, not infinity", 0.4, 0.1858, 0.0, 0.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(McCamyCct(c.x, c.y), c.cct, c.tol) << c.desc;
}

TEST(Colorimetry, UvFromXy) {
  const Uv e = UvFromXy(kThird, kThird);
  EXPECT_NEAR(e.u, 4.0 / 19, 1e-12);
  EXPECT_NEAR(e.v, 6.0 / 19, 1e-12);
  const Uv bad = UvFromXy(1.5, 0);  // denominator 0
  EXPECT_EQ(bad.u, 0);
  EXPECT_EQ(bad.v, 0);
}

TEST(Colorimetry, IsothermTableKeepsItsStoredRows) {
  EXPECT_DOUBLE_EQ(kIsotherms[17].uP, 0.2045);
  EXPECT_DOUBLE_EQ(kIsotherms[17].vP, 0.3158);
  EXPECT_DOUBLE_EQ(kIsotherms[38].vP, 0.3548);
  EXPECT_DOUBLE_EQ(kIsotherms[65].uP, 0.3507);
  EXPECT_DOUBLE_EQ(kIsotherms[49].uQ, 0.3001);
  EXPECT_DOUBLE_EQ(kIsotherms[0].uP, 0.1801);
  EXPECT_DOUBLE_EQ(kIsotherms[66].vQ, 0.3519);
}

TEST(Colorimetry, IsothermTest) {
  // equal-energy point: between rows 18 and 19
  const IsothermResult e = IsothermTest(4.0 / 19, 6.0 / 19);
  EXPECT_TRUE(e.inRange);
  EXPECT_EQ(e.j, 18);
  EXPECT_EQ(e.k, 19);
  EXPECT_NEAR(e.cct, 5449.3, 1.0);
  // Planckian locus at 2856 K
  const IsothermResult a = IsothermTest(0.25597, 0.34954);
  EXPECT_TRUE(a.inRange);
  EXPECT_NEAR(a.cct, 2856, 15);
  // bluer than row 0's line and redder than row 66's: out of range, temperature 0
  for (Uv p : {Uv{0.17, 0.26}, Uv{0.40, 0.36}}) {
    const IsothermResult o = IsothermTest(p.u, p.v);
    EXPECT_FALSE(o.inRange) << p.u;
    EXPECT_EQ(o.cct, 0) << p.u;
  }
  // on row 0's line itself: infinite temperature never becomes a value
  const IsothermResult r0 = IsothermTest(kIsotherms[0].uP, kIsotherms[0].vP);
  EXPECT_TRUE(std::isfinite(r0.cct));
}

TEST(Colorimetry, DominantWavelengthOfSpectralColours) {
  for (int nm : {400, 450, 480, 520, 560, 600, 650}) {
    const cie::Chromaticity c = cie::SpectralChromaticity1931(nm);
    const DominantResult d = DominantWavelength(c.x, c.y);
    EXPECT_NEAR(d.wavelength, nm, 1e-9) << nm;
    EXPECT_NEAR(d.purity, 1.0, 1e-9) << nm;
  }
  // halfway between the equal-energy point and the 450 nm line: same wavelength, purity one half
  const cie::Chromaticity c = cie::SpectralChromaticity1931(450);
  const DominantResult h = DominantWavelength((c.x + kThird) / 2, (c.y + kThird) / 2);
  EXPECT_NEAR(h.wavelength, 450, 1e-9);
  EXPECT_NEAR(h.purity, 0.5, 1e-9);
}

TEST(Colorimetry, ComplementaryWavelengths) {
  struct Case {
    const char* desc;
    Tristimulus t;
    double lo, hi;
  } cases[] = {
      // x < 1/3, slope at or above the 380 nm slope: purple, found on the 555..700 side
      {"400 + 700 nm, bluish purple", OfLines({{400, 1.0}, {700, 1.0}}), -700, -555},
      // x >= 1/3, slope at or below the 700 nm slope: purple, found on the 380..555 side
      {"420 + 700 nm, reddish purple", OfLines({{420, 0.05}, {700, 1.0}}), -555, -380},
  };
  for (const auto& c : cases) {
    const double x = c.t.X / c.t.Sum(), y = c.t.Y / c.t.Sum();
    const DominantResult d = DominantWavelength(x, y);
    EXPECT_GT(d.wavelength, c.lo) << c.desc;
    EXPECT_LT(d.wavelength, c.hi) << c.desc;
    // purity against the purple line: a mixture of two locus ends lies (nearly) on it
    EXPECT_GT(d.purity, 0.9) << c.desc;
    EXPECT_LT(d.purity, 1.05) << c.desc;
    EXPECT_NEAR(d.xd * 0.464397 - 0.0758924759, 1.0 / 3 + (d.xd - 1.0 / 3) * ((y - kThird) / (x - kThird)), 1e-9)
        << c.desc;
  }
}

TEST(Colorimetry, DominantWavelengthOnTheVerticalThroughTheWhitePoint) {
  // x exactly 1/3: the slope is taken as +-1e6; nothing divides by zero
  const DominantResult up = DominantWavelength(kThird, 0.5);
  EXPECT_GT(up.wavelength, 554);
  EXPECT_LT(up.wavelength, 556);
  EXPECT_TRUE(std::isfinite(up.purity));
  const DominantResult white = DominantWavelength(kThird, kThird);
  EXPECT_TRUE(std::isfinite(white.wavelength));
  EXPECT_EQ(white.purity, 0);
}

TEST(Colorimetry, FindDominantWaveTakesTheSegmentEndingAfterAnExactSlope) {
  const cie::Chromaticity c = cie::SpectralChromaticity1931(500);
  const double s = (c.y - kThird) / (c.x - kThird);
  const LocusMeet m = FindDominantWave(380, 555, s);
  EXPECT_NEAR(m.wavelength, 500, 1e-9);  // segment 500..501, at its start
  EXPECT_NEAR(m.xd, c.x, 1e-12);
  EXPECT_NEAR(m.yd, c.y, 1e-12);
}

TEST(Colorimetry, CctBands) {
  EXPECT_EQ(CctBand(2000), 1);
  EXPECT_EQ(CctBand(6000), 1);
  EXPECT_EQ(CctBand(6000.01), 2);
  EXPECT_EQ(CctBand(8999.99), 2);
  EXPECT_EQ(CctBand(9000), 3);
  EXPECT_EQ(CctBand(20000), 3);
}

TEST(Colorimetry, TristimulusOfPlanckian2856) {
  const SensitiveData d = FallingDevice();
  const std::vector<double> L = PixelValues(d, [](double nm) { return Planck(nm, 2856); });
  const Tristimulus t = TristimulusSums(L, d);
  EXPECT_NEAR(t.X / t.Sum(), 0.4476, 0.002);
  EXPECT_NEAR(t.Y / t.Sum(), 0.4074, 0.002);

  std::vector<double> v(2048);
  for (int r = 0; r < 2048; ++r) v[static_cast<std::size_t>(r)] = Planck(d.Lambda(r), 2856);
  const Tristimulus u = TristimulusSumsUsb(v, d);
  EXPECT_NEAR(u.X / u.Sum(), 0.4476, 0.002);
  EXPECT_NEAR(u.Y / u.Sum(), 0.4074, 0.002);
}

TEST(Colorimetry, TristimulusWeightsEachPixelWithTheNextInterval) {
  // one pixel lit: its value lands in the row of round(lambda(r + 2)) weighted by lambda(r + 1) - lambda(r + 2)
  const SensitiveData d = FallingDevice();
  std::vector<double> L(2038, 0.0);
  const int r = 1000;  // lambda(1002) = 699.2 -> row 699, interval 0.4
  L[static_cast<std::size_t>(r - 2)] = 10;
  const Tristimulus t = TristimulusSums(L, d);
  EXPECT_NEAR(t.X, cie::Cmf1931(699).x * 10 * 0.4, 1e-12);
  EXPECT_NEAR(t.Z, cie::Cmf1931(699).z * 10 * 0.4, 1e-12);
  // a rising polynomial must not read outside the table
  SensitiveData rising;
  rising.coeffs = {100, 0.4, 0, 0, 0, 0};
  std::vector<double> ones(2038, 1.0);
  const Tristimulus w = TristimulusSums(ones, rising);
  EXPECT_TRUE(std::isfinite(w.Sum()));
}

// --- the stage on a driver context -----------------------------------------------------------------------

class ChromaticityStage : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kqb_colorimetry_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ctx_.DriverDir = dir_;
    ctx_.ExeDir = dir_;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static Tristimulus OfXy(double x, double y) { return {x * 100, y * 100, (1 - x - y) * 100}; }

  ResultRecord Run(const DriverProfile& p, double x, double y, int pass, ChromaticityResult* out = nullptr) {
    ResultRecord rec;
    const ChromaticityResult r = ComputeChromaticity(ctx_, p, OfXy(x, y), pass, &curvix, rec);
    if (out) *out = r;
    return rec;
  }

  void SetFitPoints(std::vector<double> xf, std::vector<double> xs, std::vector<double> yf, std::vector<double> ys) {
    DriverSettings& s = ctx_.Settings;
    for (std::size_t i = 0; i < xf.size(); ++i) s.xFct[i] = xf[i];
    for (std::size_t i = 0; i < xs.size(); ++i) s.xStd[i] = xs[i];
    for (std::size_t i = 0; i < yf.size(); ++i) s.yFct[i] = yf[i];
    for (std::size_t i = 0; i < ys.size(); ++i) s.yStd[i] = ys[i];
    s.fitCount = static_cast<int>(ys.size());
  }

  std::vector<double> PolyXy(const char* key) {
    IniFile ini(ctx_.SettingsPath());
    std::vector<double> v;
    std::string text = ini.ReadString("PolyXy", key, "");
    std::size_t pos = 0;
    while (pos < text.size()) {
      const std::size_t comma = text.find(',', pos);
      if (comma == std::string::npos) break;
      v.push_back(ParseFloat(text.substr(pos, comma - pos)).value_or(-999));
      pos = comma + 1;
    }
    return v;
  }

  std::filesystem::path dir_;
  DriverContext ctx_{kHalvexSerial};
};

TEST_F(ChromaticityStage, WritesFieldsTwoToEight) {
  ChromaticityResult r;
  const ResultRecord rec = Run(kHalvexSerial, 0.4476, 0.4074, 2, &r);
  EXPECT_TRUE(r.computed);
  EXPECT_TRUE(r.inRange);
  EXPECT_NEAR(rec[rr::kX], 0.4476, 1e-12);
  EXPECT_NEAR(rec[rr::kY], 0.4074, 1e-12);
  EXPECT_NEAR(rec[rr::kU], 0.2560, 1e-3);
  EXPECT_NEAR(rec[rr::kV], 0.3495, 1e-3);
  EXPECT_NEAR(rec[rr::kDominant], 583, 2);
  EXPECT_GT(rec[rr::kPurity], 0.3);
  EXPECT_NEAR(rec[rr::kCct], McCamyCct(0.4476, 0.4074), 1e-9);
  EXPECT_DOUBLE_EQ(ctx_.LastX, 0.4476);
  EXPECT_DOUBLE_EQ(ctx_.LastV, rec[rr::kV]);
}

TEST_F(ChromaticityStage, NoLightGivesNoChromaticityNotTheLastOne) {
  Run(kHalvexSerial, 0.31, 0.32, 2);
  ResultRecord rec;
  rec[rr::kDominant] = rec[rr::kPurity] = rec[rr::kCct] = 7;
  for (Tristimulus t : {Tristimulus{0.004, 0.004, 0.001}, Tristimulus{NAN, 1, 1}}) {
    rec[rr::kX] = rec[rr::kY] = rec[rr::kU] = rec[rr::kV] = 7;
    const ChromaticityResult r = ComputeChromaticity(ctx_, kHalvexSerial, t, 1, &curvix, rec);
    EXPECT_FALSE(r.computed);
    EXPECT_EQ(rec[rr::kX], 0);
    EXPECT_EQ(rec[rr::kY], 0);
    EXPECT_EQ(rec[rr::kU], 0);
    EXPECT_EQ(rec[rr::kV], 0);
    EXPECT_EQ(rec[rr::kDominant], 0);
    EXPECT_EQ(rec[rr::kPurity], 0);
    EXPECT_EQ(rec[rr::kCct], 0);
  }
}

TEST_F(ChromaticityStage, AdditionsOnlyInPassOne) {
  ctx_.XOffset = 0.01;
  ctx_.YOffset = -0.02;
  const ResultRecord p1 = Run(kHalvexSerial, 0.40, 0.40, 1);
  const ResultRecord p2 = Run(kHalvexSerial, 0.40, 0.40, 2);
  EXPECT_NEAR(p1[rr::kX], 0.41, 1e-12);
  EXPECT_NEAR(p1[rr::kY], 0.38, 1e-12);
  EXPECT_NEAR(p2[rr::kX], 0.40, 1e-12);
  EXPECT_NEAR(p1[rr::kU], UvFromXy(0.41, 0.38).u, 1e-12);
}

TEST_F(ChromaticityStage, BandCorrectionPerBand) {
  // distinct offsets per band; slopes 1
  DriverSettings& s = ctx_.Settings;
  s.SetType = 1;
  s.band = {1, 0.001, 1, 0.002, 1, 0.003, 1, -0.001, 1, -0.002, 1, -0.003};
  struct Case {
    const char* desc;
    double x, y;
    int band;
  } cases[] = {
      {"2856 K", 0.4476, 0.4074, 1},
      {"about 7000 K", 0.3064, 0.3166, 2},
      {"about 10000 K", 0.2807, 0.2884, 3},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(CctBand(McCamyCct(c.x, c.y)), c.band) << c.desc;
    const ResultRecord plain = Run(kHalvexSerial, c.x, c.y, 2);
    const ResultRecord rec = Run(kHalvexSerial, c.x, c.y, 1);
    EXPECT_NEAR(rec[rr::kX], c.x + 0.001 * c.band, 1e-12) << c.desc;
    EXPECT_NEAR(rec[rr::kY], c.y - 0.001 * c.band, 1e-12) << c.desc;
    // u, v and CCT follow the corrected point; the dominant wavelength and purity do not
    EXPECT_NEAR(rec[rr::kU], UvFromXy(rec[rr::kX], rec[rr::kY]).u, 1e-12) << c.desc;
    EXPECT_NEAR(rec[rr::kCct], McCamyCct(rec[rr::kX], rec[rr::kY]), 1e-9) << c.desc;
    EXPECT_NE(rec[rr::kCct], plain[rr::kCct]) << c.desc;
    EXPECT_DOUBLE_EQ(rec[rr::kDominant], plain[rr::kDominant]) << c.desc;
    EXPECT_DOUBLE_EQ(rec[rr::kPurity], plain[rr::kPurity]) << c.desc;
  }
}

TEST_F(ChromaticityStage, BandCorrectionAfterAdditionsAndEitherRangeTestCounts) {
  DriverSettings& s = ctx_.Settings;
  s.SetType = 1;
  s.band = {2, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};  // band 1: x doubled
  ctx_.XOffset = 0.01;
  ChromaticityResult r;
  const ResultRecord rec = Run(kHalvexSerial, 0.40, 0.40, 1, &r);
  EXPECT_NEAR(rec[rr::kX], 2 * 0.41, 1e-12);
  // the doubled x lies far beyond the reddest isotherm: colour rendering will not run
  EXPECT_FALSE(r.inRange);
  EXPECT_TRUE(r.computed);
  EXPECT_TRUE(std::isfinite(rec[rr::kCct]));
}

TEST_F(ChromaticityStage, FittedCorrectionWritesPolyXy) {
  ctx_.Settings.SetType = 2;
  ctx_.XOffset = 0.001;
  SetFitPoints({0.30, 0.40, 0.50}, {0.31, 0.41, 0.51}, {0.30, 0.40, 0.50}, {0.29, 0.39, 0.49});
  const ResultRecord rec = Run(kHalvexSerial, 0.45, 0.41, 1);
  EXPECT_NEAR(rec[rr::kX], 0.45 + 0.01 + 0.001, 1e-9);  // fit, then the addition
  EXPECT_NEAR(rec[rr::kY], 0.41 - 0.01, 1e-9);
  const std::vector<double> px = PolyXy("x"), py = PolyXy("y");
  ASSERT_EQ(px.size(), 6u);
  ASSERT_EQ(py.size(), 6u);
  EXPECT_NEAR(px[0], 0.01, 1e-9);
  EXPECT_NEAR(px[1], 1, 1e-9);
  EXPECT_NEAR(px[2], 0, 1e-9);
  EXPECT_EQ(px[3], 0);
  EXPECT_EQ(px[5], 0);
  EXPECT_NEAR(py[0], -0.01, 1e-9);
  const std::string text = IniFile(ctx_.SettingsPath()).ReadString("PolyXy", "x", "");
  EXPECT_EQ(text.substr(text.size() - 6), "0,0,0,");

  // The next LEDs find the same coefficients in the file (read back with the settings): the file is not
  // replaced again. A changed fit point writes the new coefficients.
  auto inode = [&] { return std::filesystem::exists(ctx_.SettingsPath()) ? InodeOf(ctx_.SettingsPath()) : 0; };
  const auto written = inode();
  ctx_.LoadDriverIni();
  EXPECT_EQ(ctx_.Settings.polyX, text);
  ctx_.Settings.SetType = 2;  // the file has no SetType key
  SetFitPoints({0.30, 0.40, 0.50}, {0.31, 0.41, 0.51}, {0.30, 0.40, 0.50}, {0.29, 0.39, 0.49});
  const ResultRecord again = Run(kHalvexSerial, 0.45, 0.41, 1);
  EXPECT_EQ(again[rr::kX], rec[rr::kX]);
  EXPECT_EQ(inode(), written) << "an unchanged [PolyXy] was written again";
  SetFitPoints({0.30, 0.40, 0.50}, {0.32, 0.42, 0.52}, {0.30, 0.40, 0.50}, {0.29, 0.39, 0.49});
  Run(kHalvexSerial, 0.45, 0.41, 1);
  EXPECT_NE(inode(), written);
  EXPECT_NEAR(PolyXy("x")[0], 0.02, 1e-9);
}

TEST_F(ChromaticityStage, FittedCorrectionGuards) {
  ctx_.Settings.SetType = 2;
  struct Case {
    const char* desc;
    std::vector<double> xf, xs, yf, ys;
    int pass;
  } cases[] = {
      {"no fit points (an empty settings file)", {}, {}, {}, {}, 1},
      {"two points", {0.3, 0.4}, {0.31, 0.41}, {0.3, 0.4}, {0.31, 0.41}, 1},
      {"all x equal: singular", {0.3, 0.3, 0.3}, {0.31, 0.32, 0.33}, {0.3, 0.4, 0.5}, {0.3, 0.4, 0.5}, 1},
      {"pass 2 never fits", {0.30, 0.40, 0.50}, {0.31, 0.41, 0.51}, {0.30, 0.40, 0.50}, {0.29, 0.39, 0.49}, 2},
  };
  for (const auto& c : cases) {
    ctx_.Settings.xFct.fill(0);
    ctx_.Settings.xStd.fill(0);
    ctx_.Settings.yFct.fill(0);
    ctx_.Settings.yStd.fill(0);
    SetFitPoints(c.xf, c.xs, c.yf, c.ys);
    const ResultRecord rec = Run(kHalvexSerial, 0.45, 0.41, c.pass);
    EXPECT_DOUBLE_EQ(rec[rr::kX], 0.45) << c.desc;
    EXPECT_DOUBLE_EQ(rec[rr::kY], 0.41) << c.desc;
    for (int f = rr::kX; f <= rr::kCct; ++f) EXPECT_TRUE(std::isfinite(rec[f])) << c.desc << " field " << f;
    EXPECT_FALSE(std::filesystem::exists(ctx_.SettingsPath())) << c.desc;
  }
}

TEST_F(ChromaticityStage, FittedCorrectionUnwritableSettingsFileKeepsTheSums) {
  ctx_.Settings.SetType = 2;
  SetFitPoints({0.30, 0.40, 0.50}, {0.31, 0.41, 0.51}, {0.30, 0.40, 0.50}, {0.29, 0.39, 0.49});
  ctx_.DriverDir = dir_ / "missing" / "folder";
  const ResultRecord rec = Run(kHalvexSerial, 0.45, 0.41, 1);
  EXPECT_DOUBLE_EQ(rec[rr::kX], 0.45);
  EXPECT_DOUBLE_EQ(rec[rr::kY], 0.41);
}

TEST_F(ChromaticityStage, ColourTemperatureByBuild) {
  // serial, CH375, EZ-USB: McCamy, also out of range; USB-library build: isotherm interpolation, 0 out of range
  struct Case {
    const char* desc;
    double x, y;
  } cases[] = {{"2856 K", 0.4476, 0.4074}, {"equal energy", kThird, kThird}, {"deep red, out of range", 0.60, 0.35}};
  for (const auto& c : cases) {
    ChromaticityResult rs, ru;
    const ResultRecord serial = Run(kHalvexSerial, c.x, c.y, 2, &rs);
    const ResultRecord usb = Run(kHalvexUsb, c.x, c.y, 2, &ru);
    const Uv uv = UvFromXy(c.x, c.y);
    const IsothermResult iso = IsothermTest(uv.u, uv.v);
    EXPECT_EQ(rs.inRange, iso.inRange) << c.desc;
    EXPECT_EQ(ru.inRange, iso.inRange) << c.desc;
    EXPECT_DOUBLE_EQ(serial[rr::kCct], McCamyCct(c.x, c.y)) << c.desc;
    EXPECT_DOUBLE_EQ(usb[rr::kCct], iso.inRange ? iso.cct : 0.0) << c.desc;
    for (const DriverProfile* p : {&kLedtormix, &kLedquarnel})
      EXPECT_DOUBLE_EQ(Run(*p, c.x, c.y, 2)[rr::kCct], McCamyCct(c.x, c.y)) << c.desc << " " << p->build;
  }
  EXPECT_NEAR(Run(kHalvexUsb, kThird, kThird, 2)[rr::kCct], 5449.3, 1.0);
}

TEST_F(ChromaticityStage, UsbBuildHasNoBandCorrection) {
  ctx_.Settings.SetType = 1;
  ctx_.Settings.band = {1, 0.01, 1, 0.01, 1, 0.01, 1, 0.01, 1, 0.01, 1, 0.01};
  EXPECT_DOUBLE_EQ(Run(kHalvexUsb, 0.40, 0.40, 1)[rr::kX], 0.40);
  EXPECT_NEAR(Run(kLedquarnel, 0.40, 0.40, 1)[rr::kX], 0.41, 1e-12);
}

}  // namespace
}  // namespace kqb
