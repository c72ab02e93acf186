#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "drivers/common/spectrum.h"
#include "drivers/common/tests/driver_fixture.h"

namespace kqb {
namespace {

using test::ContextFixture;
using test::WriteAll;

constexpr double kDark = 1000;
constexpr double kSentinel = -777;

double Lambda(int r) { return 1100 - 0.4 * r; }

std::function<double(double)> Gaussian(double peak, double fwhm, double amplitude) {
  const double sigma = fwhm / (2 * std::sqrt(2 * std::log(2.0)));
  return [=](double nm) { return amplitude * std::exp(-(nm - peak) * (nm - peak) / (2 * sigma * sigma)); };
}

// A frame as the transport of the build delivers it: the signal below (serial, CH375) or above the dark level.
void FillFrame(DriverContext& ctx, const DriverProfile& p, const std::function<double(double)>& signal,
               double timeMs = 100) {
  for (int r = 0; r < kPixelCount; ++r) {
    const double s = r < 2042 ? signal(Lambda(r)) : 0;
    ctx.RawSpectrum[static_cast<std::size_t>(r)] = p.invertFrame ? kDark - s : kDark + s;
  }
  if (p.timeFromFrame) ctx.RawSpectrum[2046] = timeMs;
}

ResultRecord SentinelRecord() {
  ResultRecord rec;
  rec.v.fill(kSentinel);
  return rec;
}

// One entry point for every build: the SX-A profile takes CalcColorUsb's way.
void Calc(ContextFixture& f, ResultRecord& rec, int pass = 1, int resp = 1, std::span<double> tail = {}) {
  CalcColor(f.ctx, f.profile, 1, rec, pass, resp, tail);
}

struct BuildCase {
  const char* desc;
  const DriverProfile* profile;
  const char* line8;  // "" for a seven-line Sensitive.txt
  double fullScale;
};

TEST(FirstStage, AFrameWithoutLightGivesAnEmptySpectrum) {
  const BuildCase cases[] = {
      {"serial, eighth line", &kHalvexSerial, "30000", 30000},
      {"serial, seven lines", &kHalvexSerial, "", 36660},
      {"serial, eighth line 0", &kHalvexSerial, "0", 36660},
      {"CH375, seven lines", &kLedtormix, "", 20000},
      {"CH375, eighth line 0", &kLedtormix, "0", 36660},
      {"EZ-USB, fixed full scale", &kLedquarnel, "30000", 38016},
  };
  for (const auto& c : cases) {
    ContextFixture f(*c.profile);
    WriteAll(f.folders.exe() / "Sensitive.txt", test::SensitiveText(1100, -0.4, "1", c.line8));
    f.LoadDeviceCopies();
    FillFrame(f.ctx, f.profile, [](double) { return 0.0; });
    ResultRecord rec = SentinelRecord();
    rec[rr::kInteTime] = 100;
    Calc(f, rec);
    for (int nm = 280; nm <= 980; ++nm) ASSERT_EQ(rec.SpectrumAt(nm), 0) << c.desc << " " << nm;
    EXPECT_EQ(rec[rr::kPeak], 0) << c.desc;
    EXPECT_EQ(rec[rr::kHalfWidth], 0) << c.desc << ": both sides at 579 nm";
    EXPECT_EQ(rec[rr::kWindowMax], 1.0) << c.desc;
    EXPECT_EQ(rec[rr::kWindowWeighted], 0) << c.desc;
    EXPECT_EQ(rec[rr::kWindowHalfSum], 0) << c.desc;
    EXPECT_DOUBLE_EQ(rec[rr::kSaturation], 1.0 / c.fullScale) << c.desc << ": the maximum is at least 1";
    EXPECT_EQ(rec[rr::kInteTime], 100) << c.desc;
    for (int i = 1; i <= 15; ++i) EXPECT_EQ(rec.R(i), 0) << c.desc;
  }
}

TEST(FirstStage, OneNmAccumulation) {
  // Pixels of half a nanometre with the same value fill every whole nanometre with that value, whether the
  // pixel edges fall on whole nanometres or not.
  for (double c0 : {1000.0, 1000.25, 1000.1}) {
    std::array<double, kOneNmLast + 1> G{};
    for (int r = 0; r < 200; ++r) AccumulateOneNm(G, c0 - 0.5 * r, c0 - 0.5 * (r + 1), 3.0);
    for (int nm = 905; nm <= 995; ++nm) EXPECT_NEAR(G[static_cast<std::size_t>(nm)], 3.0, 1e-12) << c0 << " " << nm;
  }
  {
    // A pixel of value 0 leaves the nanometre empty, so the next pixel there is again its first contribution.
    std::array<double, kOneNmLast + 1> G{};
    AccumulateOneNm(G, 500.8, 500.5, 0.0);
    EXPECT_EQ(G[500], 0);
    AccumulateOneNm(G, 500.5, 500.2, 4.0);
    EXPECT_DOUBLE_EQ(G[500], (501 - 500.2) * 4.0);
    AccumulateOneNm(G, 500.2, 499.9, 4.0);  // straddles 500: its lower edge is raised to 500
    EXPECT_DOUBLE_EQ(G[500], (501 - 500.2) * 4.0 + (500.2 - 500) * 4.0);
  }
  {
    // The raised lower edge is what the computation takes as the peak wavelength.
    std::array<double, kOneNmLast + 1> G{};
    EXPECT_EQ(AccumulateOneNm(G, 450.3, 449.9, 1.0), 450.0);
    EXPECT_EQ(AccumulateOneNm(G, 449.9, 449.5, 1.0), 449.5);
  }
  {
    // Wavelengths with no place in the table add nothing and write nowhere.
    std::array<double, kOneNmLast + 1> G{};
    for (double a : {2041.2, 1e9, 2.9, -50.0, std::nan("")}) AccumulateOneNm(G, a, a - 0.4, 5.0);
    for (double g : G) EXPECT_EQ(g, 0);
  }
}

TEST(FirstStage, SerialFrameOfAnLed) {
  ContextFixture f(kHalvexSerial);
  FillFrame(f.ctx, f.profile, Gaussian(450, 20, 10000), 200);
  ResultRecord rec = SentinelRecord();
  Calc(f, rec);
  EXPECT_NEAR(rec[rr::kPeak], 450, 0.5);
  EXPECT_NEAR(rec[rr::kHalfWidth], 20, 1.5);
  EXPECT_NEAR(rec.SpectrumAt(450), 10000, 100) << "one pixel's value per nanometre";
  EXPECT_NEAR(rec[rr::kWindowMax], 10000, 100);
  EXPECT_NEAR(rec[rr::kSaturation], 10000.0 / 36660, 0.003);
  EXPECT_EQ(rec[rr::kInteTime], 200);
  EXPECT_EQ(rec.SpectrumAt(700), 0);
  // The pixel tables: wavelength of pixel i at i, the signal of pixel i - 1 at i; the ends never written.
  for (int i = 3; i <= 2040; ++i) ASSERT_DOUBLE_EQ(f.ctx.PixelWavelengths[static_cast<std::size_t>(i)], Lambda(i));
  for (int i : {0, 1, 2, 2041, 2047}) {
    EXPECT_EQ(f.ctx.PixelWavelengths[static_cast<std::size_t>(i)], 0);
    EXPECT_EQ(f.ctx.PixelSignals[static_cast<std::size_t>(i)], 0);
  }
  const int r450 = 1625;  // lambda(1625) = 450
  EXPECT_DOUBLE_EQ(f.ctx.PixelSignals[r450 + 1], f.ctx.RawSpectrum[r450]);
}

TEST(FirstStage, IntegrationTimeFromTheSerialFrameRoundsHalfToEven) {
  const std::pair<double, double> cases[] = {{100.0, 100}, {100.5, 100}, {101.5, 102}, {99.4, 99}};
  for (auto [frame, expected] : cases) {
    ContextFixture f(kHalvexSerial);
    FillFrame(
        f.ctx, f.profile, [](double) { return 0.0; }, frame);
    ResultRecord rec = SentinelRecord();
    Calc(f, rec);
    EXPECT_EQ(rec[rr::kInteTime], expected) << frame;
  }
  ContextFixture t(kLedtormix);
  FillFrame(t.ctx, t.profile, [](double) { return 0.0; });
  t.ctx.RawSpectrum[2046] = 555;
  ResultRecord rec = SentinelRecord();
  rec[rr::kInteTime] = 250;
  Calc(t, rec);
  EXPECT_EQ(rec[rr::kInteTime], 250) << "the CH375 build keeps the export's time";
}

TEST(FirstStage, NoiseFloorCutsAndLowersTheSmoothedValues) {
  for (int mtemp : {0, 10}) {
    ContextFixture f(kHalvexSerial);
    f.ctx.Settings.mtemp = mtemp;
    FillFrame(f.ctx, f.profile, Gaussian(600, 30, 5000));
    std::array<double, kPixelCount> v{};
    for (std::size_t r = 0; r < v.size(); ++r) v[r] = std::max(0.0, kDark - f.ctx.RawSpectrum[r]);
    f.ctx.Sensitive = ReadSensitiveFile(f.folders.exe() / "Sensitive.txt", true, 36660);
    f.ctx.Responsivity = ReadResponsivityFile(f.folders.exe() / "Scalib_CIE.txt");
    auto st = RunFirstStage(f.ctx, f.profile, 1, 1);
    ASSERT_TRUE(st);
    double P = 1;
    std::array<double, kSmoothedCount> s{};
    for (std::size_t j = 0; j < s.size(); ++j) {
      s[j] = (v[j] + v[j + 1] + v[j + 2] + v[j + 3] + v[j + 4]) / 5;
      P = std::max(P, s[j]);
    }
    EXPECT_DOUBLE_EQ(st->signalMax, P);
    int cut = 0;
    for (std::size_t j = 0; j < s.size(); ++j) {
      const double expected = mtemp == 0 ? v[j + 2] : (s[j] <= P / mtemp ? 0 : s[j] - P / mtemp);
      ASSERT_NEAR(f.ctx.RawSpectrum[j + 2], expected, 1e-9) << "mtemp " << mtemp << " pixel " << j + 2;
      cut += mtemp > 0 && v[j + 2] > 0 && expected == 0;
    }
    if (mtemp > 0) {
      EXPECT_GT(cut, 0) << "the flanks below a tenth of the maximum are cut";
    }
  }
}

TEST(FirstStage, ResponsivityIsAppliedInModeOneOnly) {
  for (int mode : {1, 2}) {
    ContextFixture f(kLedtormix);
    WriteAll(f.folders.exe() / "Scalib_CIE.txt", test::FlatResponsivity(0.5));
    FillFrame(f.ctx, f.profile, Gaussian(550, 40, 4000));
    ResultRecord rec = SentinelRecord();
    rec[rr::kInteTime] = 100;
    Calc(f, rec, 2, mode);
    EXPECT_NEAR(rec.SpectrumAt(550), mode == 1 ? 2000 : 4000, 40) << mode;
  }
}

TEST(FirstStage, BackgroundStoringPass) {
  const auto lamp = Gaussian(500, 30, 3000);
  {
    // Serial and CH375: the pass stores the corrected frame and still fills the record, without subtraction.
    for (const DriverProfile* p : {&kHalvexSerial, &kLedtormix}) {
      ContextFixture f(*p);
      FillFrame(f.ctx, *p, lamp);
      DriverContext::Spectrum expected{};
      for (int r = 0; r < 2042; ++r)
        expected[static_cast<std::size_t>(r)] = std::max(0.0, kDark - f.ctx.RawSpectrum[static_cast<std::size_t>(r)]);
      f.ctx.KeepBackground = 5;
      f.ctx.Background()[2045] = 42;
      ResultRecord rec = SentinelRecord();
      rec[rr::kInteTime] = 100;
      Calc(f, rec);
      EXPECT_EQ(f.ctx.KeepBackground, 0) << p->build;
      for (int r = 0; r < 2042; ++r)
        ASSERT_EQ(f.ctx.Background()[static_cast<std::size_t>(r)], expected[static_cast<std::size_t>(r)]) << r;
      EXPECT_EQ(f.ctx.Background()[2045], 42) << "values 2042 to 2047 are not background";
      EXPECT_NEAR(rec.SpectrumAt(500), 3000, 30) << p->build;
      // The same light again: all of it is background now.
      FillFrame(f.ctx, *p, lamp);
      Calc(f, rec);
      EXPECT_EQ(rec.SpectrumAt(500), 0) << p->build;
      EXPECT_EQ(rec[rr::kPeak], 0) << p->build;
    }
  }
  {
    // EZ-USB: the pass stores the channel's background and ends; the record is not touched.
    ContextFixture f(kLedquarnel);
    f.LoadDeviceCopies();
    FillFrame(f.ctx, kLedquarnel, lamp);
    f.ctx.KeepBackground = 5;
    QuarnelResultRecord q;
    q.base.v.fill(kSentinel);
    q.frame.fill(kSentinel);
    const QuarnelResultRecord before = q;
    CalcColor(f.ctx, kLedquarnel, 0x13, q.base, 1, 1, q.frame);
    EXPECT_EQ(std::memcmp(&q, &before, sizeof q), 0);
    EXPECT_EQ(f.ctx.KeepBackground, 0);
    EXPECT_NEAR(f.ctx.Background(3)[1500], lamp(Lambda(1500)), 1e-9);
    EXPECT_EQ(f.ctx.Background(1)[1500], 0) << "other channels keep theirs";
    EXPECT_NEAR(f.ctx.ProcessedFrame[1500], lamp(Lambda(1500)), 1e-9);
    // Measured on channel 3, the same light is all background.
    FillFrame(f.ctx, kLedquarnel, lamp);
    q.base[rr::kInteTime] = 100;
    CalcColor(f.ctx, kLedquarnel, 0x13, q.base, 1, 1, q.frame);
    EXPECT_EQ(q.base.SpectrumAt(500), 0);
    // On channel 1 it is not.
    FillFrame(f.ctx, kLedquarnel, lamp);
    CalcColor(f.ctx, kLedquarnel, 1, q.base, 1, 1, q.frame);
    EXPECT_NEAR(q.base.SpectrumAt(500), 3000, 30);
  }
}

TEST(FirstStage, QuarnelRecordCarriesTheProcessedFrame) {
  ContextFixture f(kLedquarnel);
  f.LoadDeviceCopies();
  f.ctx.Background(1).fill(10);
  FillFrame(f.ctx, kLedquarnel, Gaussian(620, 20, 8000));
  DriverContext::Spectrum raw = f.ctx.RawSpectrum;
  QuarnelResultRecord q;
  q.base.v.fill(kSentinel);
  q.frame.fill(kSentinel);
  q.base[rr::kInteTime] = 100;
  CalcColor(f.ctx, kLedquarnel, 1, q.base, 2, 1, q.frame);
  for (int r = 0; r < 2042; ++r) {
    ASSERT_DOUBLE_EQ(q.frame[static_cast<std::size_t>(r)], std::max(0.0, raw[static_cast<std::size_t>(r)] - kDark - 10))
        << r;
  }
  for (int r = 2042; r < 2048; ++r) EXPECT_EQ(q.frame[static_cast<std::size_t>(r)], 0);
  double P = 1;
  for (int r = 2; r <= 2039; ++r) P = std::max(P, q.frame[static_cast<std::size_t>(r)]);
  EXPECT_DOUBLE_EQ(q.base[rr::kSaturation], P / 38016) << "largest plain value over the fixed full scale";
  EXPECT_NEAR(q.base[rr::kPeak], 620, 0.5);
  EXPECT_NEAR(q.base[rr::kHalfWidth], 20, 1.5);
}

TEST(FirstStage, WindowTypesShiftTheLabelsNotTheHalfWidth) {
  double hw[4] = {}, weighted[4] = {};
  for (int type : {1, 2, 3}) {
    ContextFixture f(kHalvexSerial);
    f.ctx.WindowType = type;
    FillFrame(f.ctx, f.profile, Gaussian(600, 12, 10000));
    ResultRecord rec = SentinelRecord();
    Calc(f, rec);
    hw[type] = rec[rr::kHalfWidth];
    weighted[type] = rec[rr::kWindowWeighted];
    EXPECT_NEAR(rec[rr::kWindowMax], 10000, 200);
  }
  EXPECT_EQ(hw[1], hw[2]);
  EXPECT_EQ(hw[3], hw[2]);
  EXPECT_GT(hw[2], 10);
  // Slot k is labelled k + 379 nm whatever nanometre the window puts there.
  EXPECT_NEAR(weighted[2], 595, 5) << "the rising slots below the 600 nm peak, labelled one below";
  EXPECT_NEAR(weighted[1], weighted[2] - 200, 0.01);
  EXPECT_NEAR(weighted[3], weighted[2] + 100, 0.01);
}

TEST(FirstStage, PeakPixelWholeRangeOrWindowOnly) {
  // A strong line at 850 nm outside the 380-780 window, a weaker one at 450 nm inside it.
  auto two = [](double nm) { return Gaussian(850, 10, 9000)(nm) + Gaussian(450, 10, 3000)(nm); };
  const std::pair<const DriverProfile*, double> cases[] = {{&kHalvexSerial, 850}, {&kLedtormix, 450}};
  for (auto [p, expected] : cases) {
    ContextFixture f(*p);
    if (p == &kLedquarnel) f.LoadDeviceCopies();
    FillFrame(f.ctx, *p, two);
    ResultRecord rec = SentinelRecord();
    rec[rr::kInteTime] = 100;
    Calc(f, rec);
    EXPECT_NEAR(rec[rr::kPeak], expected, 0.5) << p->build;
  }
}

TEST(FirstStage, UnreadableDeviceFilesLeaveTheRecordAlone) {
  for (const char* missing : {"Sensitive.txt", "Scalib_CIE.txt"}) {
    ContextFixture f(kLedtormix);
    std::filesystem::remove(f.folders.exe() / missing);
    FillFrame(f.ctx, f.profile, Gaussian(450, 20, 1000));
    ResultRecord rec = SentinelRecord();
    const ResultRecord before = rec;
    EXPECT_THROW(Calc(f, rec), DriverFileError) << missing;
    EXPECT_EQ(rec.v, before.v) << missing;
  }
  ContextFixture f(kHalvexUsb);
  WriteAll(f.folders.exe() / "Scalib_CIE.txt", "1\r\nbad\r\n");
  ResultRecord rec = SentinelRecord();
  EXPECT_THROW(Calc(f, rec), DriverFileError);
  EXPECT_EQ(rec[rr::kPeak], kSentinel);
}

TEST(FirstStage, QuarnelBeforeItsDeviceDataIsReadStaysInBounds) {
  // Before the device is opened the wavelength polynomial is all zeros: every pixel sits at 0 nm.
  ContextFixture f(kLedquarnel);
  FillFrame(f.ctx, kLedquarnel, Gaussian(500, 30, 3000));
  QuarnelResultRecord q;
  q.base[rr::kInteTime] = 100;
  CalcColor(f.ctx, kLedquarnel, 1, q.base, 1, 1, q.frame);
  for (int nm = 280; nm <= 980; ++nm) ASSERT_EQ(q.base.SpectrumAt(nm), 0);
  EXPECT_EQ(q.base[rr::kPeak], 0);
}

TEST(FirstStageUsb, LedFrame) {
  ContextFixture f(kHalvexUsb);
  f.ctx.Background(1).fill(5);
  FillFrame(f.ctx, f.profile, Gaussian(450, 20, 2000));
  ResultRecord rec = SentinelRecord();
  Calc(f, rec, 1, 1);
  EXPECT_NEAR(rec[rr::kPeak], 450, 0.5) << "the pixel's own wavelength";
  EXPECT_NEAR(rec[rr::kHalfWidth], 20, 1);
  const double dark = kDark - 5;
  EXPECT_NEAR(rec[rr::kSaturation], 2000 / (4095 - dark), 0.01);
  EXPECT_EQ(rec[rr::kInteTime], 0);
  EXPECT_NEAR(rec.SpectrumAt(450), 2000 * 35 * 0.4 / 0.4, 2000 * 35 * 0.02) << "factor 35";
  for (int i = rr::kFlux; i < rr::kCount; ++i) EXPECT_EQ(rec[i], kSentinel) << "fields " << i << " are not its own";
  for (int i = 0; i < kPixelCount; ++i) ASSERT_EQ(f.ctx.PixelWavelengths[static_cast<std::size_t>(i)], 0);
}

// A position without an LED: the SX-A build gives no half width either (it once gave the whole range, 780 nm
// less the wavelength of pixel 2046).
TEST(FirstStageUsb, AFrameWithoutLightHasNoHalfWidth) {
  ContextFixture f(kHalvexUsb);
  FillFrame(f.ctx, f.profile, [](double) { return 0.0; });
  ResultRecord rec = SentinelRecord();
  Calc(f, rec, 1, 1);
  for (int nm = 280; nm <= 980; ++nm) ASSERT_EQ(rec.SpectrumAt(nm), 0) << nm;
  EXPECT_EQ(rec[rr::kHalfWidth], 0);
  EXPECT_EQ(rec[rr::kPeak], 0);
  EXPECT_EQ(rec[rr::kCct], 0);
}

// A line beyond 780 nm: the long side's 780 nm cap lies below the short side's crossing. The half width is the
// distance between the crossings found, as the serial build gives it, never negative (the cap once gave -60 nm).
TEST(FirstStageUsb, ALineAbove780NmKeepsAPositiveHalfWidth) {
  struct Case {
    double peak, width, halfWidth;
  };
  // 790 nm, 30 nm wide: the cap still holds the long side at 780 (780 - 775).
  for (const Case c : {Case{850, 21, 21}, Case{790, 30, 5}, Case{700, 20, 20}}) {
    SCOPED_TRACE(c.peak);
    ContextFixture f(kHalvexUsb);
    FillFrame(f.ctx, f.profile, Gaussian(c.peak, c.width, 2000));
    ResultRecord rec = SentinelRecord();
    Calc(f, rec, 1, 1);
    EXPECT_NEAR(rec[rr::kPeak], c.peak, 0.5);
    EXPECT_NEAR(rec[rr::kHalfWidth], c.halfWidth, 1.2);
  }
  // A line whose long side runs off the detector (1100 nm at pixel 0): up to the detector's end.
  ContextFixture f(kHalvexUsb);
  FillFrame(f.ctx, f.profile, Gaussian(1095, 20, 2000));
  ResultRecord rec = SentinelRecord();
  Calc(f, rec, 1, 1);
  EXPECT_GE(rec[rr::kHalfWidth], 0);
  EXPECT_LE(rec[rr::kHalfWidth], 15.5);
}

TEST(FirstStageUsb, ResponsivityLeftOutInModeTwo) {
  for (int mode : {1, 2, 3}) {
    ContextFixture f(kHalvexUsb);
    WriteAll(f.folders.exe() / "Scalib_CIE.txt", test::FlatResponsivity(0.5));
    FillFrame(f.ctx, f.profile, Gaussian(550, 40, 1000));
    f.ctx.Sensitive = ReadSensitiveFile(f.folders.exe() / "Sensitive.txt", false, 36660);
    f.ctx.Responsivity = ReadResponsivityFile(f.folders.exe() / "Scalib_CIE.txt");
    auto st = RunFirstStageUsb(f.ctx, f.profile, mode);
    const int r = 1375;  // 550 nm
    EXPECT_NEAR(st->V[r], 1000 * 35 * (mode == 2 ? 1 : 0.5), 1e-6) << mode;
  }
}

TEST(FirstStageUsb, TheFloorCutsNoiseAndKeepsEverySignalAboveItWhole) {
  // A 1000-count line with two lone values beside it: 9 counts lie under 1 % of the maximum and count 0, 11
  // counts lie above and keep all of their 11 (a floor taken off every value would leave 1, and would take a
  // hundredth of the maximum off the line too).
  ContextFixture f(kHalvexUsb);
  FillFrame(f.ctx, f.profile, Gaussian(550, 10, 1000));
  f.ctx.RawSpectrum[1000] = kDark + 9;   // 700 nm
  f.ctx.RawSpectrum[1500] = kDark + 11;  // 500 nm
  f.ctx.Sensitive = ReadSensitiveFile(f.folders.exe() / "Sensitive.txt", false, 36660);
  f.ctx.Responsivity = ReadResponsivityFile(f.folders.exe() / "Scalib_CIE.txt");
  auto st = RunFirstStageUsb(f.ctx, f.profile, 2);
  EXPECT_EQ(st->signalMax, 1000);
  EXPECT_EQ(st->V[1000], 0);
  EXPECT_NEAR(st->V[1500], 11 * 35, 1e-9);
  EXPECT_NEAR(st->V[1375], 1000 * 35, 1e-9);
  EXPECT_EQ(st->V[1200], 0) << "the dark level itself (620 nm, far from the line)";
}

TEST(FirstStageUsb, ASaturatedFrameGivesNoColourValues) {
  ContextFixture f(kHalvexUsb);
  f.ctx.LastX = 0.31;
  f.ctx.LastY = 0.32;
  f.ctx.LastU = 0.2;
  f.ctx.LastV = 0.3;
  FillFrame(f.ctx, f.profile, Gaussian(450, 20, 2000));
  f.ctx.RawSpectrum[1625] = 4095;  // the 450 nm pixel
  ResultRecord rec = SentinelRecord();
  Calc(f, rec);
  for (int i : {rr::kHalfWidth, rr::kDominant, rr::kPurity, rr::kCct, rr::kWindowWeighted, rr::kWindowHalfSum, rr::kRa,
                rr::kInteTime}) {
    EXPECT_EQ(rec[i], 0) << i;
  }
  for (int i : {rr::kX, rr::kY, rr::kU, rr::kV}) EXPECT_EQ(rec[i], 0) << "never the last LED's, field " << i;
  EXPECT_NEAR(rec[rr::kPeak], 450, 0.5);
  EXPECT_GT(rec[rr::kWindowMax], 1000) << "the peak value";
  EXPECT_GT(rec[rr::kSaturation], 0);
  EXPECT_GT(rec.SpectrumAt(450), 0);
  EXPECT_EQ(rec[rr::kFlux], kSentinel);
}

}  // namespace
}  // namespace kqb
