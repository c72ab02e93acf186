// Test types in a scratch application folder: which files saving stores and choosing copies back per
// spectrometer type, a type with a missing file changing nothing, and names that cannot become a folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/engine/product_types.h"
#include "platform/fileio.h"

namespace kqb {
namespace {

namespace fs = std::filesystem;

class TestTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    app_ = fs::temp_directory_path() / ("kqb_tt_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(app_);
    fs::create_directories(app_);
  }
  void TearDown() override { fs::remove_all(app_); }
  void Put(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
  }
  std::string Get(const fs::path& p) { return ReadFileBytes(p).value_or("<missing>"); }
  // Every file any type may use, in the application folder, each holding "app:<name>".
  void PutAppFiles() {
    for (const char* f : {"KQB7100.ini", "Scalib_CIE.txt", "Sensitive.txt", "halvex.ini", "leducore.ini",
                          "ledtormix.ini", "ledquarnel.ini", "ledt4.ini"}) {
      Put(app_ / f, std::string("app:") + f);
    }
    Put(app_ / "Calibration" / "Cal_standard.vlt", "app:vlt");
  }
  fs::path app_;
};

TEST_F(TestTypes, SaveStoresTheFilesOfTheSpectrometerType) {
  PutAppFiles();
  struct Case {
    int type;
    std::vector<std::string> driver;
  };
  for (const Case& c :
       {Case{3, {"halvex.ini"}}, Case{10, {"halvex.ini"}}, Case{9, {"leducore.ini"}}, Case{11, {"ledtormix.ini"}},
        Case{12, {"ledquarnel.ini"}}, Case{13, {"ledt4.ini", "Cal_standard.vlt"}}}) {
    const std::string name = "type" + std::to_string(c.type);
    ASSERT_EQ(SaveTestType(app_, name, c.type), TestTypeResult::Done) << c.type;
    std::vector<std::string> want = c.driver;
    for (const char* f : {"scalib_CIE.txt", "Sensitive.txt", "KQB7100.ini"}) want.push_back(f);
    std::vector<std::string> got;
    for (const auto& e : fs::directory_iterator(app_ / "testtype" / name)) got.push_back(e.path().filename());
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.type;
  }
  // The responsivity file is found whatever the case of its name.
  EXPECT_EQ(Get(app_ / "testtype" / "type3" / "scalib_CIE.txt"), "app:Scalib_CIE.txt");
  EXPECT_EQ(Get(app_ / "testtype" / "type13" / "Cal_standard.vlt"), "app:vlt");
  EXPECT_EQ(ListTestTypes(app_), (std::vector<std::string>{"type10", "type11", "type12", "type13", "type3", "type9"}));
}

TEST_F(TestTypes, ChooseCopiesBackByType) {
  PutAppFiles();
  const fs::path f = app_ / "testtype" / "A";
  for (const char* n : {"KQB7100.ini", "scalib_CIE.txt", "Sensitive.txt", "halvex.ini", "leducore.ini", "ledtormix.ini",
                        "ledquarnel.ini", "ledt4.ini", "Cal_standard.vlt"}) {
    Put(f / n, std::string("A:") + n);
  }
  struct Case {
    int type;
    std::map<std::string, std::string> want;
  };
  const std::map<std::string, std::string> common = {
      {"KQB7100.ini", "A:KQB7100.ini"}, {"Scalib_CIE.txt", "A:scalib_CIE.txt"}, {"Sensitive.txt", "A:Sensitive.txt"}};
  for (const Case& c :
       {Case{5, {{"halvex.ini", "A:halvex.ini"}, {"leducore.ini", "app:leducore.ini"}}},
        Case{9, {{"leducore.ini", "A:leducore.ini"}, {"halvex.ini", "app:halvex.ini"}}},
        Case{11, {{"ledtormix.ini", "A:ledtormix.ini"}, {"halvex.ini", "app:halvex.ini"}}},
        Case{10, {{"halvex.ini", "app:halvex.ini"}}}, Case{12, {{"ledquarnel.ini", "app:ledquarnel.ini"}}},
        Case{13, {{"Calibration/Cal_standard.vlt", "A:Cal_standard.vlt"}, {"ledt4.ini", "app:ledt4.ini"}}}}) {
    PutAppFiles();
    fs::remove(app_ / "Scalib_CIE.txt");
    Put(app_ / "Scalib_CIE.txt", "app:Scalib_CIE.txt");
    ASSERT_EQ(ChooseTestTypeFiles(app_, "A", c.type), TestTypeResult::Done) << c.type;
    std::map<std::string, std::string> want = common;
    want.insert(c.want.begin(), c.want.end());
    for (const auto& [file, content] : want) EXPECT_EQ(Get(app_ / file), content) << c.type << " " << file;
    // The responsivity file keeps the one name it had: no second spelling appears.
    EXPECT_FALSE(fs::exists(app_ / "scalib_CIE.txt") && fs::exists(app_ / "Scalib_CIE.txt") &&
                 !fs::equivalent(app_ / "scalib_CIE.txt", app_ / "Scalib_CIE.txt"));
  }
}

TEST_F(TestTypes, MissingFileChangesNothing) {
  PutAppFiles();
  const fs::path f = app_ / "testtype" / "B";
  Put(f / "KQB7100.ini", "B:ini");
  Put(f / "scalib_CIE.txt", "B:scalib");
  // Sensitive.txt is missing; a stray one in the testtype folder itself must not be taken either.
  Put(app_ / "testtype" / "Sensitive.txt", "stray");
  std::string detail;
  EXPECT_EQ(ChooseTestTypeFiles(app_, "B", 2, &detail), TestTypeResult::MissingSource);
  EXPECT_EQ(fs::path(detail), f / "Sensitive.txt");
  EXPECT_EQ(Get(app_ / "KQB7100.ini"), "app:KQB7100.ini");
  EXPECT_EQ(Get(app_ / "Sensitive.txt"), "app:Sensitive.txt");
  // A type-13 choice needs the standard-lamp file; the Calibration folder is created when missing.
  Put(f / "Sensitive.txt", "B:sens");
  EXPECT_EQ(ChooseTestTypeFiles(app_, "B", 13, &detail), TestTypeResult::MissingSource);
  EXPECT_EQ(fs::path(detail), f / "Cal_standard.vlt");
  fs::remove_all(app_ / "Calibration");
  Put(f / "Cal_standard.vlt", "B:vlt");
  EXPECT_EQ(ChooseTestTypeFiles(app_, "B", 13), TestTypeResult::Done);
  EXPECT_EQ(Get(app_ / "Calibration" / "Cal_standard.vlt"), "B:vlt");
}

// A save or a choice that cannot write one of its files changes nothing: no folder of a new type, no file of an
// existing one, no file of the station, and the choice is not recorded.
TEST_F(TestTypes, AFailedSaveOrChoiceChangesNothing) {
  PutAppFiles();
  // A new type whose folder cannot be put in place (a file holds its name): its filled temporary folder goes.
  std::string detail;
  Put(app_ / "testtype" / "new", "not a folder");
  EXPECT_EQ(SaveTestType(app_, "new", 1, &detail), TestTypeResult::CopyFailed);
  EXPECT_TRUE(ListTestTypes(app_).empty());
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(app_ / "testtype")) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"new"}) << "a failed save leaves no folder behind";
  fs::remove(app_ / "testtype" / "new");

  // An existing type with a folder where one of its files goes: none of its files change.
  const fs::path old = app_ / "testtype" / "old";
  for (const char* n : {"KQB7100.ini", "scalib_CIE.txt", "halvex.ini"}) Put(old / n, std::string("old:") + n);
  fs::create_directories(old / "Sensitive.txt");
  EXPECT_EQ(SaveTestType(app_, "old", 1, &detail), TestTypeResult::CopyFailed);
  EXPECT_EQ(fs::path(detail), old / "Sensitive.txt");
  for (const char* n : {"KQB7100.ini", "scalib_CIE.txt", "halvex.ini"})
    EXPECT_EQ(Get(old / n), std::string("old:") + n) << n;

  // Choosing a type when one station file cannot be replaced: every station file stays, nothing recorded.
  const fs::path a = app_ / "testtype" / "A";
  Put(a / "KQB7100.ini", "[Dian]\r\ntesttype=5\r\n");
  for (const char* n : {"scalib_CIE.txt", "Sensitive.txt", "halvex.ini"}) Put(a / n, std::string("A:") + n);
  fs::remove(app_ / "halvex.ini");
  fs::create_directories(app_ / "halvex.ini");
  EXPECT_EQ(ChooseTestTypeFiles(app_, "A", 1, &detail, 0), TestTypeResult::CopyFailed);
  EXPECT_EQ(Get(app_ / "KQB7100.ini"), "app:KQB7100.ini");
  EXPECT_EQ(Get(app_ / "Scalib_CIE.txt"), "app:Scalib_CIE.txt");
  EXPECT_EQ(Get(app_ / "Sensitive.txt"), "app:Sensitive.txt");
  fs::remove_all(app_ / "halvex.ini");

  // The same choice once the way is clear: every file in place and the choice recorded in the copied settings.
  EXPECT_EQ(ChooseTestTypeFiles(app_, "A", 1, &detail, 2), TestTypeResult::Done);
  EXPECT_EQ(Get(app_ / "KQB7100.ini"), "[Dian]\r\ntesttype=2\r\n");
  EXPECT_EQ(Get(app_ / "halvex.ini"), "A:halvex.ini");
  // Nothing of the saves is left beside the files.
  for (const fs::path& d : {app_, app_ / "testtype", old, a})
    for (const auto& e : fs::directory_iterator(d)) EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
}

TEST_F(TestTypes, UnsafeNamesAreRefused) {
  PutAppFiles();
  Put(app_ / "KQB7100.ini.bak", "x");
  for (const char* bad : {"", ".", "..", "../up", "a/b", "a\\b", "/abs", "a\nb", "a\tb", " lead", "trail "}) {
    EXPECT_FALSE(IsSafeTestTypeName(bad)) << bad;
    EXPECT_EQ(SaveTestType(app_, bad, 1), TestTypeResult::BadName) << bad;
    EXPECT_EQ(ChooseTestTypeFiles(app_, bad, 1), TestTypeResult::BadName) << bad;
  }
  EXPECT_FALSE(fs::exists(app_ / "testtype"));
  for (const char* good : {"暖白3000K", "type .1", "..a"}) EXPECT_TRUE(IsSafeTestTypeName(good)) << good;
}

}  // namespace
}  // namespace kqb
