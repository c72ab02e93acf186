// The language table: the texts as the station shows them, every slot filled, and which language is chosen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "app/engine/config.h"
#include "app/engine/language.h"
#include "platform/codec.h"
#include "platform/fileio.h"
#include "platform/paths.h"

namespace kqb {
namespace {

namespace fs = std::filesystem;

struct Expected {
  const char* name;
  std::string TLanguageSet::*field;
  const char* chinese;
  const char* english;
};

// Texts exactly as the station shows them, blanks and full-width punctuation included.
const Expected kSample[] = {
    {"TextTip", &TLanguageSet::TextTip, "提示", "tip"},
    {"TextStartupError", &TLanguageSet::TextStartupError, "系统启动出错，程序将退出！",
     "Start the system error, the program will quit"},
    {"TextSpectrometerCommunicationNormal", &TLanguageSet::TextSpectrometerCommunicationNormal, "光谱仪通讯正常",
     " spectrometer communication is normal"},
    {"TextSpectrometerTypeNotSupported", &TLanguageSet::TextSpectrometerTypeNotSupported, "不支持该光谱类型",
     "spectrometer type is not supported "},
    {"TextCalibFailedLowEnergy", &TLanguageSet::TextCalibFailedLowEnergy,
     "校准失败！光谱相对能量百分比低于30%，请确认标准灯是否已经点亮！",
     " calibration failed! Please check if the reference standard is lightened!"},
    {"TextSingleTestFinished", &TLanguageSet::TextSingleTestFinished, "单颗测试完毕", " single test finished"},
    {"TextTesting", &TLanguageSet::TextTesting, "测试中,请稍候...", "please wait when testing"},
    {"TextR9MaxBelowMin", &TLanguageSet::TextR9MaxBelowMin, "R9最大值必须大于最小值",
     " maximum of R9 must be larger than minimum"},
    {"TextPowerMaxBelowMin", &TLanguageSet::TextPowerMaxBelowMin, "光功率最大值必须大于最小值",
     " maximum of Efficiency must be larger than minimum"},
    {"TextStdXYEmpty", &TLanguageSet::TextStdXYEmpty, "标准灯x、y坐标值不能为空！",
     "x、y of reference standard cannot be null"},
    {"TextConfirmChangeSorting", &TLanguageSet::TextConfirmChangeSorting, "该操作将更改当前分选参数设置，继续吗？",
     "This will change the sorting of the current parameters set, continue？"},
    {"TextConfirmChangeParams", &TLanguageSet::TextConfirmChangeParams, "该操作将更改当前参数设置，继续吗？",
     "This will change the current parameters set，continue?"},
    {"TextSpectrumChartTitle", &TLanguageSet::TextSpectrumChartTitle,
     "(%)                                      光谱能量相对（%）分布曲线",
     "(%)                                spectrum energy relative distribution curve"},
    {"TextCompanyName", &TLanguageSet::TextCompanyName, "Korvane Optoelectronics Co., Ltd.", "KORVANE"},
    {"TextCalibrationNote", &TLanguageSet::TextCalibrationNote,
     "注意：1、校准时需保证光谱能量比在设定的范围内并已调整好点亮顺序。2、校准过程中请勿将夹具抽出。",
     "note: 1. please make sure the spectrum energy ratio is in right range and lightening order is already set "
     "when calibrating. 2. Please do not pull out the fixture when calibrating."},
    {"TextYDivide", &TLanguageSet::TextYDivide, "Y等分", "Ydivide"},
    {"TextMainPort", &TLanguageSet::TextMainPort, "主机串口：", "main port："},
    {"TextSwitchOffNote", &TLanguageSet::TextSwitchOffNote, "注意！设置时请确保所有灯已熄灭！",
     "Note: please make sure all the LEDs are extincted when setting!"},
    {"TextVoltageSelectTester", &TLanguageSet::TextVoltageSelectTester, "电压选择（主机供电）",
     "voltage select(testing instrument supply)"},
    {"TextOpticalPowerCalibration", &TLanguageSet::TextOpticalPowerCalibration, "光功率校准",
     "optical power calibration"},
    {"TextSortingTest", &TLanguageSet::TextSortingTest, "分光测试", "Sorting test"},
    {"TextTestFailure", &TLanguageSet::TextTestFailure, "测试失败", "test failure"},
};

TEST(LanguageTest, SampleSlotsHoldTheirTextsInBothLanguages) {
  TLanguageSet set;
  set.LoadChineseTexts();
  for (const Expected& e : kSample) EXPECT_EQ(set.*e.field, e.chinese) << e.name;
  set.LoadEnglishTexts();
  for (const Expected& e : kSample) EXPECT_EQ(set.*e.field, e.english) << e.name;
  // The slot table names each slot by its own field.
  for (const Expected& e : kSample) {
    bool found = false;
    for (const TLanguageSlot& s : LanguageSlots())
      if (s.field == e.field) found = std::string(s.name) == e.name;
    EXPECT_TRUE(found) << e.name;
  }
}

TEST(LanguageTest, EveryFillSetsEverySlot) {
  const auto slots = LanguageSlots();
  EXPECT_EQ(slots.size(), 259u);
  std::set<std::string> names;
  for (const TLanguageSlot& s : slots) names.insert(s.name);
  EXPECT_EQ(names.size(), slots.size());
  for (size_t a = 0; a < slots.size(); ++a)
    for (size_t b = a + 1; b < slots.size(); ++b) EXPECT_NE(slots[a].field, slots[b].field) << slots[a].name;

  TLanguageSet set;
  for (const TLanguageSlot& s : slots) EXPECT_TRUE((set.*s.field).empty()) << s.name;
  set.LoadEnglishTexts();
  for (const TLanguageSlot& s : slots) EXPECT_FALSE((set.*s.field).empty()) << s.name;
  set.LoadChineseTexts();
  for (const TLanguageSlot& s : slots) {
    EXPECT_FALSE((set.*s.field).empty()) << s.name;
    EXPECT_EQ(set.*s.field, s.chinese) << s.name;
  }
}

// The windows fall back on these texts while a table holds none; a few the operator sees most.
TEST(LanguageTest, ChineseTextOfAnEntryIsItsSlotsText) {
  for (const TLanguageSlot& s : LanguageSlots()) EXPECT_STREQ(ChineseText(s.field), s.chinese) << s.name;
  EXPECT_STREQ(ChineseText(&TLanguageSet::TextTip), "提示");
  EXPECT_STREQ(ChineseText(&TLanguageSet::TextTesting), "测试中,请稍候...");
  EXPECT_STREQ(ChineseText(&TLanguageSet::TextSaveNameEmpty), "保存文件名不能为空");
}

TEST(LanguageTest, TheSetSaysWhetherItHoldsTheEnglishTexts) {
  TLanguageSet set;
  EXPECT_FALSE(HoldsEnglishTexts(set));
  set.LoadEnglishTexts();
  EXPECT_TRUE(HoldsEnglishTexts(set));
  set.LoadChineseTexts();
  EXPECT_FALSE(HoldsEnglishTexts(set));
}

TEST(LanguageTest, EnglishOnlyForTheExactName) {
  const struct {
    const char* language;
    bool english;
  } cases[] = {{"Chinese", false}, {"English", true},   {"english", false}, {"ENGLISH", false},
               {"", false},        {"English ", false}, {"中文", false}};
  for (const auto& c : cases) {
    TLanguageSet set;
    set.LoadEnglishTexts();  // whatever the table held before
    ChooseLanguageTexts(set, c.language);
    EXPECT_EQ(set.TextTip, c.english ? "tip" : "提示") << '"' << c.language << '"';
  }
}

class LanguageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    dir_ = fs::temp_directory_path() / ("kqb_lang_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    oldApp_ = AppPath();
    SetAppPath(dir_);
  }
  void TearDown() override {
    SetAppPath(oldApp_);
    fs::remove_all(dir_);
  }
  void Put(const std::string& utf8) { std::ofstream(dir_ / "KQB7100.ini", std::ios::binary) << Utf8ToGbk(utf8); }
  std::string Get() { return GbkToUtf8(ReadFileBytes(dir_ / "KQB7100.ini").value_or("")); }
  std::string LoadedTip() {
    TConfigPara cfg;
    TBiaoShi bs;
    TCoordRange range;
    TPositionArrays arrays;
    LoadConfig(cfg, bs, range, arrays);
    TLanguageSet set;
    ChooseLanguageTexts(set, cfg.Language);
    return set.TextTip;
  }
  fs::path dir_, oldApp_;
};

TEST_F(LanguageFileTest, ChoiceFollowsTheSettingsFile) {
  EXPECT_EQ(LoadedTip(), "提示");  // no settings file
  Put("[other]\nlanguage=English\n");
  EXPECT_EQ(LoadedTip(), "tip");
  Put("[Other]\nLanguage=english\n");
  EXPECT_EQ(LoadedTip(), "提示");
}

TEST_F(LanguageFileTest, SwitchRoundTripRestoresChineseAndStoresIt) {
  Put("[Dian]\nzhu=20\n[Other]\nShiJian=180\nLanguage=Chinese\n");
  TConfigPara cfg;
  TLanguageSet set;
  ChooseLanguageTexts(set, "Chinese");
  ASSERT_TRUE(SwitchLanguage(cfg, set, "English"));
  EXPECT_EQ(cfg.Language, "English");
  EXPECT_EQ(set.TextTestIdle, "test free");
  EXPECT_NE(Get().find("Language=English\r\n"), std::string::npos) << Get();
  EXPECT_EQ(LoadedTip(), "tip");

  ASSERT_TRUE(SwitchLanguage(cfg, set, "Chinese"));
  for (const TLanguageSlot& s : LanguageSlots()) EXPECT_EQ(set.*s.field, s.chinese) << s.name;
  const std::string text = Get();
  EXPECT_NE(text.find("[Other]\r\nShiJian=180\r\nLanguage=Chinese\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Dian]\r\nzhu=20\r\n"), std::string::npos) << text;
  EXPECT_EQ(LoadedTip(), "提示");
}

}  // namespace
}  // namespace kqb
