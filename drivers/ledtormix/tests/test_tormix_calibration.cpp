// The ledtormix calibrations over a scripted chip: what a good exchange writes, and that a failed one writes
// nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "drivers/common/tests/driver_fixture.h"
#include "drivers/ledtormix/tests/fake_chip.h"
#include "drivers/ledtormix/tormix_driver.h"

namespace kqb::tormix {
namespace {

using testing::ScopedFakeClock;
using testing::ScriptedChip;

// A broad white-ish band as the SX-B sends it (dark 30000 minus the signal) on 1100 - 0.4 r nm.
std::vector<uint16_t> BroadBlock(double amplitude) {
  std::vector<uint16_t> v(2048);
  for (int r = 0; r < 2048; ++r) {
    const double nm = 1100 - 0.4 * r;
    const double s = (r >= 12 && r <= 29) || r >= 2042 ? 0 : amplitude * std::exp(-0.5 * std::pow((nm - 560) / 90, 2));
    v[static_cast<std::size_t>(r)] = static_cast<uint16_t>(std::lround(30000 - s));
  }
  return v;
}

class TormixCalibration : public ::testing::Test {
 protected:
  TormixCalibration() : driver(chip.Api()) {
    driver.ctx.DriverDir = folders.dir();
    driver.ctx.ExeDir = folders.exe();
    kqb::test::WriteAll(folders.exe() / "Sensitive.txt", kqb::test::SensitiveText(1100, -0.4, "1", "20000"));
    kqb::test::WriteAll(folders.exe() / "Scalib_CIE.txt", kqb::test::FlatResponsivity());
    chip.values = BroadBlock(12000);
    EXPECT_EQ(driver.Open(), kOk);
  }
  std::string Responsivity() const { return kqb::test::ReadAll(folders.exe() / "Scalib_CIE.txt"); }

  ScopedFakeClock clock;
  kqb::test::TempFolders folders;
  ScriptedChip chip;
  TormixDriver driver;
};

TEST_F(TormixCalibration, ResponsivityTableFromTheExchange) {
  ASSERT_EQ(driver.Converion(2856, 100), 0);
  EXPECT_EQ(chip.writes.front(), "83 7C 00 64");
  std::istringstream in(Responsivity());
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ASSERT_EQ(line.size(), 8u) << line;  // "%8.5f"
    const double f = std::stod(line);
    ASSERT_GE(f, 0);
    ASSERT_LE(f, 2);
    ++lines;
  }
  EXPECT_EQ(lines, 2040);
}

TEST_F(TormixCalibration, FailedExchangesWriteNothing) {
  chip.notReadyAnswers = -1;
  const std::string before = Responsivity();
  EXPECT_EQ(driver.Converion(2856, 1), -1);
  EXPECT_EQ(Responsivity(), before);

  EXPECT_EQ(driver.Verify(cal::Photometric::Flux, 10, 1), -1);
  EXPECT_EQ(driver.ctx.Settings.kmlm, 1.0f);
  EXPECT_FALSE(std::filesystem::exists(folders.dir() / "ledtormix.ini"));
  EXPECT_EQ(driver.ctx.VerifyFlag, 0);

  double x = 0.4476, y = 0.4074, cct = 0;
  EXPECT_EQ(driver.Kqbspset(1, x, y, cct), cal::kLampError);
  EXPECT_EQ(x, 0.4476);
  EXPECT_EQ(y, 0.4074);
  EXPECT_FALSE(std::filesystem::exists(folders.dir() / "scalib_CIE.txt"));
}

TEST_F(TormixCalibration, FluxFactorReproducesTheStandard) {
  ASSERT_EQ(driver.Verify(cal::Photometric::Flux, 25.0f, 100), 0);
  EXPECT_EQ(driver.ctx.Settings.mlmtime, 100);
  EXPECT_EQ(driver.ctx.VerifyFlag, 0);
  EXPECT_NE(kqb::test::ReadAll(folders.dir() / "ledtormix.ini").find("mlmtime=100"), std::string::npos);
  ResultRecord r;
  ASSERT_EQ(driver.ColorTest(100, r, 0, 0, 2), kOk);
  EXPECT_NEAR(r[rr::kFlux], 25, 0.01);
}

TEST_F(TormixCalibration, StandardLampTooWeak) {
  chip.values = BroadBlock(3000);  // below 6000 counts at the smoothed peak
  double x = 0.4476, y = 0.4074, cct = 0;
  EXPECT_EQ(driver.Kqbspset(100, x, y, cct), cal::kLampTooWeak);
  EXPECT_EQ(x, 0.4476);
}

}  // namespace
}  // namespace kqb::tormix
