// The flow-list CSV file byte for byte (GBK captions, CR LF, a "," after every field), whatever the locale, and
// the all-or-nothing replacement of an older export.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/engine/flow_list_csv.h"
#include "platform/fileio.h"

namespace kqb {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kChineseCaptions = {
    "  NO",  "Tc(k)", "△Tc(k)", "λd(nm)", "λp(nm)",           "△λ",   "CIE-x",  "CIE-y",   "Ra",       "фv(lm)", "R9",
    "P(mw)", "Vf(V)", "I(mA)",  "P(w)",   "Efficiency(lm/w)", "SDCM", "IR(uA)", "BIN NO.", "BIN name", "Time"};

// The caption line in GBK as a station's spreadsheet reads it: △ A1 F7, λ A6 CB, ф A7 E6.
const std::string kChineseCaptionLine =
    "  NO,Tc(k),\xA1\xF7Tc(k),\xA6\xCB"
    "d(nm),\xA6\xCBp(nm),\xA1\xF7\xA6\xCB,CIE-x,CIE-y,Ra,\xA7\xE6v(lm),R9,"
    "P(mw),Vf(V),I(mA),P(w),Efficiency(lm/w),SDCM,IR(uA),BIN NO.,BIN name,Time,\r\n";

FlowListCsvRow Row(std::string caption, std::vector<std::string> texts) {
  return {std::move(caption), std::move(texts)};
}

TEST(FlowListCsv, BytesOfCaptionsAndRowsInAnyLocale) {
  FlowListCsvTable t;
  t.captions = kChineseCaptions;
  t.rows.push_back(Row("12_7", {"5000",   "0",       "0.0",  "450.2", "20.1",   "0.3127",           "0.3291",
                                "80.5",   "120.000", "12.0", "0.00",  "3.100",  "350.00",           "1.085",
                                "110.60", "2.51",    "0.10", "2",     "A1白光", "24-05-01 08:09:10"}));
  // A row the grading left without its bin texts still has one field per column.
  t.rows.push_back(Row("12_6", {"4990", "-10"}));
  const std::string expected =
      kChineseCaptionLine +
      "12_7,5000,0,0.0,450.2,20.1,0.3127,0.3291,80.5,120.000,12.0,0.00,3.100,350.00,1.085,110.60,2.51,0.10,2,"
      "A1\xB0\xD7\xB9\xE2,24-05-01 08:09:10,\r\n"
      "12_6,4990,-10,,,,,,,,,,,,,,,,,,,\r\n";
  for (const char* loc : {"C", "de_DE.UTF-8"}) {
    const char* set = std::setlocale(LC_ALL, loc);
    if (!set && std::string(loc) != "C") {
      ADD_FAILURE() << "locale " << loc << " is not installed";
      continue;
    }
    EXPECT_EQ(FlowListCsv::bytes(t), expected) << loc;
  }
  std::setlocale(LC_ALL, "C");
}

TEST(FlowListCsv, EmptyListAndEnglishCaptions) {
  FlowListCsvTable t;
  t.captions = kChineseCaptions;
  EXPECT_EQ(FlowListCsv::bytes(t), kChineseCaptionLine);
  // The second screen's English list: only the titles differ.
  t.captions[4] = "Wp(nm)";
  t.captions[19] = "BIN Name";
  const std::string b = FlowListCsv::bytes(t);
  EXPECT_NE(b.find(",Wp(nm),"), std::string::npos);
  EXPECT_EQ(b.substr(b.size() - 16), "BIN Name,Time,\r\n");
  // Commas and line breaks in a text go out as they stand; nothing is quoted.
  t.rows.push_back(Row("1_1", {"a,b", "c\r\nd"}));
  EXPECT_NE(FlowListCsv::bytes(t).find("1_1,a,b,c\r\nd,"), std::string::npos);
}

class FlowListCsvFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kqb_csv_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(FlowListCsvFile, WritesReplacesAndRefusesBadNames) {
  FlowListCsvTable t;
  t.captions = {"  NO", "Tc(k)"};
  t.rows.push_back(Row("1_1", {"5000"}));
  const fs::path f = dir_ / "main.csv";
  std::ofstream(f, std::ios::binary) << "an older, longer export\r\nline 2\r\nline 3\r\n";
  ASSERT_EQ(FlowListCsv::write(f, t), FlowListCsv::Status::Ok);
  EXPECT_EQ(ReadFileBytes(f).value_or(""), "  NO,Tc(k),\r\n1_1,5000,\r\n");

  for (const fs::path& bad : {fs::path(), dir_ / "", dir_ / ".", dir_ / "..", dir_})
    EXPECT_EQ(FlowListCsv::write(bad, t), FlowListCsv::Status::BadName) << bad;
}

TEST_F(FlowListCsvFile, FailedWriteLeavesTheOldFile) {
  // The disk "fills up" half way through the new file: a file-size limit stops the write, for root as well.
  const fs::path f = dir_ / "main.csv";
  std::ofstream(f, std::ios::binary) << "old export\r\n";
  FlowListCsvTable t;
  t.captions = {"  NO"};
  for (int i = 0; i < 200; ++i) t.rows.push_back(Row(std::to_string(i) + "_1", {"5000", "0.3127"}));
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string reason;
  const FlowListCsv::Status st = FlowListCsv::write(f, t, &reason);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(st, FlowListCsv::Status::WriteFailed);
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(ReadFileBytes(f).value_or(""), "old export\r\n");
  // Nothing but the old file is left in the folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(FlowListCsvFile, FailedWriteIntoMissingFolderCreatesNothing) {
  // Works as root too: the folder does not exist, so neither the file nor a temporary can appear.
  FlowListCsvTable t;
  t.captions = {"  NO"};
  std::string reason;
  EXPECT_EQ(FlowListCsv::write(dir_ / "gone" / "x.csv", t, &reason), FlowListCsv::Status::WriteFailed);
  EXPECT_FALSE(fs::exists(dir_ / "gone"));
}

}  // namespace
}  // namespace kqb
