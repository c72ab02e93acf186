// The ledtormix measurement operations over a scripted chip: a measurement at the caller's time, the
// background, and failed exchanges that leave the record and the background as they were.
#include <gtest/gtest.h>

#include <cmath>

#include "drivers/common/tests/driver_fixture.h"
#include "drivers/ledtormix/tests/fake_chip.h"
#include "drivers/ledtormix/tormix_driver.h"

namespace kqb::tormix {
namespace {

using testing::ScopedFakeClock;
using testing::ScriptedChip;

constexpr double kDark = 30000;

// An LED line of the given peak and FWHM as the SX-B sends it: dark level minus the signal, on the pixel
// wavelengths 1100 - 0.4 r nm of the fixture's "Sensitive.txt".
std::vector<uint16_t> LedBlock(double peakNm, double fwhmNm, double amplitude) {
  std::vector<uint16_t> v(2048);
  const double sigma = fwhmNm / 2.3548;
  for (int r = 0; r < 2048; ++r) {
    const double nm = 1100 - 0.4 * r;
    const bool dark = (r >= 12 && r <= 29) || r >= 2042;
    const double s = dark ? 0 : amplitude * std::exp(-0.5 * std::pow((nm - peakNm) / sigma, 2));
    v[static_cast<std::size_t>(r)] = static_cast<uint16_t>(std::lround(kDark - s));
  }
  return v;
}

class TormixDriverTest : public ::testing::Test {
 protected:
  TormixDriverTest() : driver(chip.Api()) {
    driver.ctx.DriverDir = folders.dir();
    driver.ctx.ExeDir = folders.exe();
    kqb::test::WriteAll(folders.exe() / "Sensitive.txt", kqb::test::SensitiveText(1100, -0.4, "1", "20000"));
    kqb::test::WriteAll(folders.exe() / "Scalib_CIE.txt", kqb::test::FlatResponsivity());
    EXPECT_EQ(driver.Open(), kOk);
  }
  ScopedFakeClock clock;
  kqb::test::TempFolders folders;
  ScriptedChip chip;
  TormixDriver driver;
};

TEST_F(TormixDriverTest, MeasuresTheLineAtTheCallersTime) {
  kqb::test::WriteAll(folders.dir() / "ledtormix.ini", "[ledtormix]\r\nxPara=0.01\r\nyPara=-0.02\r\n");
  chip.values = LedBlock(520, 25, 12000);
  ResultRecord r;
  ASSERT_EQ(driver.ColorTest(250, r, 0.001, 0.002, 2), kOk);
  EXPECT_EQ(chip.writes.front(), "83 7C 00 FA");
  EXPECT_EQ(r[rr::kInteTime], 250);
  EXPECT_NEAR(r[rr::kPeak], 520, 1);
  EXPECT_NEAR(r[rr::kHalfWidth], 25, 2);
  EXPECT_NEAR(r[rr::kSaturation], 12000.0 / 20000, 0.05);  // full scale from line 8 of "Sensitive.txt"
  EXPECT_GT(r[rr::kFlux], 0);
  EXPECT_DOUBLE_EQ(driver.ctx.XOffset, 0.011);
  EXPECT_DOUBLE_EQ(driver.ctx.YOffset, -0.018);
  EXPECT_EQ(driver.ctx.WindowType, 2);
}

TEST_F(TormixDriverTest, BackgroundOfTheSameLightCancelsIt) {
  chip.values = LedBlock(450, 20, 8000);
  ASSERT_EQ(driver.GetBack(100), kOk);
  EXPECT_EQ(driver.ctx.KeepBackground, 0);  // the storing pass consumed it
  ResultRecord r;
  ASSERT_EQ(driver.ColorTest(100, r, 0, 0, 2), kOk);
  for (int nm = 380; nm <= 780; nm += 10) ASSERT_NEAR(r.SpectrumAt(nm), 0, 1e-6) << nm;
}

TEST_F(TormixDriverTest, AFailedExchangeChangesNeitherRecordNorBackground) {
  chip.values = LedBlock(450, 20, 8000);
  ASSERT_EQ(driver.GetBack(100), kOk);
  const auto background = driver.ctx.Background(1);

  const struct {
    const char* what;
    void (*arrange)(ScriptedChip&);
    int code;
  } cases[] = {
      {"set time not written", [](ScriptedChip& c) { c.failWrites = {kSetTime}; }, kSetTimeFailed},
      {"never ready", [](ScriptedChip& c) { c.notReadyAnswers = -1; }, kNotReady},
      {"read not written", [](ScriptedChip& c) { c.failWrites = {kRead}; }, kReadCommandFailed},
      {"block short", [](ScriptedChip& c) { c.blockPackets = 63; }, kNoBlock},
  };
  for (const auto& c : cases) {
    ScriptedChip failing;
    c.arrange(failing);
    TormixDriver d(failing.Api());
    d.ctx.DriverDir = folders.dir();
    d.ctx.ExeDir = folders.exe();
    d.ctx.Background(1) = background;
    ResultRecord r;
    r.v.fill(7);
    EXPECT_EQ(d.ColorTest(5, r, 0, 0, 2), c.code) << c.what;
    for (double v : r.v) ASSERT_EQ(v, 7) << c.what;
    EXPECT_EQ(d.GetBack(5), c.code) << c.what;
    EXPECT_EQ(d.ctx.Background(1), background) << c.what;
    EXPECT_EQ(d.ctx.KeepBackground, 0) << c.what;
  }
}

TEST_F(TormixDriverTest, DamagedDeviceFileRaises) {
  kqb::test::WriteAll(folders.exe() / "Sensitive.txt", "1100\r\nabc\r\n");
  ResultRecord r;
  EXPECT_THROW(driver.ColorTest(100, r, 0, 0, 2), DriverFileError);
}

}  // namespace
}  // namespace kqb::tormix
