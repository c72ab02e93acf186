#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "caltools/SpecalWave/tests/fake_wave_drivers.h"
#include "caltools/SpecalWave/wave_model.h"

namespace fs = std::filesystem;
using namespace kqb;
using namespace kqb::specalwave;
using kqb::specalwave::test::W;
using Log = std::vector<std::string>;

namespace {
class Wave : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("specalwave_model_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    W() = {};
    State() = {};
  }
  void TearDown() override { fs::remove_all(dir_); }
  WaveModel Model(int type) {
    std::ofstream(dir_ / "Specal.ini", std::ios::binary) << "[Specal]\r\nGpType=" << type << "\r\n";
    WaveModel m(test::FakeWaveDrivers(), dir_);
    m.Init();
    W().log.clear();
    return m;
  }
  fs::path dir_;
};
}  // namespace

TEST_F(Wave, TimeBoxAndCallsByType) {
  struct Case {
    int type;
    const char* text;
    bool ran;
    std::optional<int> shown;
    Log calls;
  };
  const Case cases[] = {
      {1, "", false, std::nullopt, {}},
      {1, "  ", false, std::nullopt, {}},
      {1, "5", true, 10, {"SetInteTime 3 10", "ColorTest 3 0 0 2 1", "GetWaveData"}},
      {1, "300", true, std::nullopt, {"SetInteTime 3 300", "ColorTest 3 0 0 2 1", "GetWaveData"}},
      {2, "70000", true, 65535, {"SetInteTime 3 65535", "ColorTest 3 0 0 2 2", "GetWaveData"}},
      {4, "5", true, std::nullopt, {"ucoreColorTest 0 5000 0 0 2", "UcoreGetWaveData"}},
      {4, "70000", true, std::nullopt, {"ucoreColorTest 0 70000000 0 0 2", "UcoreGetWaveData"}},
      {3, "5", true, 10, {}},
      {7, "300", true, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " '" + c.text + "'");
    WaveModel m = Model(c.type);
    const auto r = m.Acquire(c.text, 2);
    EXPECT_EQ(r.ran, c.ran);
    EXPECT_EQ(r.correctedTime, c.shown);
    EXPECT_EQ(W().log, c.calls);
  }
}

TEST_F(Wave, SxEOpensAtEveryInit) {
  WaveModel m = Model(4);
  m.Init();
  EXPECT_EQ(W().log, Log{"UcoreOpen"});
  WaveModel n = Model(1);
  n.Init();
  EXPECT_TRUE(W().log.empty());
}

TEST_F(Wave, PeakAndGauge) {
  WaveModel m = Model(1);
  W().c0 = 1100.7;  // the scale reads 0.7 nm too long
  m.Acquire("300", 0);
  const auto pts = m.Points();
  ASSERT_FALSE(pts.empty());
  auto peak = std::max_element(pts.begin(), pts.end(), [](auto a, auto b) { return a.y < b.y; });
  EXPECT_NEAR(peak->x, 546.77, 0.21);
  EXPECT_EQ(peak->y, 100);
  EXPECT_GT(pts.front().x, pts.back().x) << "pixel order: wavelengths fall";
  EXPECT_EQ(m.Gauge(), 42);
}

TEST_F(Wave, FailedMeasurementShowsNothingOld) {
  WaveModel m = Model(1);
  m.Acquire("300", 0);
  ASSERT_FALSE(m.Points().empty());
  W().colorRc = -2;
  W().log.clear();
  m.Acquire("300", 0);
  EXPECT_EQ(W().log, (Log{"SetInteTime 1 300", "ColorTest 1 0 0 2 1"}));
  EXPECT_TRUE(m.Points().empty());
  EXPECT_EQ(m.Gauge(), 0);
}

TEST_F(Wave, ApplyMessages) {
  WaveModel m = Model(1);
  auto r = m.Apply("0.5");
  EXPECT_EQ(r.text, "系统文件丢失！\r\n" + (dir_ / "Sensitive.txt").string());
  EXPECT_EQ(r.caption, "提示");
  EXPECT_FALSE(r.done);
  std::ofstream(dir_ / "Sensitive.txt", std::ios::binary) << "380.1234\r\n-0.4\r\n";
  for (const char* bad : {"2.01", "abc", ""}) {
    r = m.Apply(bad);
    EXPECT_EQ(r.text, "请输入范围在 -2.0 至 2.0 之间的实数值！") << bad;
    EXPECT_EQ(r.caption, "提示");
  }
  r = m.Apply("0.5");
  EXPECT_TRUE(r.done);
  EXPECT_EQ(r.text, "波长校准完成！");
  EXPECT_EQ(r.caption, "");
  std::ifstream in(dir_ / "Sensitive.txt", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "380.6234000000\r\n-0.4\r\n");
}

TEST_F(Wave, AnOffsetIsRefusedAfterASaturatedLine) {
  std::ofstream(dir_ / "Sensitive.txt", std::ios::binary) << "1100\r\n-0.4\r\n";
  WaveModel m = Model(2);
  const struct {
    double saturation;
    bool refused;
  } cases[] = {{0.42, false}, {0.97, false}, {0.98, true}, {1.09, true}};
  for (const auto& c : cases) {
    W().saturation = c.saturation;
    m.Acquire("100", 0);
    EXPECT_EQ(m.Saturated(), c.refused) << c.saturation;
    const BoxMessage r = m.Apply("0");
    EXPECT_EQ(r.done, !c.refused) << c.saturation;
    if (c.refused) {
      EXPECT_EQ(r.text, "谱线饱和，请减小积分时间后重新采集！");
      EXPECT_EQ(r.caption, "提示");
    }
  }
  // The clipped line left the file as it was; a new acquisition below saturation lets the offset through.
  m.Acquire("100", 0);
  W().saturation = 0.5;
  m.Acquire("100", 0);
  EXPECT_TRUE(m.Apply("0.5").done);
  std::ifstream in(dir_ / "Sensitive.txt", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "1100.5000000000\r\n-0.4\r\n");
  // A failed measurement is no saturated line.
  W().saturation = 1.2;
  W().colorRc = -1;
  m.Acquire("100", 0);
  EXPECT_FALSE(m.Saturated());
}
