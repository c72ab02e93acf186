// The product identification in [Testsign]: round trip of all eight texts, key order of a new section, the other
// lines of the file kept, and a note of several lines that stays one ini line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/engine/config.h"
#include "app/engine/identification.h"
#include "platform/codec.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/paths.h"

namespace kqb {
namespace {

namespace fs = std::filesystem;

class IdentificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kqb_ident_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ini_ = dir_ / "KQB7100.ini";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_, ini_;
};

TBiaoShi Sample() {
  TBiaoShi id;
  id.xinghao = "KQ-5050白光";
  id.changshang = "某某光电";
  id.wendu = "25";
  id.shidu = "60";
  id.renyuan = "张三";
  id.shijian = "2024-05-01";
  id.jigou = "质检部";
  id.beizhu = "第一行\n第二行 C:\\data\\new\n";
  return id;
}

TEST_F(IdentificationTest, RoundTripInKeyOrderKeepingTheRestOfTheFile) {
  std::ofstream(ini_, std::ios::binary) << Utf8ToGbk("[Dian]\r\nzhu=20\r\n; 注释\r\n[Other]\r\nLanguage=Chinese\r\n");
  const TBiaoShi id = Sample();
  ASSERT_TRUE(SaveIdentification(ini_, id));

  const std::string text = GbkToUtf8(ReadFileBytes(ini_).value_or(""));
  EXPECT_EQ(text,
            "[Dian]\r\nzhu=20\r\n; 注释\r\n[Other]\r\nLanguage=Chinese\r\n"
            "[Testsign]\r\nxinghao=KQ-5050白光\r\nchangshang=某某光电\r\nwendu=25\r\nshidu=60\r\nrenyuan=张三\r\n"
            "shijian=2024-05-01\r\njigou=质检部\r\nbeizhu=%ML%第一行\\n第二行 C:\\\\data\\\\new\\n\r\n")
      << text;

  TBiaoShi back;
  LoadIdentification(ini_, back);
  EXPECT_EQ(back.xinghao, id.xinghao);
  EXPECT_EQ(back.changshang, id.changshang);
  EXPECT_EQ(back.wendu, id.wendu);
  EXPECT_EQ(back.shidu, id.shidu);
  EXPECT_EQ(back.renyuan, id.renyuan);
  EXPECT_EQ(back.shijian, id.shijian);
  EXPECT_EQ(back.jigou, id.jigou);
  EXPECT_EQ(back.beizhu, id.beizhu);
}

TEST_F(IdentificationTest, TheSettingsLoadGivesTheNoteAsTyped) {
  // Saving and loading the settings again must not add backslashes to the note each time.
  ASSERT_TRUE(SaveIdentification(ini_, Sample()));
  TConfigPara cfg;
  TBiaoShi id;
  TCoordRange range;
  TPositionArrays arrays;
  const fs::path old = AppPath();
  SetAppPath(dir_);
  LoadConfig(cfg, id, range, arrays);
  ASSERT_TRUE(SaveIdentification(ini_, id));
  LoadConfig(cfg, id, range, arrays);
  SetAppPath(old);
  EXPECT_EQ(id.beizhu, Sample().beizhu);
}

TEST_F(IdentificationTest, OldNotesAndOneLineFields) {
  // A note written by an older program: a backslash that is no escape stays as it stands.
  std::ofstream(ini_, std::ios::binary) << Utf8ToGbk("[Testsign]\r\nbeizhu=C:\\temp\\list\r\nxinghao=A\r\n");
  TBiaoShi id;
  LoadIdentification(ini_, id);
  EXPECT_EQ(id.beizhu, "C:\\temp\\list");
  EXPECT_EQ(id.xinghao, "A");
  EXPECT_EQ(id.jigou, "");

  // A line break pasted into a one-line box cannot break the section.
  id.jigou = "甲\r\n乙";
  id.beizhu = "x\r\ny\rz";
  ASSERT_TRUE(SaveIdentification(ini_, id));
  IniFile f(ini_);
  EXPECT_EQ(f.ReadString("Testsign", "jigou", "?"), "甲 乙");
  EXPECT_EQ(f.ReadString("Testsign", "beizhu", "?"), "%ML%x\\ny\\nz");
  EXPECT_EQ(f.ReadSection("Testsign").size(), 8u);

  EXPECT_EQ(DecodeIdentificationNote(EncodeIdentificationNote("a\\nb\n\\")), "a\\nb\n\\");
}

TEST_F(IdentificationTest, NotesOfOtherProgramsLoadAndSaveUnchanged) {
  // Written by another program: backslash sequences that look like our escapes are the operator's text.
  const std::string file =
      "[Testsign]\r\nxinghao=A\r\nchangshang=\r\nwendu=\r\nshidu=\r\nrenyuan=\r\n"
      "shijian=\r\njigou=\r\nbeizhu=C:\\new\\data \\\\server\\n\r\n";
  std::ofstream(ini_, std::ios::binary) << file;
  TBiaoShi id;
  LoadIdentification(ini_, id);
  EXPECT_EQ(id.beizhu, "C:\\new\\data \\\\server\\n");
  ASSERT_TRUE(SaveIdentification(ini_, id));
  EXPECT_EQ(ReadFileBytes(ini_).value(), file);

  // Every note the program writes reads back as typed, including one that begins with the mark.
  for (const std::string& note : {std::string("C:\\new\\data"), std::string(kEscapedNoteMark) + "x\\n",
                                  std::string("a\nC:\\new"), std::string(), std::string("\n")}) {
    id.beizhu = note;
    ASSERT_TRUE(SaveIdentification(ini_, id));
    TBiaoShi back;
    LoadIdentification(ini_, back);
    EXPECT_EQ(back.beizhu, note);
  }
}

TEST_F(IdentificationTest, UnwritableFileIsReportedAndLeftAlone) {
  fs::create_directories(ini_);  // a folder where the file should be
  EXPECT_FALSE(SaveIdentification(ini_, Sample()));
  EXPECT_TRUE(fs::is_directory(ini_));
}

}  // namespace
}  // namespace kqb
