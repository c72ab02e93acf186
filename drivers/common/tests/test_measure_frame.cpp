// A measurement computed once for both passes gives exactly what the two passes give when each runs on its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "drivers/common/spectrum.h"
#include "drivers/common/tests/driver_fixture.h"

namespace kqb {
namespace {

double Gauss(double nm, double peak, double fwhm) {
  const double sd = fwhm / 2.3548;
  return std::exp(-0.5 * (nm - peak) * (nm - peak) / (sd * sd));
}

enum class Scene { White, Dark, Saturated };

// A frame of the build's transport (inverted or not) through the fixture's falling device.
DriverContext::Spectrum FrameOf(const DriverProfile& p, Scene scene) {
  const bool usb = p.firstStage == FirstStageKind::Usb;
  const double dark = usb ? 100 : p.invertFrame ? 40000 : 1000;
  const double level = scene == Scene::Dark ? 0 : usb ? (scene == Scene::Saturated ? 6000 : 3000) : 30000;
  DriverContext::Spectrum frame{};
  for (int r = 0; r < kPixelCount; ++r) {
    const double nm = 1100 - 0.4 * r;
    double signal = level * (Gauss(nm, 450, 20) + 0.8 * Gauss(nm, 565, 110));
    if (r >= 12 && r <= 29) signal = 0;
    signal += 3 * std::sin(r * 0.7);  // a little noise
    frame[static_cast<std::size_t>(r)] = p.invertFrame ? dark - signal : dark + signal;
  }
  if (!usb) frame[2046] = 50;  // the time a serial frame carries
  return frame;
}

// What the measuring exports did: the frame copied, pass 1, the frame put back, pass 2, pass 2's colour rendering.
void TwoPasses(DriverContext& ctx, const DriverProfile& p, int channel, double time, ResultRecord& out,
               std::span<double> tail) {
  const DriverContext::Spectrum frame = ctx.RawSpectrum;
  ResultRecord first, second;
  std::vector<double> secondTail(tail.size());
  first[rr::kInteTime] = second[rr::kInteTime] = time;
  CalcColor(ctx, p, channel, first, 1, 1, tail);
  ctx.RawSpectrum = frame;
  CalcColor(ctx, p, channel, second, 2, 1, secondTail);
  first[rr::kRa] = second[rr::kRa];
  for (int i = 1; i <= 15; ++i) first.R(i) = second.R(i);
  out = first;
}

struct Case {
  const DriverProfile* profile;
  Scene scene;
  int setType;
  bool storeBackground;
};

class MeasureFrameTest : public ::testing::TestWithParam<Case> {};

TEST_P(MeasureFrameTest, SameRecordAndStateAsTwoSeparatePasses) {
  const Case c = GetParam();
  const DriverProfile& p = *c.profile;
  test::ContextFixture once(p), twice(p);
  for (test::ContextFixture* f : {&once, &twice}) {
    // Settings with both corrections' data, a background and offsets, so every step has work to do.
    test::WriteAll(f->folders.dir() / (std::string(p.stem) + ".ini"),
                   "[" + std::string(p.stem) + "]\r\nSetType=" + std::to_string(c.setType) +
                       "\r\nmtemp=50\r\n[KBxy_PKT]\r\nkx1=1.01\r\nbx1=0.002\r\n[Fct_Std_Xy]\r\n"
                       "xFct=0.3100,0.3300,0.3500,\r\nxStd=0.3120,0.3290,0.3530,\r\n"
                       "yFct=0.3200,0.3400,0.3600,\r\nyStd=0.3190,0.3420,0.3580,\r\n");
    f->ctx.LoadDriverIni();
    f->ctx.XOffset = 0.001;
    f->ctx.YOffset = -0.002;
    if (!p.readsDeviceFilesEachCall) f->LoadDeviceCopies();
    for (auto& v : f->ctx.Background(0x11)) v = 2;
    f->ctx.KeepBackground = c.storeBackground ? 5 : 0;
    f->ctx.RawSpectrum = FrameOf(p, c.scene);
  }
  ResultRecord a, b;
  std::vector<double> tailA(p.recordTail ? rr::kFrameCount : 0), tailB(tailA.size());
  MeasureFrame(once.ctx, p, 0x11, 50, a, tailA);
  TwoPasses(twice.ctx, p, 0x11, 50, b, tailB);

  EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof a.v), 0);
  for (int i = 0; i < rr::kCount; ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) {
      ADD_FAILURE() << "field " << i << ": " << a[i] << " against " << b[i];
      break;
    }
  }
  EXPECT_EQ(tailA, tailB);
  EXPECT_EQ(once.ctx.RawSpectrum, twice.ctx.RawSpectrum);
  EXPECT_EQ(once.ctx.Background(0x11), twice.ctx.Background(0x11));
  EXPECT_EQ(once.ctx.ProcessedFrame, twice.ctx.ProcessedFrame);
  EXPECT_EQ(once.ctx.PixelWavelengths, twice.ctx.PixelWavelengths);
  EXPECT_EQ(once.ctx.PixelSignals, twice.ctx.PixelSignals);
  EXPECT_EQ(once.ctx.KeepBackground, twice.ctx.KeepBackground);
  EXPECT_EQ(once.ctx.LastX, twice.ctx.LastX);
  EXPECT_EQ(once.ctx.LastY, twice.ctx.LastY);
  EXPECT_EQ(once.ctx.LastU, twice.ctx.LastU);
  EXPECT_EQ(once.ctx.LastV, twice.ctx.LastV);
  EXPECT_EQ(once.ctx.LocusX, twice.ctx.LocusX);
  EXPECT_EQ(once.ctx.LocusY, twice.ctx.LocusY);
  if (c.scene == Scene::White && !c.storeBackground) {
    EXPECT_GT(a[rr::kRa], 0) << "the colour rendering ran";
  }
  // The fitted correction writes its coefficients to the settings file in pass 1 either way.
  EXPECT_EQ(test::ReadAll(once.folders.dir() / (std::string(p.stem) + ".ini")),
            test::ReadAll(twice.folders.dir() / (std::string(p.stem) + ".ini")));
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  std::string n = c.profile == &kHalvexSerial ? "halvex"
                  : c.profile == &kHalvexUsb  ? "halvex_usb"
                  : c.profile == &kLedtormix  ? "ledtormix"
                                              : "ledquarnel";
  n += c.scene == Scene::White ? "_white" : c.scene == Scene::Dark ? "_dark" : "_saturated";
  n += "_settype" + std::to_string(c.setType);
  if (c.storeBackground) n += "_storing";
  return n;
}

INSTANTIATE_TEST_SUITE_P(
    Builds, MeasureFrameTest,
    ::testing::Values(Case{&kHalvexSerial, Scene::White, 1, false}, Case{&kHalvexSerial, Scene::White, 2, false},
                      Case{&kHalvexSerial, Scene::Dark, 1, false}, Case{&kHalvexSerial, Scene::White, 1, true},
                      Case{&kHalvexUsb, Scene::White, 1, false}, Case{&kHalvexUsb, Scene::Saturated, 1, false},
                      Case{&kHalvexUsb, Scene::Dark, 1, false}, Case{&kLedtormix, Scene::White, 1, false},
                      Case{&kLedtormix, Scene::White, 2, false}, Case{&kLedtormix, Scene::White, 1, true},
                      Case{&kLedquarnel, Scene::White, 1, false}, Case{&kLedquarnel, Scene::White, 1, true},
                      Case{&kLedquarnel, Scene::Dark, 2, false}),
    CaseName);

}  // namespace
}  // namespace kqb
