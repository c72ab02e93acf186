// Every workbook written here is read back with libfreexl itself, cell by cell, as well as through our reader.
#include <freexl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/fileio.h"
#include "platform/xls/xls.h"

namespace kqb {
namespace {

namespace fs = std::filesystem;

class XlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kqb_xls_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// What freexl sees in one cell.
struct RawCell {
  int type = FREEXL_CELL_NULL;
  double number = 0;
  std::string text;
};

// Opens the file with freexl, selects the sheet of that name and returns its cells; fails the test when freexl
// does not accept the file.
std::vector<std::vector<RawCell>> FreexlCells(const fs::path& file, const std::string& sheetName) {
  std::vector<std::vector<RawCell>> out;
  const void* h = nullptr;
  EXPECT_EQ(freexl_open(file.c_str(), &h), FREEXL_OK);
  if (!h) return out;
  unsigned count = 0;
  EXPECT_EQ(freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &count), FREEXL_OK);
  unsigned biff = 0;
  EXPECT_EQ(freexl_get_info(h, FREEXL_BIFF_VERSION, &biff), FREEXL_OK);
  EXPECT_EQ(biff, static_cast<unsigned>(FREEXL_BIFF_VER_8));
  int found = -1;
  for (unsigned i = 0; i < count; ++i) {
    const char* name = nullptr;
    EXPECT_EQ(freexl_get_worksheet_name(h, static_cast<unsigned short>(i), &name), FREEXL_OK);
    if (name && sheetName == name) found = static_cast<int>(i);
  }
  EXPECT_GE(found, 0) << "no sheet " << sheetName;
  if (found >= 0) {
    unsigned rows = 0;
    unsigned short cols = 0;
    EXPECT_EQ(freexl_select_active_worksheet(h, static_cast<unsigned short>(found)), FREEXL_OK);
    EXPECT_EQ(freexl_worksheet_dimensions(h, &rows, &cols), FREEXL_OK);
    out.assign(rows, std::vector<RawCell>(cols));
    for (unsigned r = 0; r < rows; ++r) {
      for (unsigned short c = 0; c < cols; ++c) {
        FreeXL_CellValue v;
        EXPECT_EQ(freexl_get_cell_value(h, r, c, &v), FREEXL_OK);
        RawCell& cell = out[r][c];
        cell.type = v.type;
        if (v.type == FREEXL_CELL_DOUBLE) cell.number = v.value.double_value;
        if (v.type == FREEXL_CELL_INT) cell.number = v.value.int_value;
        if (v.type == FREEXL_CELL_TEXT || v.type == FREEXL_CELL_SST_TEXT) cell.text = v.value.text_value;
      }
    }
  }
  freexl_close(h);
  return out;
}

// Compares the sheet as freexl reads it with what was written: numbers exactly, texts byte for byte, empty
// cells (and cells past the end of a shorter row) as NULL.
void ExpectSheetAsWritten(const fs::path& file, const XlsSheet& sheet) {
  auto cells = FreexlCells(file, sheet.name);
  std::size_t lastRow = 0, width = 0;
  for (std::size_t r = 0; r < sheet.rows.size(); ++r)
    for (std::size_t c = 0; c < sheet.rows[r].size(); ++c)
      if (!sheet.rows[r][c].IsEmpty()) {
        lastRow = std::max(lastRow, r + 1);
        width = std::max(width, c + 1);
      }
  ASSERT_EQ(cells.size(), lastRow);
  for (std::size_t r = 0; r < lastRow; ++r) {
    ASSERT_EQ(cells[r].size(), width);
    for (std::size_t c = 0; c < width; ++c) {
      XlsCell want = c < sheet.rows[r].size() ? sheet.rows[r][c] : XlsCell();
      const RawCell& got = cells[r][c];
      SCOPED_TRACE("row " + std::to_string(r) + " column " + std::to_string(c));
      if (want.IsEmpty()) {
        EXPECT_EQ(got.type, FREEXL_CELL_NULL);
      } else if (want.kind() == XlsCell::Kind::Number && std::isfinite(want.number())) {
        EXPECT_TRUE(got.type == FREEXL_CELL_DOUBLE || got.type == FREEXL_CELL_INT);
        EXPECT_EQ(got.number, want.number());
      } else {
        EXPECT_EQ(got.type, FREEXL_CELL_SST_TEXT);
        EXPECT_TRUE(got.text == want.text()) << got.text.size() << " bytes read, " << want.text().size() << " written";
      }
    }
  }
}

TEST_F(XlsTest, MixedCellsReadBackCellByCell) {
  XlsSheet s;
  s.name = "导出@色温";
  s.rows = {
      {"名称", "起点", "终点", "对象"},
      {"2700K", 2600, 2800.0, "晶一"},
      {"A2", {}, 0.3, ""},  // an empty cell and an empty text in the same row
      {},                   // an empty row inside the sheet
      {"中文、全角，符号＆emoji😀", -2, 1e-7, 1234567.125},
      {"x"},  // shorter than the rows above
      {"", {}, "second last column", {}},
      {"same text", "same text", "名称", 0.1 + 0.2},
  };
  s.columnWidths = {12, 0, 8.5};
  fs::path file = dir_ / "导出@色温.xls";
  std::string error;
  ASSERT_TRUE(WriteXlsWorkbook(file, s, &error)) << error;
  ExpectSheetAsWritten(file, s);

  // Our reader: numbers in their shortest round-trip form, empty cells empty.
  auto read = ReadXlsSheet(file, s.name, &error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->name, s.name);
  std::vector<std::vector<std::string>> want = {
      {"名称", "起点", "终点", "对象"},
      {"2700K", "2600", "2800", "晶一"},
      {"A2", "", "0.3"},
      {},
      {"中文、全角，符号＆emoji😀", "-2", "1e-07", "1234567.125"},
      {"x"},
      {"", "", "second last column"},
      {"same text", "same text", "名称", "0.30000000000000004"},
  };
  EXPECT_EQ(read->rows, want);
  EXPECT_EQ(read->Cell(2, 3), "");
  EXPECT_EQ(read->Cell(2, 2), "0.3");
  EXPECT_EQ(read->Cell(99, 0), "");
}

TEST_F(XlsTest, TwentyThousandRowsOfChineseText) {
  // Unique texts overflow the shared-string record many times over, so the table goes on in CONTINUE records;
  // texts as long as a record can hold come between them.
  XlsSheet s;
  s.name = "大表";
  s.rows.push_back({"名称", "值", "备注"});
  for (int i = 0; i < 20000; ++i) {
    XlsCell note = i % 3 == 0 ? XlsCell() : XlsCell("第" + std::to_string(i) + "行的备注：色温、光通量");
    s.rows.push_back({"箱" + std::to_string(i), i * 0.001, note});
  }
  std::string longText, tooLong;
  for (std::size_t i = 0; i < kXlsMaxTextChars; ++i) longText += "长";  // a whole record as UTF-16
  tooLong = longText + "多余";
  s.rows.push_back({longText, 1, "末行"});
  s.rows.push_back({"ascii", std::string(kXlsMaxTextChars - 1, 'a'), tooLong});
  fs::path file = dir_ / "big.xls";
  std::string error;
  ASSERT_TRUE(WriteXlsWorkbook(file, s, &error)) << error;
  s.rows.back().back() = longText;  // what is kept of the text that is too long
  ExpectSheetAsWritten(file, s);
  auto read = ReadXlsSheet(file, "大表", &error);
  ASSERT_TRUE(read) << error;
  ASSERT_EQ(read->rows.size(), 20003u);
  EXPECT_EQ(read->rows[1000][1], "0.999");
  EXPECT_EQ(read->rows[20001][0], longText);
  EXPECT_EQ(read->rows[20002][1], std::string(kXlsMaxTextChars - 1, 'a'));
}

TEST_F(XlsTest, SeveralSheetsByName) {
  std::vector<XlsSheet> sheets(2);
  sheets[0].name = "Sheet1";
  sheets[0].rows = {{"a", 1}};
  sheets[1].name = "第二页";
  sheets[1].rows = {{"b", 2}, {"c"}};
  fs::path file = dir_ / "two.xls";
  std::string error;
  ASSERT_TRUE(WriteXlsWorkbook(file, sheets, &error)) << error;
  for (const XlsSheet& s : sheets) ExpectSheetAsWritten(file, s);
  EXPECT_EQ(ReadXlsSheetNames(file, &error), (std::vector<std::string>{"Sheet1", "第二页"}));
  auto second = ReadXlsSheet(file, "第二页", &error);
  ASSERT_TRUE(second) << error;
  EXPECT_EQ(second->rows, (std::vector<std::vector<std::string>>{{"b", "2"}, {"c"}}));
  auto byCase = ReadXlsSheet(file, "SHEET1", &error);
  ASSERT_TRUE(byCase) << error;
  EXPECT_EQ(byCase->name, "Sheet1");
  EXPECT_FALSE(ReadXlsSheet(file, "Sheet3", &error));
  EXPECT_NE(error.find("Sheet3"), std::string::npos);
}

TEST_F(XlsTest, OneCellInTheLastRowAndColumn) {
  XlsSheet s;
  s.name = "corner";
  s.rows.resize(kXlsMaxRows);
  s.rows.front() = {"名称"};
  s.rows.back().resize(kXlsMaxColumns);
  s.rows.back().back() = XlsCell("far");
  fs::path file = dir_ / "corner.xls";
  std::string error;
  ASSERT_TRUE(WriteXlsWorkbook(file, s, &error)) << error;
  auto read = ReadXlsSheet(file, "corner", &error);
  ASSERT_TRUE(read) << error;
  ASSERT_EQ(read->rows.size(), kXlsMaxRows);
  EXPECT_EQ(read->rows[0], std::vector<std::string>{"名称"});
  EXPECT_TRUE(read->rows[1].empty());
  EXPECT_EQ(read->rows.back().size(), kXlsMaxColumns);
  EXPECT_EQ(read->Cell(kXlsMaxRows - 1, kXlsMaxColumns - 1), "far");
}

TEST_F(XlsTest, EmptySheetAndNonFiniteNumbers) {
  XlsSheet empty;
  empty.name = "空";
  fs::path file = dir_ / "empty.xls";
  std::string error;
  ASSERT_TRUE(WriteXlsWorkbook(file, empty, &error)) << error;
  auto read = ReadXlsSheet(file, "空", &error);
  ASSERT_TRUE(read) << error;
  EXPECT_TRUE(read->rows.empty());

  XlsSheet odd;
  odd.name = "odd";
  odd.rows = {{NAN, INFINITY, -INFINITY}};
  ASSERT_TRUE(WriteXlsWorkbook(file, odd, &error)) << error;
  read = ReadXlsSheet(file, "odd", &error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->rows, (std::vector<std::vector<std::string>>{{"nan", "inf", "-inf"}}));
}

TEST_F(XlsTest, WhatTheFormatCannotHoldIsRefusedAndTheOldFileKept) {
  fs::path file = dir_ / "kept.xls";
  ASSERT_TRUE(WriteFileAtomic(file, "old contents"));
  auto refused = [&](const std::vector<XlsSheet>& sheets) {
    std::string error;
    bool ok = WriteXlsWorkbook(file, sheets, &error);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadFileBytes(file), "old contents");
  };
  for (const char* bad : {"", "a:b", "a/b", "a\\b", "a?b", "a*b", "[a]", "'quoted'",
                          "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二"}) {
    SCOPED_TRACE(bad);
    XlsSheet s;
    s.name = bad;
    refused({s});
  }
  XlsSheet ok;
  ok.name = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一";  // 31 characters
  EXPECT_TRUE(IsValidXlsSheetName(ok.name));
  refused({});
  refused({ok, ok});
  XlsSheet tall;
  tall.name = "tall";
  tall.rows.resize(kXlsMaxRows + 1);
  tall.rows.back() = {"x"};
  refused({tall});
  XlsSheet wide;
  wide.name = "wide";
  wide.rows = {std::vector<XlsCell>(kXlsMaxColumns + 1, XlsCell("x"))};
  refused({wide});

  std::string error;
  XlsSheet s;
  s.name = "s";
  EXPECT_FALSE(WriteXlsWorkbook(dir_ / "no such folder" / "x.xls", s, &error));
  EXPECT_NE(error.find("no such folder"), std::string::npos);
}

TEST_F(XlsTest, DamagedFilesGiveAMessage) {
  XlsSheet s;
  s.name = "data";
  for (int i = 0; i < 3000; ++i) s.rows.push_back({"行" + std::to_string(i), i});
  auto good = BuildXlsWorkbook({s});
  ASSERT_TRUE(good);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "名称,起点,终点\r\nA,1,2\r\n"},
      {"first half", good->substr(0, good->size() / 2)},
      {"header only", good->substr(0, 512)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path file = dir_ / "bad.xls";
    ASSERT_TRUE(WriteFileAtomic(file, c.bytes));
    std::string error;
    EXPECT_FALSE(ReadXlsSheet(file, "data", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(ReadXlsWorkbook(file, &error));
  }
  std::string error;
  EXPECT_FALSE(ReadXlsSheetNames(dir_ / "missing.xls", &error));
  EXPECT_NE(error.find("missing.xls"), std::string::npos);
}

// The library misbehaves on this file (it reads outside its buffers); the read happens in a child process, so the
// program gets a message instead of a crash, and can read the next file.
TEST(XlsFixture, AFileThatUpsetsTheLibraryGivesAMessage) {
  const fs::path file = fs::path(KQB_XLS_FIXTURES) / "damaged_string_length.xls";
  std::string error;
  EXPECT_FALSE(ReadXlsWorkbook(file, &error));
  EXPECT_NE(error.find("damaged_string_length.xls"), std::string::npos) << error;
  EXPECT_FALSE(ReadXlsSheet(file, "Sheet1", &error));
  auto good = ReadXlsSheetNames(fs::path(KQB_XLS_FIXTURES) / "libreoffice_sample.xls", &error);
  ASSERT_TRUE(good) << error;
  EXPECT_EQ(*good, std::vector<std::string>{"sample"});
}

TEST(XlsFixture, WorkbookWrittenByLibreOffice) {
  fs::path file = fs::path(KQB_XLS_FIXTURES) / "libreoffice_sample.xls";
  std::string error;
  auto sheets = ReadXlsWorkbook(file, &error);
  ASSERT_TRUE(sheets) << error;
  ASSERT_EQ(sheets->size(), 1u);
  EXPECT_EQ((*sheets)[0].name, "sample");
  std::vector<std::vector<std::string>> want = {
      {"text", "number", "empty", "mixed"},
      {"中文文本", "0.3", "", "1"},
      {"plain ASCII", "3", "", "x"},
      {},
      {"last row", "-1.25e-05", "", "1234567.125"},
  };
  EXPECT_EQ((*sheets)[0].rows, want);
}

}  // namespace
}  // namespace kqb
