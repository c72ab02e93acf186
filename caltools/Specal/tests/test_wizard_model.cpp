#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "caltools/Specal/tests/fake_drivers.h"
#include "caltools/Specal/wizard_model.h"

namespace fs = std::filesystem;
using namespace kqb;
using namespace kqb::specal;
using kqb::specal::test::Reading;
using kqb::specal::test::S;
using Log = std::vector<std::string>;

namespace {
class Wizard : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("specal_model_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    S() = {};
    State() = {};
  }
  void TearDown() override { fs::remove_all(dir_); }

  void GpType(int t) { std::ofstream(dir_ / "Specal.ini", std::ios::binary) << "[Specal]\r\nGpType=" << t << "\r\n"; }
  void Lamp(const std::string& bytes) { std::ofstream(dir_ / "gpdb.kqb", std::ios::binary) << bytes; }

  // A model of the type, past page 0 on port index 2 (COM3), with lamp data imported.
  WizardModel Ready(int type, int lampK = 2856, int timeMs = 100) {
    GpType(type);
    WizardModel m(test::FakeDrivers(), dir_);
    m.Init();
    Lamp(std::to_string(lampK) + "\r\n" + std::to_string(timeMs) + "\r\n");
    m.Import(dir_ / "gpdb.kqb");
    m.Next(2);
    S().log.clear();
    return m;
  }

  fs::path dir_;
};
}  // namespace

TEST_F(Wizard, TypeFromTheSettingsFile) {
  WizardModel m(test::FakeDrivers(), dir_);
  m.Init();
  EXPECT_EQ(m.CheckedType(), 1) << "no Specal.ini";
  EXPECT_EQ(State().specType, 1);
  GpType(4);
  m.Init();
  EXPECT_EQ(m.CheckedType(), 4);
  GpType(9);
  m.Init();
  EXPECT_EQ(m.CheckedType(), 4) << "a type outside 1..5 leaves the choice as it was";
  m.Next(0);
  EXPECT_EQ(State().specType, 4) << "leaving page 0 takes the checked type";
}

TEST_F(Wizard, Navigation) {
  GpType(3);
  WizardModel m(test::FakeDrivers(), dir_);
  m.Init();
  EXPECT_EQ(m.Page(), 0);
  EXPECT_FALSE(m.BackEnabled());
  EXPECT_TRUE(m.NextEnabled());
  m.Next(4);
  EXPECT_EQ(State().specPort, 5);
  EXPECT_EQ(m.Page(), 1);
  EXPECT_FALSE(m.NextEnabled()) << "next waits for a completed acquisition";
  EXPECT_TRUE(m.BackEnabled());
  m.Back();
  EXPECT_EQ(m.Page(), 0);
  EXPECT_FALSE(m.BackEnabled());
  EXPECT_TRUE(m.NextEnabled());
  m.Next(0);
  EXPECT_EQ(S().log, (Log{"tormixopen", "tormixopen"})) << "SX-B is opened each time page 0 is left";
  m.Back();
  EXPECT_EQ(m.Page(), 0);
  m.Next(0);
  m.Next(0);
  m.Next(0);
  EXPECT_EQ(m.Page(), 3);
  EXPECT_FALSE(m.NextEnabled());
  m.Next(0);
  EXPECT_EQ(m.Page(), 3) << "the last page goes nowhere";
  m.Init();
  EXPECT_EQ(m.Page(), 0);
  EXPECT_TRUE(m.NextEnabled()) << "a reshown window can leave page 0 again";
}

TEST_F(Wizard, LampGate) {
  for (auto [k, refuses] : {std::pair{999, true}, std::pair{1000, false}}) {
    WizardModel m = Ready(1, k);
    const auto acq = m.Acquire();
    const auto cal = m.Calibrate();
    if (refuses) {
      EXPECT_EQ(acq.message, "请先导入光谱标定数据！");
      EXPECT_EQ(cal.message, "请先导入光谱标定数据！");
      EXPECT_TRUE(S().log.empty());
    } else {
      EXPECT_TRUE(acq.message.empty());
      EXPECT_TRUE(acq.enableNext);
      EXPECT_FALSE(S().log.empty());
    }
  }
}

TEST_F(Wizard, ImportIsAllOrNothing) {
  WizardModel m(test::FakeDrivers(), dir_);
  Lamp("2856\r\n100\r\n");
  EXPECT_EQ(m.Import(dir_ / "gpdb.kqb").message, "光谱标定文件导入成功！");
  EXPECT_EQ(State().lampCct, 2856);
  EXPECT_EQ(State().specTime, 100);
  Lamp("3100\r\nfast\r\n");  // line 1 sound, line 2 not: neither value taken
  const auto r = m.Import(dir_ / "gpdb.kqb");
  EXPECT_NE(r.message, "光谱标定文件导入成功！");
  EXPECT_FALSE(r.message.empty());
  EXPECT_EQ(State().lampCct, 2856);
  EXPECT_EQ(State().specTime, 100);
}

TEST_F(Wizard, CallsOfEachType) {
  struct Case {
    int type;
    Log acquire, dark, calibrate;
  };
  const Case cases[] = {
      {1,
       {"SetInteTime 3 100", "ColorTest 3 0 0 2 1"},
       {"SetInteTime 3 100", "ColorTest 3 0 0 2 1", "GetBack 3 100 1", "ColorTest 3 0 0 2 1"},
       {"ColorTest 3 0 0 2 1", "converion 3 2856 100 1", "ColorTest 3 0 0 2 1"}},
      {2,
       {"SetInteTime 3 100", "ColorTest 3 0 0 2 2"},
       {"ColorTest 3 0 0 2 2", "GetBack 3 100 2", "ColorTest 3 0 0 2 2"},
       {"ColorTest 3 0 0 2 2", "converion 3 2856 100 2", "ColorTest 3 0 0 2 2"}},
      {3,
       {"tormixColorTest 100 0 0 2"},
       {"tormixColorTest 100 0 0 2", "tormixGetBack 100", "tormixColorTest 100 0 0 2"},
       {"tormixColorTest 100 0 0 2", "tormixconverion 2856 100", "tormixColorTest 100 0 0 2"}},
      {4,
       {"ucoreColorTest 1 100000 0 0 2"},
       {"ucoreColorTest 1 100000 0 0 2", "ucoreGetBack 100000", "ucoreColorTest 1 100000 0 0 2"},
       {"ucoreColorTest 1 100000 0 0 2", "ucoreconverion 2856 100000", "ucoreColorTest 1 100000 0 0 2"}},
      {5,
       {"usbColorTest 1 100 0 0 2"},
       {"usbColorTest 1 100 0 0 2", "usbGetBack 100", "usbColorTest 1 100 0 0 2"},
       {"usbColorTest 1 100 0 0 2", "usbconverion 2856 100", "usbColorTest 1 100 0 0 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    WizardModel m = Ready(c.type);
    m.Acquire();
    EXPECT_EQ(S().log, c.acquire);
    S().log.clear();
    S().readings = {{0.01}, {0.01}};
    m.Dark();
    EXPECT_EQ(S().log, c.dark);
    S().log.clear();
    S().readings = {{0.5}};
    m.Calibrate();
    EXPECT_EQ(S().log, c.calibrate);
  }
}

TEST_F(Wizard, LampStateGates) {
  // Exactly 0.1: lit for both steps.
  WizardModel m = Ready(3);
  S().readings = {{0.1}};
  auto dark = m.Dark();
  EXPECT_EQ(dark.message, "请熄灭标准灯！");
  EXPECT_FALSE(dark.enableNext);
  EXPECT_EQ(S().log, Log{"tormixColorTest 100 0 0 2"}) << "nothing beyond the first measurement";
  S().log.clear();
  S().readings = {{0.1}, {0.1, 2856}};
  EXPECT_EQ(m.Calibrate().message, "定标成功！");

  S().log.clear();
  S().readings = {{0.0999}};
  const auto cal = m.Calibrate();
  EXPECT_EQ(cal.message, "请点亮标准灯！");
  EXPECT_TRUE(cal.line.empty());
  EXPECT_EQ(S().log, Log{"tormixColorTest 100 0 0 2"});
  S().log.clear();
  S().readings = {{0.0999}, {0.0}};
  dark = m.Dark();
  EXPECT_TRUE(dark.message.empty());
  EXPECT_TRUE(dark.enableNext);
  EXPECT_EQ(S().log.size(), 3u);
}

TEST_F(Wizard, Judgement) {
  struct Case {
    double cct;
    bool ok;
  };
  for (const Case c : {Case{2859.5, false}, Case{2858.5, true}, Case{2853.0, true}, Case{2852.5, false},
                       Case{2856.0, true}, Case{2859.49, true}}) {
    EXPECT_EQ(CctMatches(c.cct, 2856), c.ok) << c.cct;
    WizardModel m = Ready(1);
    S().readings = {{0.5, 0}, {0.5, c.cct}};
    const auto r = m.Calibrate();
    EXPECT_EQ(r.message, c.ok ? "定标成功！" : "定标失败，请重新定标！") << c.cct;
    EXPECT_EQ(r.line.find("λd:"), 0u);
  }
}

TEST_F(Wizard, FailuresAreNeverSuccess) {
  // The calibration export refused: a re-measurement matching the lamp is still no success.
  WizardModel m = Ready(1);
  S().calRc = -1;
  S().readings = {{0.5}, {0.5, 2856}};
  EXPECT_EQ(m.Calibrate().message, "定标失败，请重新定标！");
  // The re-measurement failed: the record is cleared, not the previous reading judged.
  S().calRc = 0;
  S().readings = {{0.5}, {0.5, 2856, -5}};
  const auto r = m.Calibrate();
  EXPECT_EQ(r.message, "定标失败，请重新定标！");
  EXPECT_EQ(r.record[rr::kCct], 0.0);

  // A failed acquisition opens no way on; a failed dark store neither.
  WizardModel a = Ready(2);
  S().readings = {{0.5, 2856, -5}};
  const auto acq = a.Acquire();
  EXPECT_TRUE(acq.ran);
  EXPECT_FALSE(acq.enableNext);
  EXPECT_FALSE(a.NextEnabled());
  S().readings = {{0.0}};
  S().darkRc = -3;
  EXPECT_FALSE(a.Dark().enableNext);
  S().darkRc = 0;
  S().readings = {{0.0, 0, -5}};
  const auto dark = a.Dark();
  EXPECT_FALSE(dark.enableNext);
  EXPECT_TRUE(dark.message.empty()) << "the dark step stays silent";
}

TEST_F(Wizard, TimerOpensTheWayOnlyOnTheAcquisitionPage) {
  WizardModel m = Ready(3);
  EXPECT_TRUE(m.Acquire(true).enableNext);
  m.Next(0);
  ASSERT_EQ(m.Page(), 2);
  const auto r = m.Acquire(true);
  EXPECT_TRUE(r.ran) << "the repetition still measures";
  EXPECT_FALSE(r.enableNext);
  EXPECT_FALSE(m.NextEnabled()) << "the dark step cannot be skipped";
  EXPECT_TRUE(m.Acquire(false).enableNext) << "a click of the button itself is the operator's choice";
}

TEST_F(Wizard, LongLampTimeStaysWithin32BitsForSxE) {
  WizardModel m = Ready(4, 2856, 3000000);
  m.Acquire();
  EXPECT_EQ(S().log, Log{"ucoreColorTest 1 2147483647 0 0 2"});
}

TEST_F(Wizard, ATableThatIsNotPlausibleIsNoSuccessWhateverTheLampReads) {
  static std::string verdict;
  static int judged = 0;
  DriverCalls calls = test::FakeDrivers();
  calls.JudgeTable = [] {
    ++judged;
    return verdict;
  };
  for (const std::string& wrong : {std::string(), std::string("500.0 nm（第 1500 行）的系数达到上限 2")}) {
    verdict = wrong;
    judged = 0;
    GpType(5);
    WizardModel m(calls, dir_);
    m.Init();
    Lamp("2856\r\n100\r\n");
    m.Import(dir_ / "gpdb.kqb");
    m.Next(0);
    S().readings = {{0.5, 0}, {0.5, 2856}};
    const auto r = m.Calibrate();
    EXPECT_EQ(judged, 1);
    EXPECT_EQ(r.message, wrong.empty() ? "定标成功！" : "定标失败，请重新定标！") << wrong;
    EXPECT_EQ(r.line.find("λd:"), 0u);
    EXPECT_EQ(r.line.find("标定表异常：" + wrong) != std::string::npos, !wrong.empty()) << r.line;
  }
}
