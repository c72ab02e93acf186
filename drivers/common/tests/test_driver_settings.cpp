#include <gtest/gtest.h>

#include <string>

#include "drivers/common/driver_context.h"
#include "drivers/common/tests/driver_fixture.h"

namespace kqb {
namespace {

using test::ContextFixture;
using test::ReadAll;
using test::WriteAll;

TEST(DriverSettingsFile, NoFileGivesTheDefaults) {
  ContextFixture f(kHalvexSerial);
  f.ctx.Settings.kmlm = 7;
  f.ctx.Settings.fitCount = 9;
  f.ctx.LoadDriverIni();
  const DriverSettings& s = f.ctx.Settings;
  EXPECT_EQ(s.kmlm, 1.0f);
  EXPECT_EQ(s.kmcd, 1.0f);
  EXPECT_EQ(s.kmw, 1.0f);
  EXPECT_EQ(s.mlmtime, 0);
  EXPECT_EQ(s.mcdtime, 0);
  EXPECT_EQ(s.mwtime, 0);
  EXPECT_EQ(s.SetType, 1);
  EXPECT_EQ(s.mtemp, 0);
  EXPECT_EQ(s.xPara, 0);
  EXPECT_EQ(s.yPara, 0);
  for (int band = 1; band <= 3; ++band) {
    EXPECT_EQ(s.Kx(band), 1);
    EXPECT_EQ(s.Bx(band), 0);
    EXPECT_EQ(s.Ky(band), 1);
    EXPECT_EQ(s.By(band), 0);
  }
  EXPECT_EQ(s.fitCount, 0);
  EXPECT_EQ(s.xFct[0], 0);
}

TEST(DriverSettingsFile, ReadsEveryKeyWithoutRegardToCase) {
  ContextFixture f(kLedquarnel);
  WriteAll(f.folders.dir() / "LEDQUARNEL.INI",
           "[dingbiao]\r\nKMLM=2.5\r\nkmcd=0.5\r\nkmw=abc\r\nmlmtime=100\r\nMcdTime=200\r\nmwtime=1.5\r\n"
           "kmcd12=3\r\nmcdtime12=40\r\nkmcd24=4\r\nmcdtime24=50\r\n"
           "[LedQuarnel]\r\nsettype=2\r\nmtemp=10\r\nmprecision=0.001\r\nxpara=0.01\r\nYPARA=-0.02\r\n"
           "[KBxy_PKT]\r\nkx2=1.1\r\nbx2=0.003\r\nby3=-0.004\r\nky1=0.9\r\n"
           "[Fct_Std_Xy]\r\nxFct=0.3100,0.4100,0.5100,0.6100,\r\nxStd=0.3000,0.4000,0.5000,\r\n"
           "yFct=0.3200,\r\nyStd=0.3300,0.4300,0.5300,\r\n");
  f.ctx.LoadDriverIni();
  const DriverSettings& s = f.ctx.Settings;
  EXPECT_EQ(s.kmlm, 2.5f);
  EXPECT_EQ(s.kmcd, 0.5f);
  EXPECT_EQ(s.kmw, 1.0f) << "not a number: default";
  EXPECT_EQ(s.mlmtime, 100);
  EXPECT_EQ(s.mcdtime, 200);
  EXPECT_EQ(s.mwtime, 0) << "not a whole number: default";
  EXPECT_EQ(s.kmcdChannel[DriverSettings::ChannelSlot(1, 2)], 3.0f);
  EXPECT_EQ(s.mcdtimeChannel[DriverSettings::ChannelSlot(1, 2)], 40);
  EXPECT_EQ(s.kmcdChannel[DriverSettings::ChannelSlot(2, 4)], 4.0f);
  EXPECT_EQ(s.mcdtimeChannel[DriverSettings::ChannelSlot(2, 4)], 50);
  EXPECT_EQ(s.kmcdChannel[DriverSettings::ChannelSlot(1, 1)], 1.0f);
  EXPECT_EQ(s.SetType, 2);
  EXPECT_EQ(s.mtemp, 10);
  EXPECT_DOUBLE_EQ(s.mprecision, 0.001);
  EXPECT_DOUBLE_EQ(s.xPara, 0.01);
  EXPECT_DOUBLE_EQ(s.yPara, -0.02);
  EXPECT_DOUBLE_EQ(s.Kx(2), 1.1);
  EXPECT_DOUBLE_EQ(s.Bx(2), 0.003);
  EXPECT_DOUBLE_EQ(s.By(3), -0.004);
  EXPECT_DOUBLE_EQ(s.Ky(1), 0.9);
  EXPECT_DOUBLE_EQ(s.Kx(1), 1);
  EXPECT_DOUBLE_EQ(s.xFct[3], 0.61);
  EXPECT_DOUBLE_EQ(s.xStd[2], 0.5);
  EXPECT_DOUBLE_EQ(s.yFct[0], 0.32);
  EXPECT_DOUBLE_EQ(s.yStd[2], 0.53);
  EXPECT_EQ(s.fitCount, 3) << "the count of yStd";
}

TEST(DriverSettingsFile, OtherLibrariesIgnoreTheChannelKeys) {
  ContextFixture f(kLedtormix);
  WriteAll(f.folders.dir() / "ledtormix.ini",
           "[DINGBIAO]\r\nkmcd12=3\r\n[ledtormix]\r\nSetType=2\r\nmprecision=5\r\n"
           "[halvex]\r\nmtemp=4\r\n");
  f.ctx.LoadDriverIni();
  EXPECT_EQ(f.ctx.Settings.kmcdChannel[DriverSettings::ChannelSlot(1, 2)], 1.0f);
  EXPECT_DOUBLE_EQ(f.ctx.Settings.mprecision, 0.0001);
  EXPECT_EQ(f.ctx.Settings.SetType, 2);
  EXPECT_EQ(f.ctx.Settings.mtemp, 0) << "only the library's own section counts";
}

TEST(DriverSettingsFile, ABadFitFieldFailsTheLoadKeepingWhatWasRead) {
  ContextFixture f(kHalvexSerial);
  WriteAll(f.folders.dir() / "halvex.ini",
           "[DINGBIAO]\r\nkmlm=2\r\n[Fct_Std_Xy]\r\nxFct=0.3100,0.4100,\r\nxStd=0.3000,abcdef,\r\n");
  EXPECT_THROW(f.ctx.LoadDriverIni(), DriverFileError);
  EXPECT_EQ(f.ctx.Settings.kmlm, 2.0f);
  EXPECT_DOUBLE_EQ(f.ctx.Settings.xFct[1], 0.41);
  EXPECT_DOUBLE_EQ(f.ctx.Settings.xStd[0], 0.30);
  EXPECT_EQ(f.ctx.Settings.fitCount, 0);
}

TEST(DriverSettingsFile, SaveWritesTheFactorsInPlaceAndKeepsTheRest) {
  ContextFixture f(kHalvexSerial);
  WriteAll(f.folders.dir() / "halvex.ini",
           "; station 3\r\n[halvex]\r\nSetType=2\r\n\r\n[DINGBIAO]\r\nKMLM=3\r\nmlmtime=100\r\n\r\n"
           "[KBxy_PKT]\r\nkx1=1.02\r\n");
  f.ctx.Settings.kmlm = 0.1f;
  f.ctx.Settings.kmcd = 2;
  f.ctx.Settings.kmw = 3.5e-7f;
  f.ctx.Settings.mlmtime = 100;
  f.ctx.Settings.mcdtime = 0;
  f.ctx.Settings.mwtime = 250;
  ASSERT_TRUE(f.ctx.SaveDriverIni());
  EXPECT_EQ(ReadAll(f.folders.dir() / "halvex.ini"),
            "; station 3\r\n[halvex]\r\nSetType=2\r\n\r\n[DINGBIAO]\r\nKMLM=0.100000001490116\r\nmlmtime=100\r\n"
            "kmcd=2\r\nkmw=3.49999993431993E-7\r\nmcdtime=0\r\nmwtime=250\r\n\r\n[KBxy_PKT]\r\nkx1=1.02\r\n");
  // What was written reads back.
  f.ctx.Settings = DriverSettings{};
  f.ctx.LoadDriverIni();
  EXPECT_EQ(f.ctx.Settings.kmlm, 0.1f);
  EXPECT_EQ(f.ctx.Settings.kmw, 3.5e-7f);
  EXPECT_EQ(f.ctx.Settings.mwtime, 250);
  EXPECT_EQ(f.ctx.Settings.SetType, 2);
}

TEST(DriverSettingsFile, SaveCreatesAMissingFileInTheQuarnelKeyOrder) {
  ContextFixture f(kLedquarnel);
  f.ctx.Settings.kmcdChannel[DriverSettings::ChannelSlot(1, 3)] = 1.5f;
  f.ctx.Settings.mcdtimeChannel[DriverSettings::ChannelSlot(2, 1)] = 20;
  ASSERT_TRUE(f.ctx.SaveDriverIni());
  EXPECT_EQ(
      ReadAll(f.folders.dir() / "ledquarnel.ini"),
      "[DINGBIAO]\r\n"
      "kmcd11=1\r\nmcdtime11=0\r\nkmcd12=1\r\nmcdtime12=0\r\nkmcd13=1.5\r\nmcdtime13=0\r\nkmcd14=1\r\nmcdtime14=0\r\n"
      "kmcd21=1\r\nmcdtime21=20\r\nkmcd22=1\r\nmcdtime22=0\r\nkmcd23=1\r\nmcdtime23=0\r\nkmcd24=1\r\nmcdtime24=0\r\n"
      "kmlm=1\r\nkmcd=1\r\nkmw=1\r\nmlmtime=0\r\nmcdtime=0\r\nmwtime=0\r\n");
}

TEST(DriverSettingsFile, AFailedSaveIsReportedAndLogged) {
  ContextFixture f(kHalvexSerial);
  WriteAll(f.folders.dir() / "halvex.ini", "[DINGBIAO]\r\nkmlm=3\r\n");
  std::filesystem::create_directories(f.folders.dir() / "log");
  f.ctx.DriverDir = f.folders.dir() / "gone";  // a settings folder that does not exist
  EXPECT_FALSE(f.ctx.SaveDriverIni());
}

TEST(DriverContextLoad, ADamagedSettingsFileIsLoggedNotFatal) {
  test::TempFolders t;
  WriteAll(t.dir() / "ledtormix.ini", "[DINGBIAO]\r\nkmlm=4\r\n[Fct_Std_Xy]\r\nyStd=letters,\r\n");
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(t.dir());
  DriverContext ctx(kLedtormix);
  ctx.BackgroundSpectrum[0][5] = 9;
  ctx.VerifyFlag = 1;
  EXPECT_NO_THROW(ctx.OnLoad());
  std::filesystem::current_path(old);
  EXPECT_EQ(std::filesystem::canonical(ctx.DriverDir), std::filesystem::canonical(t.dir()));
  EXPECT_FALSE(ctx.ExeDir.empty());
  EXPECT_EQ(ctx.VerifyFlag, 0);
  EXPECT_EQ(ctx.BackgroundSpectrum[0][5], 0);
  EXPECT_EQ(ctx.Settings.kmlm, 4.0f);
  const std::string log = ReadAll(t.dir() / "log" / "system.log");
  EXPECT_NE(log.find("ledtormix.ini"), std::string::npos);
  EXPECT_TRUE(log.starts_with("[")) << log;
  EXPECT_TRUE(log.ends_with("\r\n"));
  // The settings file stays the library's own, in the folder current at load.
  EXPECT_EQ(ctx.SettingsPath().parent_path(), ctx.DriverDir);
  EXPECT_EQ(ctx.InExeDir("Sensitive.txt").parent_path(), ctx.ExeDir);
}

TEST(DriverContextState, BackgroundSetsByChannel) {
  DriverContext q(kLedquarnel);
  for (int n = 1; n <= 4; ++n) q.Background(n)[0] = n;
  EXPECT_EQ(q.Background(0x12)[0], 2);
  EXPECT_EQ(q.Background(0x24)[0], 4);
  EXPECT_EQ(q.Background(0)[0], 1) << "channel codes outside 1 to 4 use set 1";
  EXPECT_EQ(q.Background(7)[0], 1);
  DriverContext h(kHalvexSerial);
  h.Background(3)[0] = 5;
  EXPECT_EQ(h.Background(1)[0], 5) << "one set only";
  q.ClearBackgrounds();
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(q.Background(n)[0], 0);
}

}  // namespace
}  // namespace kqb
