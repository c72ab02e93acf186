#include "app/ui/main/station.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QMainWindow>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "app/engine/config.h"
#include "app/ui/tests/qt_app.h"
#include "platform/paths.h"

namespace kqb::ui {
namespace {

namespace fs = std::filesystem;

// A scratch working directory with the files a test puts there.
class StationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    savedApp_ = AppPath();
    savedCwd_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("kqb_station_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(savedCwd_);
    SetAppPath(savedApp_);
    fs::remove_all(dir_);
  }
  void Write(const char* name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
  std::vector<std::string> Files() {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path savedApp_, savedCwd_, dir_;
};

TEST_F(StationTest, DataModuleThenEveryWindowInOrderThenTheMainWindowShows) {
  std::vector<std::string> order;
  DataModuleLoaders l;
  l.loadConfig = [&] { order.push_back("LoadConfig"); };
  l.loadBins = [&](const fs::path&) { order.push_back("LoadBinsFromIni"); };
  l.loadRejectBins = [&] { order.push_back("LoadRejectBins"); };
  ConfigPara.Port2 = 1;  // a serial spectrometer: the show opens no device (and shows no box about it)
  Station station(l);
  bool boxShown = false;
  ASSERT_TRUE(station.Start([&](const QString&, const QString&) { boxShown = true; },
                            [&](QObject* o) { order.push_back(o->objectName().toStdString()); }));
  EXPECT_FALSE(boxShown);
  EXPECT_EQ(order, (std::vector<std::string>{
                       "LoadConfig", "LoadBinsFromIni", "LoadRejectBins", "frmMain",    "frmreport", "frmguangdb",
                       "testset",    "frmcsedit",       "frmfenji",       "Form2",      "screen1",   "frmguangpu",
                       "Form1",      "frm_listview",    "frmabout",       "frmbiaoshi", "frmdaba",   "frmfenxuan",
                       "Form3",      "frmtiaoxu",       "Form5",          "frm_lm",     "frmggl",    "frmtesttype"}));
  AppForms* f = station.Forms();
  EXPECT_TRUE(f->mainWindow->isVisible());
  EXPECT_EQ(f->mainWindow->windowTitle(), "KQB7100");
  EXPECT_FALSE(f->testSettings->isVisible());
  EXPECT_EQ(f->testSettings->windowTitle(), "测试设置");
  EXPECT_EQ(f->testConditions->windowTitle(), "测试条件设置");
  EXPECT_NE(station.Host(), nullptr);

  // A later start's announcement brings a minimised main window back.
  f->mainWindow->showMinimized();
  station.ComeToFront();
  EXPECT_FALSE(f->mainWindow->isMinimized());
}

TEST_F(StationTest, StartupFailureShowsTheErrorAndCreatesNoWindow) {
  const struct {
    const char* desc;
    const char* ini;
    bool throwingBins;
    const char* caption;
    const char* text;
  } cases[] = {
      {"damaged SDCM.txt", nullptr, false, "提示",
       "系统启动出错，程序将退出！\r\nSDCM.txt line 2: six fields expected, 3 found"},
      {"damaged SDCM.txt, English", "[Other]\r\nLanguage=English\r\n", false, "tip",
       "Start the system error, the program will quit\r\nSDCM.txt line 2: six fields expected, 3 found"},
      {"bin load raises", nullptr, true, "提示", "系统启动出错，程序将退出！\r\n[SortVF] cannot be read"},
  };
  // Windows other tests of this program left alive are no concern here; only new ones are.
  const QWidgetList windowsBefore = QApplication::topLevelWidgets();
  for (const auto& c : cases) {
    fs::remove(dir_ / "KQB7100.ini");
    fs::remove(dir_ / "SDCM.txt");
    if (c.ini) Write("KQB7100.ini", c.ini);
    if (!c.throwingBins) Write("SDCM.txt", "A,0.3,0.3,1,2,3\r\nB,0.3,0.3\r\n");
    const auto before = Files();

    std::unique_ptr<Station> station;
    if (c.throwingBins) {
      DataModuleLoaders l;
      l.loadConfig = [] { LoadConfig(ConfigPara); };
      l.loadBins = [](const fs::path&) { throw std::runtime_error("[SortVF] cannot be read"); };
      station = std::make_unique<Station>(l);
    } else {
      station = std::make_unique<Station>();  // the program's own loaders
    }
    QString caption, text;
    int boxes = 0;
    int windows = 0;
    EXPECT_FALSE(station->Start(
        [&](const QString& cap, const QString& t) {
          caption = cap;
          text = t;
          ++boxes;
        },
        [&](QObject*) { ++windows; }))
        << c.desc;
    EXPECT_EQ(boxes, 1) << c.desc;
    EXPECT_EQ(caption.toStdString(), c.caption) << c.desc;
    EXPECT_EQ(text.toStdString(), c.text) << c.desc;
    EXPECT_EQ(windows, 0) << c.desc;
    EXPECT_EQ(station->Forms(), nullptr) << c.desc;
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_TRUE(windowsBefore.contains(w)) << c.desc;
    station.reset();
    EXPECT_EQ(Files(), before) << c.desc << ": nothing may be written on the way out";
  }
}

TEST_F(StationTest, MissingSettingsFileIsNoFailure) {
  Station station;
  bool boxShown = false;
  EXPECT_TRUE(station.Start([&](const QString&, const QString&) { boxShown = true; }));
  EXPECT_FALSE(boxShown);
  EXPECT_EQ(ConfigPara.zhu, 20);  // the defaults
}

}  // namespace
}  // namespace kqb::ui
