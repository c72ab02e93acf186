// The test-settings dialog offscreen over a scratch application folder: what OK writes and resizes, the order of
// its refusals (nothing applied), the judge/show coupling, the "*.set" record through the dialog and the
// test-type choice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <filesystem>
#include <fstream>

#include "app/engine/config.h"
#include "app/engine/language.h"
#include "app/engine/measurement_job.h"
#include "app/ui/settings/measurement_settings_dialog.h"
#include "app/ui/tests/qt_app.h"
#include "platform/codec.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/paths.h"

namespace kqb::ui {
namespace {

namespace fs = std::filesystem;

class TestSettingsDialogTest : public ::testing::Test {
 public:
  QLineEdit* E(int n) const { return dialog_->Edit(n); }

 protected:
  void SetUp() override {
    EnsureQtApp();
    savedApp_ = AppPath();
    dir_ = fs::temp_directory_path() / ("kqb_testset_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    SetAppPath(dir_);
    Put(dir_ / "KQB7100.ini",
        "[ComPort]\r\nPort2=1\r\n[Other]\r\nShiJian=20\r\nLanguage=Chinese\r\n"
        "[Dian]\r\nzhu=20\r\nfu=20\r\ngongwei=双\r\ntestrow=2\r\ntestnum=10\r\ntestrow1=2\r\ntestnum1=10\r\n"
        "sewen=2700\r\nsewen2=6500\r\nciexmin=0.3\r\nciexmax=0.4\r\ncieymin=0.3\r\ncieymax=0.4\r\n"
        "ldlmin=0\r\nldlmax=10\r\nlmmin=1\r\nlmmax=1000\r\nramin=1\r\nramax=100\r\nr9min=0\r\nr9max=100\r\n"
        "gglmin=0\r\ngglmax=1000\r\npowermin=40\r\npowermax=60\r\nshowmoshi=1\r\nnum1=0\r\n; kept\r\n"
        "[主]\r\nD1=1\r\n");
    Put(dir_ / "halvex.ini", "[halvex]\r\nSetType=3\r\n");
    Put(dir_ / "ledtormix.ini", "[ledtormix]\r\nSetType=2\r\n");
    Put(dir_ / "leducore.ini", "[leducore]\r\nSetType=1\r\n");
    LanguageSet.LoadChineseTexts();
    ConfigPara = TConfigPara{};
    PositionArrays = TPositionArrays{};
    LoadConfig(ConfigPara, BiaoShi, CoordRange, PositionArrays);
    TestBusy.store(0);

    dialog_ = std::make_unique<TestSettingsDialog>();
    TestSettingsDialog::Prompts p;
    p.warn = [this](const QString&, const QString& t) { warnings_.push_back(t); };
    p.askFile = [this](bool) { return answer_; };
    dialog_->SetPrompts(p);
    TestSettingsDialog::Wiring w;
    w.startJob = [this](int mode) {
      jobs_.push_back(mode);
      return true;
    };
    w.refresh = [this] { ++refreshes_; };
    w.openSpectrometer = [this](int t) {
      calls_.push_back("open " + std::to_string(t));
      return openResult_;
    };
    w.closeSpectrometer = [this](int t) { calls_.push_back("close " + std::to_string(t)); };
    w.reloaded = [this] { ++reloads_; };
    dialog_->SetWiring(w);
    dialog_->FormShow();
  }
  void TearDown() override {
    dialog_.reset();
    SetAppPath(savedApp_);
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(dir_, ec);
  }
  static void Put(const fs::path& p, const std::string& utf8) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << Utf8ToGbk(utf8);
  }
  std::string Settings() const { return ReadFileBytes(dir_ / "KQB7100.ini").value_or(""); }
  QCheckBox* C(int n) const { return dialog_->Check(n); }
  static QString U(const char* s) { return QString::fromUtf8(s); }

  fs::path dir_, savedApp_;
  std::unique_ptr<TestSettingsDialog> dialog_;
  std::vector<QString> warnings_;
  std::vector<int> jobs_;
  std::vector<std::string> calls_;
  QString answer_;
  int refreshes_ = 0, reloads_ = 0, openResult_ = 0;
};

TEST_F(TestSettingsDialogTest, OkWritesTheTestSettingsKeysResizesTheArraysAndSendsTheTimings) {
  PositionArrays.Main.Retest.assign(20, 1);
  PositionArrays.Main.BinName.assign(20, "B7");
  PositionArrays.Main.PhosphorState.assign(20, 3);
  E(29)->setText("3");
  E(30)->setText("10");
  E(31)->setText("2");
  E(33)->setText("5");
  E(38)->clear();  // empty flux limits take 1 and 1000
  E(39)->clear();
  E(32)->setText("150");
  E(53)->setText("1.25");
  C(1)->setChecked(true);
  C(4)->setChecked(true);                    // monochromatic light: SetType 0 in the three driver files
  dialog_->CableList()->setCurrentIndex(0);  // "单"
  TestBusy.store(1);
  dialog_->BitBtn1Click();

  ASSERT_TRUE(warnings_.empty()) << warnings_.front().toStdString();
  EXPECT_EQ(jobs_, std::vector<int>{13});
  EXPECT_EQ(refreshes_, 1);
  EXPECT_EQ(E(38)->text(), "1");
  EXPECT_EQ(E(39)->text(), "1000");
  EXPECT_EQ(ConfigPara.zhu, 30);
  EXPECT_EQ(ConfigPara.fu, 10);
  ASSERT_EQ(PositionArrays.Main.Retest.size(), 30u);
  EXPECT_EQ(PositionArrays.Main.Retest[0], 0);
  EXPECT_EQ(PositionArrays.Main.PhosphorState[5], 0);
  EXPECT_EQ(PositionArrays.Main.BinName[5], "B7");  // bins stay
  EXPECT_EQ(ConfigPara.RelayPlus.size(), 30u);
  EXPECT_EQ(PositionArrays.Deputy.Retest.size(), 30u);

  const IniFile ini(dir_ / "KQB7100.ini");
  {
    // Every key of the dialog reads back as the record now holds it.
    TConfigPara back;
    LoadConfig(back);
    EXPECT_TRUE(ConfigKeysThatDiffer(back, ConfigPara, ConfigKeysWrittenBy(kWriterTestSettings)).empty());
  }
  EXPECT_EQ(ini.ReadInteger("Dian", "num1", -1), 20);
  EXPECT_EQ(ini.ReadInteger("Dian", "D1", -1), -1);
  EXPECT_NE(Settings().find("; kept"), std::string::npos);
  EXPECT_EQ(IniFile(dir_ / "halvex.ini").ReadInteger("halvex", "SetType", -1), 0);
  EXPECT_EQ(IniFile(dir_ / "leducore.ini").ReadInteger("leducore", "SetType", -1), 0);

  // What the next start reads back.
  TConfigPara again;
  LoadConfig(again);
  EXPECT_EQ(again.ifsewen, 1);
  EXPECT_EQ(again.ifshowtc, 1);  // checked with its judge box
  EXPECT_DOUBLE_EQ(again.offggl, 1.25);
  EXPECT_FLOAT_EQ(again.ShiJian, 150.0f);
  EXPECT_EQ(again.zhu, 30);

  // Unchecked, the driver files get back what was read at the last load.
  dialog_->FormShow();
  C(4)->setChecked(false);
  dialog_->BitBtn1Click();
  EXPECT_EQ(IniFile(dir_ / "halvex.ini").ReadInteger("halvex", "SetType", -1), 3);
  EXPECT_EQ(IniFile(dir_ / "ledtormix.ini").ReadInteger("ledtormix", "SetType", -1), 2);
  dialog_->CableList()->setCurrentIndex(1);  // "双"
  dialog_->BitBtn1Click();
  EXPECT_EQ(IniFile(dir_ / "KQB7100.ini").ReadInteger("Dian", "num1", -1), 0);
}

TEST_F(TestSettingsDialogTest, AnUntouchedOkLeavesTheFileByteIdenticalAndAChangedBoxIsTakenAsTyped) {
  // Values the boxes show rounded, a flag stored as 2 (off), an LED kind of 3, an SDCM entry beyond the list.
  Put(dir_ / "KQB7100.ini",
      "[Other]\r\nShiJian=20\r\n[Dian]\r\nzhu=20\r\nfu=20\r\ngongwei=双\r\ntestrow=2\r\ntestnum=10\r\n"
      "testrow1=2\r\ntestnum1=10\r\nsewen=2700\r\nsewen2=6500\r\nciexmin=0.31234\r\nciexmax=0.4\r\n"
      "cieymin=0.3\r\ncieymax=0.4\r\nldlmin=0.05\r\nldlmax=10\r\noffsetzhu=0.25\r\nifsewen=2\r\nLEDtype=3\r\n"
      "num1=1\r\ntempsrc=7\r\nguangputype=3\r\nshowmoshi=2\r\npowermin=40\r\npowermax=60\r\n");
  LoadConfig(ConfigPara, BiaoShi, CoordRange, PositionArrays);
  dialog_->FormShow();
  EXPECT_TRUE(dialog_->Radio(6)->isChecked());  // ultraviolet, as stored
  EXPECT_FALSE(dialog_->Radio(4)->isChecked());
  // Each box shows its form's decimals, and more where the stored value has them: nothing is shown rounded.
  EXPECT_EQ(E(6)->text(), "0.25");
  EXPECT_EQ(E(10)->text(), "0.05");
  EXPECT_EQ(E(3)->text(), "0.31234");
  EXPECT_EQ(E(4)->text(), "0.4000");
  const std::string before = Settings();
  dialog_->BitBtn1Click();
  ASSERT_TRUE(warnings_.empty()) << warnings_.front().toStdString();
  EXPECT_EQ(Settings(), before);
  EXPECT_EQ(ConfigPara.ledtype, 3);
  EXPECT_DOUBLE_EQ(ConfigPara.ldlmin, 0.05);
  EXPECT_DOUBLE_EQ(ConfigPara.offsetzhu, 0.25);
  EXPECT_EQ(ConfigPara.ifsewen, 2);

  // One box changed: only its key changes, as typed; the rounded neighbours keep their stored values.
  dialog_->FormShow();
  E(10)->setText("0.07");
  dialog_->BitBtn1Click();
  ASSERT_TRUE(warnings_.empty()) << warnings_.front().toStdString();
  std::string expected = before;
  const std::string from = "ldlmin=0.05", to = "ldlmin=0.07";
  expected.replace(expected.find(from), from.size(), to);
  EXPECT_EQ(Settings(), expected);

  // The LED kind chosen by the operator is taken.
  dialog_->FormShow();
  dialog_->Radio(5)->setChecked(true);
  dialog_->BitBtn1Click();
  EXPECT_EQ(IniFile(dir_ / "KQB7100.ini").ReadInteger("Dian", "LEDtype", -1), 2);
}

TEST_F(TestSettingsDialogTest, RefusalsComeInOrderAndApplyNothing) {
  struct Case {
    const char* name;
    std::function<void(TestSettingsDialogTest&)> edit;
    const char* text;
    std::vector<std::pair<int, const char*>> boxes;  // boxes the refusal sets
  };
  const std::vector<Case> cases = {
      {"columns",
       [](TestSettingsDialogTest& t) { t.E(30)->setText("21"); },
       "列数最大不能超过20！",
       {{30, "20"}, {33, "20"}}},
      {"rows",
       [](TestSettingsDialogTest& t) { t.E(31)->setText("18"); },
       "排数最大不能超过17！",
       {{29, "17"}, {31, "17"}}},
      {"cct equal",
       [](TestSettingsDialogTest& t) {
         t.E(1)->setText("2500");
         t.E(2)->setText("2500");
       },
       "色温最大值必须大于最小值！",
       {}},
      {"x before y",
       [](TestSettingsDialogTest& t) {
         t.E(3)->setText("0.5");
         t.E(5)->setText("0.5");
       },
       "CIE-x最大值必须大于最小值！",
       {}},
      {"power",
       [](TestSettingsDialogTest& t) {
         t.E(48)->setText("9");
         t.E(49)->setText("8");
       },
       "光功率最大值必须大于最小值",
       {}},
      {"energy",
       [](TestSettingsDialogTest& t) {
         t.E(15)->setText("60");
         t.E(16)->setText("40");
       },
       "能量线上限值必须大于下限值！",
       {}},
      {"negative delay", [](TestSettingsDialogTest& t) { t.E(32)->setText("-5"); }, "数值输入不正确！", {}},
      {"negative columns from a damaged file",
       [](TestSettingsDialogTest& t) { t.E(33)->setText("-10"); },
       "数值输入不正确！",
       {}},
      {"bad offset",
       [](TestSettingsDialogTest& t) {
         t.E(9)->setText("1.2.3");
         t.E(8)->setText("2");
       },
       "数值输入不正确！",
       {}},
  };
  const std::string before = Settings();
  const TConfigPara saved = ConfigPara;
  for (const Case& c : cases) {
    dialog_->FormShow();
    warnings_.clear();
    c.edit(*this);
    dialog_->BitBtn1Click();
    ASSERT_EQ(warnings_.size(), 1u) << c.name;
    EXPECT_EQ(warnings_[0], U(c.text)) << c.name;
    for (const auto& [n, text] : c.boxes) EXPECT_EQ(E(n)->text(), text) << c.name << " Edit" << n;
    EXPECT_EQ(Settings(), before) << c.name;
    EXPECT_TRUE(jobs_.empty()) << c.name;
    EXPECT_EQ(ConfigPara.offsetlm, saved.offsetlm) << c.name << ": nothing stored before the failure";
    EXPECT_EQ(ConfigPara.sewen, saved.sewen) << c.name;
  }
}

TEST_F(TestSettingsDialogTest, CableChoiceIsKeptInEitherLanguage) {
  // After the switch to English the list shows "single" / "double"; the choice still means the same cable.
  ConfigPara.Language = "English";
  LanguageSet.LoadEnglishTexts();
  dialog_->Retranslate(LanguageSet);
  ASSERT_EQ(dialog_->CableList()->itemText(0), "single");
  for (auto [entry, num1] : {std::pair{0, 20}, std::pair{1, 0}}) {
    dialog_->CableList()->setCurrentIndex(entry);
    dialog_->BitBtn1Click();
    ASSERT_TRUE(warnings_.empty()) << warnings_.front().toStdString();
    EXPECT_EQ(ConfigPara.num1, num1) << entry;
    EXPECT_EQ(IniFile(dir_ / "KQB7100.ini").ReadInteger("Dian", "num1", -1), num1) << entry;
    dialog_->FormShow();
    EXPECT_EQ(dialog_->CableList()->currentIndex(), entry);
  }
  // Only the exact name is English, as for the language table.
  ConfigPara.Language = "english";
  dialog_->Retranslate(LanguageSet);
  EXPECT_EQ(dialog_->CableList()->itemText(0), U("单"));
}

TEST_F(TestSettingsDialogTest, JudgeBoxChecksAndLocksItsShowBox) {
  for (auto [judge, show] : {std::pair{1, 7}, std::pair{17, 18}, std::pair{6, 10}}) {
    C(judge)->setChecked(false);
    C(show)->setChecked(false);
    C(judge)->setChecked(true);
    EXPECT_TRUE(C(show)->isChecked());
    EXPECT_FALSE(C(show)->isEnabled());
    C(judge)->setChecked(false);
    EXPECT_TRUE(C(show)->isChecked());
    EXPECT_TRUE(C(show)->isEnabled());
  }
  dialog_->Radio(2)->setChecked(true);
  EXPECT_FALSE(dialog_->findChild<QWidget*>("GroupBox7")->isEnabled());
  EXPECT_TRUE(dialog_->findChild<QWidget*>("GroupBox8")->isEnabled());
}

TEST_F(TestSettingsDialogTest, SettingsRecordSavesAndLoadsThroughTheBoxes) {
  E(1)->setText("3000");
  E(9)->setText("-0.0025");
  E(13)->setText("7");
  C(2)->setChecked(true);
  dialog_->Radio(2)->setChecked(true);
  answer_ = QString::fromStdString((dir_ / "mine").string());  // typed without extension
  dialog_->Button4Click();
  ASSERT_TRUE(warnings_.empty());
  ASSERT_EQ(ReadFileBytes(dir_ / "mine.set").value_or("").size(), 448u);

  E(1)->setText("1");
  E(9)->setText("0");
  E(13)->setText("0");
  C(2)->setChecked(false);
  dialog_->Radio(1)->setChecked(true);
  answer_ = QString::fromStdString((dir_ / "mine.set").string());
  dialog_->Button5Click();
  EXPECT_EQ(E(1)->text(), "3000");
  EXPECT_EQ(E(9)->text(), "-0.0025");
  EXPECT_EQ(E(13)->text(), "7");
  EXPECT_TRUE(C(2)->isChecked());
  EXPECT_TRUE(dialog_->Radio(2)->isChecked());
  EXPECT_EQ(ConfigPara.sewen, 2700);  // loading only fills the boxes

  // A short file is refused with a message and changes no box.
  const std::string bytes = ReadFileBytes(dir_ / "mine.set").value();
  ASSERT_TRUE(WriteFileAtomic(dir_ / "short.set", bytes.substr(0, 447)));
  E(1)->setText("1234");
  answer_ = QString::fromStdString((dir_ / "short.set").string());
  dialog_->Button5Click();
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_EQ(E(1)->text(), "1234");
}

TEST_F(TestSettingsDialogTest, ChoosingATestTypeCopiesReloadsReopensAndRefills) {
  const fs::path a = dir_ / "testtype" / "A";
  Put(a / "KQB7100.ini", "[ComPort]\r\nPort2=11\r\n[Dian]\r\nsewen=3333\r\nsewen2=7000\r\nzhu=20\r\nfu=20\r\n");
  Put(a / "scalib_CIE.txt", "1\r\n");
  Put(a / "Sensitive.txt", "s\r\n");
  Put(a / "halvex.ini", "[halvex]\r\nSetType=5\r\n");
  const fs::path b = dir_ / "testtype" / "B";
  Put(b / "KQB7100.ini", "[Dian]\r\nsewen=1\r\n");
  dialog_->FormShow();
  ASSERT_EQ(dialog_->TestTypeList()->count(), 2);

  // B lacks its calibration files: nothing changes.
  const std::string before = Settings();
  dialog_->TestTypeList()->setCurrentIndex(1);
  dialog_->ComboBox2Change();
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_EQ(warnings_[0], QString::fromStdString((b / "scalib_CIE.txt").string()) + U("文件不存在！"));
  EXPECT_EQ(dialog_->TestTypeList()->currentIndex(), -1);
  EXPECT_EQ(Settings(), before);
  EXPECT_TRUE(calls_.empty());

  warnings_.clear();
  openResult_ = -1;
  dialog_->TestTypeList()->setCurrentIndex(0);
  dialog_->ComboBox2Change();
  EXPECT_EQ(ConfigPara.sewen, 3333);
  EXPECT_EQ(ConfigPara.Port2, 11);
  EXPECT_EQ(ConfigPara.testtype, 0);
  EXPECT_EQ(IniFile(dir_ / "KQB7100.ini").ReadInteger("Dian", "testtype", -1), 0);
  EXPECT_EQ(IniFile(dir_ / "halvex.ini").ReadInteger("halvex", "SetType", -1), 5);  // type 1 before the reload
  EXPECT_EQ(reloads_, 1);
  EXPECT_EQ(calls_, (std::vector<std::string>{"close 11", "open 11"}));
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_EQ(warnings_[0], U("光谱读取失败"));
  EXPECT_EQ(E(1)->text(), "3333");  // the boxes show the chosen type
  EXPECT_EQ(dialog_->TestTypeList()->currentIndex(), 0);
}

// The list shows a test type as chosen only when one was: no [Dian] testtype (it reads as 0) selects nothing.
TEST_F(TestSettingsDialogTest, TheTestTypeListShowsNoChoiceUntilOneWasMade) {
  for (const char* name : {"A", "B"}) Put(dir_ / "testtype" / name / "KQB7100.ini", "[Dian]\r\nsewen=1\r\n");
  ASSERT_EQ(ConfigPara.testtype, 0);
  dialog_->FormShow();
  ASSERT_EQ(dialog_->TestTypeList()->count(), 2);
  EXPECT_EQ(dialog_->TestTypeList()->currentIndex(), -1);
  IniFile(dir_ / "KQB7100.ini").WriteInteger("Dian", "testtype", 1);
  ConfigPara.testtype = 1;
  dialog_->FormShow();
  EXPECT_EQ(dialog_->TestTypeList()->currentIndex(), 1);
}

// A choice whose files cannot all be written (here a folder holds the place of "halvex.ini"): no file changes, the
// station keeps its type and the list shows it again, and nothing is reloaded or reopened.
TEST_F(TestSettingsDialogTest, AFailedTestTypeChoiceKeepsTheOldType) {
  for (const char* name : {"A", "B"}) {
    const fs::path t = dir_ / "testtype" / name;
    Put(t / "KQB7100.ini", std::string("[ComPort]\r\nPort2=11\r\n[Dian]\r\nsewen=3333\r\n"));
    Put(t / "scalib_CIE.txt", "1\r\n");
    Put(t / "Sensitive.txt", "s\r\n");
    Put(t / "halvex.ini", "[halvex]\r\nSetType=5\r\n");
  }
  ConfigPara.testtype = 0;
  dialog_->FormShow();
  ASSERT_EQ(dialog_->TestTypeList()->count(), 2);
  fs::remove_all(dir_ / "halvex.ini");
  fs::create_directories(dir_ / "halvex.ini");
  const std::string before = Settings();
  const double sewen = ConfigPara.sewen;
  dialog_->TestTypeList()->setCurrentIndex(1);
  dialog_->ComboBox2Change();
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_EQ(warnings_[0],
            U("文件无法写入：") + QString::fromStdString((dir_ / "halvex.ini").string()) + U("\n测试类型未更改。"));
  EXPECT_EQ(Settings(), before);
  EXPECT_FALSE(fs::exists(dir_ / "scalib_CIE.txt"));
  EXPECT_EQ(ConfigPara.testtype, 0);
  EXPECT_EQ(ConfigPara.sewen, sewen);
  EXPECT_EQ(reloads_, 0);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(dialog_->TestTypeList()->currentIndex(), 0);
}

TEST_F(TestSettingsDialogTest, ClosingClearsTheBusyFlag) {
  TestBusy.store(1);
  dialog_->Button1Click();
  EXPECT_EQ(TestBusy.load(), 0);
}

}  // namespace
}  // namespace kqb::ui
