// The test-conditions dialog offscreen: what it shows, choosing a supply and confirming (the supply programmed,
// the keys written, the job started), the refusals, and what closing hands back to the main window.
#include "app/ui/settings/measurement_conditions_dialog.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>

#include "app/engine/measurement_job.h"
#include "app/engine/tests/test_boards_fakes.h"
#include "app/engine/tests/test_supply_fakes.h"
#include "app/ui/settings/integration_time_window.h"
#include "app/ui/tests/qt_app.h"
#include "platform/ini.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace kqb::ui {
namespace {

// Runs the dialog against fakes and recorders. The link callbacks only bump counters or append
// strings in the fixture's members, so a test drives the widgets, confirms, then reads those
// members, the record and the settings file.
class TestConditionsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    // Process id and test name keep tests running side by side out of each other's settings file;
    // the removal below clears what an aborted run left.
    dir_ = fs::temp_directory_path() / ("kqb_form2_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The application path outlives the fixture, so the old one is kept for TearDown to put back.
    saved_ = AppPath();
    SetAppPath(dir_);
    cfg_ = testing::DefaultConfig();
    cfg_.jifentime = 120;
    cfg_.testdl = 20;
    cfg_.fdy = 5;
    cfg_.xianya = 30;
    cfg_.Port4 = 3;
    cfg_.RelayPort = 6;
    // The record starts on the tester board, so choosing another supply counts as a change and
    // confirming with this one leaves the dianyuan key unwritten.
    cfg_.dianyuan = kSupplyTesterBoard;
    TestConditionsDialog::Links l;
    // The dialog works on the fixture's own record, which is why tests change cfg_ before showing
    // and read it back after confirming.
    l.cfg = &cfg_;
    l.supplies = &calls_;
    l.texts = &testing::ChineseTexts();
    l.clock = &clock_;
    l.uncheckLeakageBox = [this] { ++leakageUnchecked_; };
    l.setMainBoxes = [this](const QString& a, const QString& b, const QString& c) { mainBoxes_ = {a, b, c}; };
    l.showStatus = [this](const QString& s) { statuses_.push_back(s); };
    l.jobRunning = [this] { return jobRunning_; };
    l.startJob = [this] { ++jobsStarted_; };
    l.showTip = [this](const QString& s) { tips_.push_back(s); };
    form_.SetLinks(l);
  }
  void TearDown() override {
    SetAppPath(saved_);
    fs::remove_all(dir_);
  }
  template <class W>
  W* Get(const char* name) {
    // EXPECT, because ASSERT macros need a function returning void; the name in the message tells
    // which widget was not found.
    W* w = form_.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // click() runs the connected slots before it returns, so expectations can follow directly.
  void Confirm() { Get<QPushButton>("Button1")->click(); }
  std::string Key(const char* section, const char* key) {
    // Reads the file afresh on each call. The default "-" marks an absent key, which keeps "not
    // written" distinct from a written "0".
    return IniFile(dir_ / "KQB7100.ini").ReadString(section, key, "-");
  }

  // Members are initialised in declaration order and form_ is built before SetUp runs, so the
  // application has to be created here, above it.
  bool appReady_ = (EnsureQtApp(), true);  // before any widget
  fs::path dir_, saved_;
  TConfigPara cfg_;
  testing::FakeClock clock_;
  // Takes the address of clock_, so it stays declared after it.
  testing::RecordingSupplyCalls calls_{&clock_};
  TestConditionsDialog form_;
  int leakageUnchecked_ = 0, jobsStarted_ = 0;
  bool jobRunning_ = false;
  std::vector<QString> statuses_, tips_, mainBoxes_;
};

TEST_F(TestConditionsDialogTest, ShowsTheSettingsOfTheRecord) {
  // Set after SetLinks but before show(): the dialog has to pick up the record's values when
  // shown, not when linked.
  cfg_.dianyuan = kSupplyIT68xx;
  cfg_.fandysezhi = 2;
  cfg_.output_boolean = true;
  form_.show();
  EXPECT_EQ(form_.windowTitle(), "测试条件设置");
  EXPECT_EQ(Get<QLineEdit>("Edit27")->text(), "120");
  // Current and voltage boxes carry one decimal (20 gives "20.0"), while the integration time and
  // Edit1 show plain integers.
  EXPECT_EQ(Get<QLineEdit>("Edit18")->text(), "20.0");
  EXPECT_EQ(Get<QLineEdit>("Edit19")->text(), "5.0");
  EXPECT_EQ(Get<QLineEdit>("Edit1")->text(), "30");
  EXPECT_EQ(Get<QComboBox>("cb2")->currentText(), "COM3");
  EXPECT_EQ(Get<QComboBox>("ComboBox1")->currentText(), "COM6");
  EXPECT_FALSE(Get<QComboBox>("ComboBox1")->isEnabled());
  EXPECT_TRUE(Get<QRadioButton>("RadioButton6")->isChecked());
  EXPECT_EQ(Get<QRadioButton>("RadioButton6")->text(), "IT68xx电源供电");
  EXPECT_TRUE(Get<QRadioButton>("RadioButton2")->isChecked());
  EXPECT_TRUE(Get<QCheckBox>("CheckBox1")->isChecked());
  EXPECT_FALSE(Get<QLineEdit>("Edit2")->isVisible()) << "the delays are hidden";
  EXPECT_EQ(Get<QPushButton>("Button1")->text(), "确  定");
  form_.Retranslate(testing::EnglishTexts());
  EXPECT_EQ(Get<QRadioButton>("RadioButton3")->text(), "testing instrument");
  EXPECT_EQ(form_.windowTitle(), "Test condition set");
  form_.hide();
}

TEST_F(TestConditionsDialogTest, ChoosingIT62xxProgrammesItWritesTheKeysAndStartsTheJob) {
  form_.show();
  Get<QRadioButton>("RadioButton5")->setChecked(true);
  // Entries count from COM1, so index 4 is COM5; that 5 returns in the open call and in the port4
  // key.
  Get<QComboBox>("cb2")->setCurrentIndex(4);
  Get<QCheckBox>("CheckBox1")->setChecked(false);
  Confirm();
  // The whole sequence is compared, so an extra or reordered call fails. Limits precede set values
  // and the output comes last; the current limit is one above the set current, 20 + 1 = 21.
  EXPECT_EQ(calls_.Texts(), (std::vector<std::string>{"IT6200comopen(5)", "IT6200ControlMethod(1)",
                                                      "IT6200writeMaxVF(30)", "IT6200writeMaxmA(21)",
                                                      "IT6200writeVF(30)", "IT6200writemA(20)", "IT6200outputset(1)"}));
  EXPECT_EQ(cfg_.dianyuan, kSupplyIT6200);
  EXPECT_EQ(leakageUnchecked_, 1);
  EXPECT_TRUE(tips_.empty()) << "the IT62xx shows no success box";
  EXPECT_EQ(jobsStarted_, 1);
  EXPECT_EQ(Key("Dian", "dianyuan"), "3");
  EXPECT_EQ(Key("ComPort", "port4"), "5");
  EXPECT_EQ(Key("Dian", "testdl"), "-") << "unchanged: not written";
  EXPECT_EQ(Key("Dian", "xianya"), "-") << "unchanged: not written";
  EXPECT_EQ(Key("Dian", "output_boolean"), "0");
  EXPECT_EQ(Key("Dian", "jifentime"), "-") << "the job writes the integration time";
  form_.hide();
}

TEST_F(TestConditionsDialogTest, IT68xxLeavesTheLeakageBoxAnd88xxConfirmsTheOpening) {
  form_.show();
  Get<QRadioButton>("RadioButton6")->setChecked(true);
  Confirm();
  EXPECT_EQ(leakageUnchecked_, 0);
  EXPECT_EQ(cfg_.dianyuan, kSupplyIT68xx);
  calls_.calls.clear();
  calls_.m88OutVf = {30};
  Get<QRadioButton>("RadioButton4")->setChecked(true);
  Confirm();
  // The counter is not reset between the two confirmations, so 1 means only the second one cleared
  // the box.
  EXPECT_EQ(leakageUnchecked_, 1);
  EXPECT_EQ(cfg_.dianyuan, kSupplyM88);
  // Holds the tips of both confirmations, so this also shows that the IT68xx gave none.
  EXPECT_EQ(tips_, std::vector<QString>{"串口打开成功"});
  EXPECT_EQ(Key("Dian", "dianyuan"), "2");
  form_.hide();
}

TEST_F(TestConditionsDialogTest, RefusalsChangeNothingAndStartNothing) {
  form_.show();
  // The supply does not open: the kind in use stays, nothing is written.
  Get<QRadioButton>("RadioButton4")->setChecked(true);
  // A non-zero result makes the fake refuse to open; it stays set for the rest of the test.
  calls_.openResult = 1;
  Confirm();
  EXPECT_EQ(tips_, std::vector<QString>{"串口打开失败"});
  EXPECT_EQ(cfg_.dianyuan, kSupplyTesterBoard);
  EXPECT_EQ(Key("Dian", "dianyuan"), "-");
  EXPECT_EQ(jobsStarted_, 0);

  // A box without a number: a message, the record unchanged.
  tips_.clear();
  calls_.calls.clear();
  Get<QLineEdit>("Edit27")->setText("80");
  // The second character is the letter O, not a zero. Edit27 holds a valid 80, yet the record
  // keeps 120 below: one bad box stops all of them from being stored, and no supply call is made.
  Get<QLineEdit>("Edit18")->setText("2O");
  Confirm();
  EXPECT_EQ(tips_, std::vector<QString>{"数值输入不正确！"});
  EXPECT_EQ(cfg_.jifentime, 120);
  EXPECT_TRUE(calls_.calls.empty());
  EXPECT_EQ(jobsStarted_, 0);

  // A job still running: the settings are stored, the job is not started.
  tips_.clear();
  Get<QLineEdit>("Edit18")->setText("25");
  // Back to the kind already in the record, so only the changed current, 20 to 25, reaches the
  // file.
  Get<QRadioButton>("RadioButton3")->setChecked(true);
  jobRunning_ = true;
  Confirm();
  EXPECT_TRUE(tips_.empty());
  EXPECT_EQ(jobsStarted_, 0);
  // ASSERT, since back() on an empty vector is undefined.
  ASSERT_FALSE(statuses_.empty());
  EXPECT_EQ(statuses_.back(), "测试中,请稍候...");
  EXPECT_EQ(Key("Dian", "testdl"), "25");
  EXPECT_EQ(Key("Dian", "dianyuan"), "-") << "still the tester board: not written";
  form_.hide();
}

// A settings file that cannot be written is reported; the conditions still go to the job.
TEST_F(TestConditionsDialogTest, AnUnwritableSettingsFileIsReported) {
  fs::create_directories(dir_ / "KQB7100.ini");  // a folder in the file's place: no write can replace it
  form_.show();
  Get<QLineEdit>("Edit18")->setText("25");
  Confirm();
  ASSERT_EQ(tips_.size(), 1u);
  EXPECT_TRUE(tips_[0].startsWith(QStringLiteral("Error："))) << tips_[0].toStdString();
  // The record takes the new current even though the file could not be written.
  EXPECT_FLOAT_EQ(cfg_.testdl, 25.0f);
  EXPECT_EQ(jobsStarted_, 1);
  form_.hide();
}

TEST_F(TestConditionsDialogTest, ClosingHandsTheValuesToTheMainWindowAndClearsTheBusyFlag) {
  // TestBusy is shared by the whole process; it is raised here so that the 0 at the end can only
  // come from the dialog.
  TestBusy.store(1);
  form_.show();
  Get<QLineEdit>("Edit18")->setText("35.5");
  Confirm();
  Get<QPushButton>("Button2")->click();
  EXPECT_FALSE(form_.isVisible());
  // The order is Edit18, Edit19, Edit27, with the decimals as the boxes show them.
  EXPECT_EQ(mainBoxes_, (std::vector<QString>{"35.5", "5.0", "120"}));
  EXPECT_EQ(TestBusy.load(), 0);
}

TEST(Form3, IsAnEmptyWindow) {
  EnsureQtApp();
  IntegrationTimeWindow f;
  EXPECT_EQ(f.windowTitle(), "设置积分时间");
  // findChildren searches recursively, so nested widgets would be found too.
  EXPECT_TRUE(f.findChildren<QWidget*>().isEmpty());
}

}  // namespace
}  // namespace kqb::ui
