// The writer: every workbook written here is read back cell by cell by libfreexl, a reader of other hands, and by
// LibreOffice, as well as by our reader. The reader: workbooks that Excel and LibreOffice wrote read cell for cell
// as xlrd reads them (fixtures/*.xlrd.txt, written by fixtures/xlrd_dump.py).
#include <freexl.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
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
  // long texts are split between records, a surrogate pair never.
  XlsSheet s;
  s.name = "大表";
  s.rows.push_back({"名称", "值", "备注"});
  for (int i = 0; i < 20000; ++i) {
    XlsCell note = i % 3 == 0 ? XlsCell() : XlsCell("第" + std::to_string(i) + "行的备注：色温、光通量");
    s.rows.push_back({"箱" + std::to_string(i), i * 0.001, note});
  }
  std::string longest, emoji;
  for (std::size_t i = 0; i < kXlsMaxTextChars; ++i) longest += "长";
  for (int i = 0; i < 6000; ++i) emoji += "😀";  // 12000 code units: pairs fall on the record limits
  s.rows.push_back({longest, 1, "末行"});
  s.rows.push_back({"ascii", std::string(kXlsMaxTextChars, 'a'), emoji});
  fs::path file = dir_ / "big.xls";
  std::string error;
  ASSERT_TRUE(WriteXlsWorkbook(file, s, &error)) << error;
  // libfreexl reads no text past its first CONTINUE record (it cuts them at about 8220 characters) and no sheet
  // of this workbook at all; LibreOffice reads the long texts below.
  auto read = ReadXlsSheet(file, "大表", &error);
  ASSERT_TRUE(read) << error;
  ASSERT_EQ(read->rows.size(), 20003u);
  EXPECT_EQ(read->rows[1000][1], "0.999");
  EXPECT_EQ(read->rows[20001][0], longest);
  EXPECT_EQ(read->rows[20002][1], std::string(kXlsMaxTextChars, 'a'));
  EXPECT_EQ(read->rows[20002][2], emoji);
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
  // A text over the cell's limit is refused with the cell's name, before anything is written.
  for (const std::string& text :
       {std::string(kXlsMaxTextChars + 1, 'a'), std::string("😀") + std::string(kXlsMaxTextChars - 1, 'b')}) {
    XlsSheet longText;
    longText.name = "长";
    longText.rows = {{"名称"}, {"A", 1, text}};
    std::string error;
    EXPECT_FALSE(BuildXlsWorkbook({ok, longText}, &error));
    EXPECT_NE(error.find("C2"), std::string::npos) << error;
    EXPECT_NE(error.find("长"), std::string::npos) << error;
    refused({longText});
  }
  EXPECT_EQ(XlsCellName(0, 0), "A1");
  EXPECT_EQ(XlsCellName(9, 25), "Z10");
  EXPECT_EQ(XlsCellName(0, 26), "AA1");
  EXPECT_EQ(XlsCellName(65535, 255), "IV65536");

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
  // Damage in the compound document that would send a careless reader round in circles or far outside the file.
  auto u32 = [](const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
  };
  auto put32 = [](std::string b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    return b;
  };
  const std::uint32_t dirSector = u32(*good, 0x30), fatSector = u32(*good, 0x4C);
  const std::size_t dirAt = 512 * (std::size_t{dirSector} + 1);
  struct Case2 {
    const char* what;
    std::string bytes;
  } compound[] = {
      {"a sector chain that loops", put32(*good, 512 * (fatSector + 1) + 4 * dirSector, dirSector)},
      {"a directory tree that loops", put32(put32(*good, dirAt + 0x4C, 1), dirAt + 128 + 0x44, 1)},
      {"a stream longer than the file", put32(*good, dirAt + 128 + 0x78, 0x7FFFFFFF)},
      {"a directory beyond the file", put32(*good, 0x30, 0x00FFFFFF)},
      {"more allocation sectors than the file holds", put32(*good, 0x2C, 0x00FFFFFF)},
  };
  for (const Case2& c : compound) {
    SCOPED_TRACE(c.what);
    fs::path file = dir_ / "bad.xls";
    ASSERT_TRUE(WriteFileAtomic(file, c.bytes));
    std::string error;
    EXPECT_FALSE(ReadXlsWorkbook(file, &error));
    EXPECT_NE(error.find("已损坏"), std::string::npos) << error;
  }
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

// What xlrd read in a fixture: the sheet names in order, and per sheet each non-empty cell with its text and
// whether it holds an error value.
struct XlrdReading {
  std::vector<std::string> sheets;
  std::vector<std::map<std::pair<std::size_t, std::size_t>, std::pair<std::string, bool>>> cells;
};

std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
  }
  return out;
}

XlrdReading LoadXlrdReading(const fs::path& file) {
  XlrdReading x;
  std::istringstream in(ReadFileBytes(file).value_or(""));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::size_t from = 0;
    for (std::size_t at; f.size() < 3 && (at = line.find('\t', from)) != std::string::npos; from = at + 1)
      f.push_back(line.substr(from, at - from));
    f.push_back(line.substr(from));
    if (f[0] == "sheet" && f.size() == 2) {
      x.sheets.push_back(Unescape(f[1]));
      x.cells.emplace_back();
    } else if ((f[0] == "cell" || f[0] == "error") && f.size() == 4 && !x.cells.empty()) {
      x.cells.back()[{std::stoul(f[1]), std::stoul(f[2])}] = {Unescape(f[3]), f[0] == "error"};
    } else {
      ADD_FAILURE() << file << ": line not understood: " << line;
    }
  }
  return x;
}

// Workbooks that Excel and LibreOffice wrote (fixtures/README.md says where each comes from): every sheet, every
// cell and every error value as xlrd reads them; formulas as their stored results.
TEST(XlsFixture, WorkbooksOfOtherProgramsReadCellForCellAsXlrdReadsThem) {
  const char* files[] = {
      "libreoffice_formulas.xls",         // LibreOffice: formula results of every kind, shared and array formulas
      "libreoffice_sample.xls",           // LibreOffice: RK, MULRK, LABELSST
      "excel_formula_test_sjmachin.xls",  // Excel: formulas with text results
      "excel_formate.xls",                // Excel: four sheets, dates and times in several formats
      "excel_profiles.xls",               // Excel: five sheets of numbers and formulas
      "excel_namesdemo.xls",              // Excel: defined names, an apostrophe in a sheet name
      "excel_xf_class.xls",               // Excel: cell formats of every class
      "excel_ragged.xls",                 // Excel: rows of different lengths
      "excel_chinese_provinces.xls",      // Excel: Chinese texts
      "excel95_testEXCEL_95.xls",         // Excel 95: 8-bit texts in the workbook's code page, no shared strings
  };
  for (const char* name : files) {
    SCOPED_TRACE(name);
    const fs::path file = fs::path(KQB_XLS_FIXTURES) / name;
    const XlrdReading want = LoadXlrdReading(file.string() + ".xlrd.txt");
    ASSERT_FALSE(want.sheets.empty());
    std::string error;
    EXPECT_EQ(ReadXlsSheetNames(file, &error), want.sheets) << error;
    auto sheets = ReadXlsWorkbook(file, &error);
    ASSERT_TRUE(sheets) << error;
    ASSERT_EQ(sheets->size(), want.sheets.size());
    for (std::size_t s = 0; s < sheets->size(); ++s) {
      const XlsTextSheet& got = (*sheets)[s];
      SCOPED_TRACE(got.name);
      EXPECT_EQ(got.name, want.sheets[s]);
      std::map<std::pair<std::size_t, std::size_t>, std::pair<std::string, bool>> cells;
      for (std::size_t r = 0; r < got.rows.size(); ++r)
        for (std::size_t c = 0; c < got.rows[r].size(); ++c)
          if (!got.rows[r][c].empty()) cells[{r, c}] = {got.rows[r][c], got.IsError(r, c)};
      for (const auto& [at, value] : want.cells[s]) {
        auto it = cells.find(at);
        if (it == cells.end()) {
          ADD_FAILURE() << XlsCellName(at.first, at.second) << ": read empty, xlrd reads \"" << value.first << "\"";
          continue;
        }
        EXPECT_EQ(it->second, value) << XlsCellName(at.first, at.second);
        cells.erase(it);
      }
      for (const auto& [at, value] : cells)
        ADD_FAILURE() << XlsCellName(at.first, at.second) << ": read \"" << value.first << "\", xlrd reads it empty";
      // Each cell that holds an error value is listed once.
      for (const XlsCellRef& e : got.errorCells) EXPECT_TRUE(want.cells[s].count({e.row, e.column}));
    }
  }
}

TEST(XlsFixture, WhatIsNotReadGetsAMessageOfItsOwn) {
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {
      {"excel_rc4_password.xls", "工作簿有密码保护，无法读取"},                  // Excel, encrypted with a password
      {"damaged_string_length.xls", "不是Excel 97-2003工作簿（.xls）或已损坏"},  // a damaged file
      {"excel4_biff4_no_format_no_window2.xls", "Excel 4.0或更早的格式"},        // Excel 4.0: no compound document
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = fs::path(KQB_XLS_FIXTURES) / c.file;
    std::string error;
    EXPECT_FALSE(ReadXlsSheetNames(file, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_NE(error.find(c.file), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(ReadXlsWorkbook(file, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// The cells of a CSV file LibreOffice wrote (comma, quotes, UTF-8).
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1);
  std::string cell;
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') cell += text[++i];
      else if (c == '"') quoted = false;
      else cell += c;
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ',') {
      rows.back().push_back(std::move(cell));
      cell.clear();
    } else if (c == '\n') {
      rows.back().push_back(std::move(cell));
      cell.clear();
      rows.emplace_back();
    } else if (c != '\r') {
      cell += c;
    }
  }
  if (!cell.empty() || !rows.back().empty()) rows.back().push_back(std::move(cell));
  if (rows.back().empty()) rows.pop_back();
  (void)any;
  return rows;
}

// LibreOffice opens what the writer writes with every text whole: long texts split between records, Chinese,
// surrogate pairs on the record limits, numbers.
TEST_F(XlsTest, LibreOfficeReadsTheWorkbookWithItsTextsWhole) {
  XlsSheet s;
  s.name = "长文字";
  std::string t5000, emoji;
  for (int i = 0; i < 5000; ++i) t5000 += i % 2 ? "称" : "名";
  for (int i = 0; i < 6000; ++i) emoji += "😀";
  s.rows = {{"名称", "起点", "终点"}, {t5000, 2600, 2800.5}, {std::string(kXlsMaxTextChars, 'a'), -1e-7, emoji}};
  for (int i = 0; i < 3000; ++i) s.rows.push_back({"行" + std::to_string(i) + std::string(40, 'x'), i});
  const fs::path file = dir_ / "long.xls";
  std::string error;
  ASSERT_TRUE(WriteXlsWorkbook(file, s, &error)) << error;
  const std::string cmd = std::string("cd '") + dir_.string() + "' && '" + KQB_SOFFICE +
                          "' -env:UserInstallation=file://" + (dir_ / "profile").string() +
                          " --headless --norestore --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' long.xls"
                          " >convert.log 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadFileBytes(dir_ / "convert.log").value_or("");
  const auto rows = ReadCsv(ReadFileBytes(dir_ / "long.csv").value_or(""));
  ASSERT_EQ(rows.size(), s.rows.size()) << ReadFileBytes(dir_ / "convert.log").value_or("");
  EXPECT_EQ(rows[0], (std::vector<std::string>{"名称", "起点", "终点"}));
  ASSERT_EQ(rows[1].size(), 3u);
  EXPECT_EQ(rows[1][0].size(), t5000.size());
  EXPECT_TRUE(rows[1][0] == t5000);
  EXPECT_EQ(rows[1][1], "2600");
  EXPECT_EQ(rows[1][2], "2800.5");
  ASSERT_EQ(rows[2].size(), 3u);
  EXPECT_TRUE(rows[2][0] == std::string(kXlsMaxTextChars, 'a')) << rows[2][0].size() << " characters";
  EXPECT_TRUE(rows[2][2] == emoji) << rows[2][2].size() << " bytes";
  EXPECT_EQ(rows.back(), (std::vector<std::string>{"行2999" + std::string(40, 'x'), "2999", ""}));
}

}  // namespace
}  // namespace kqb
