// Excel 8.0 workbooks (.xls, BIFF8 inside an OLE2 compound document): a writer of our own for sheets of text
// and number cells, and a reader of our own that gives every cell as text, as Excel shows it. libgsf holds the
// compound document on both ways. No Qt.
//
// Writing:
//   kqb::XlsSheet sheet;
//   sheet.name = "报表";
//   sheet.rows = {{"名称", "起点", "终点"}, {"A1", 3.0, 3.1}, {"A2", {}, 3.3}};  // {} is an empty cell
//   sheet.columnWidths = {12, 8, 8};                                               // optional, in characters
//   std::string error;
//   if (!kqb::WriteXlsWorkbook(path, sheet, &error)) ShowMessage(error);
// The file is replaced all at once (temporary file, then rename): a failed write leaves the old file as it was.
//
// Reading:
//   auto sheet = kqb::ReadXlsSheet(path, "报表", &error);  // nullopt and error when the file or sheet is missing
//   sheet->Cell(r, c)                                    // "" for empty cells; 0.3 reads "0.3", 3 reads "3"
// A formula cell reads as its result as the writing program last computed it (Excel, LibreOffice and others
// store it beside the formula). Every byte the reader looks at is checked against the file's size, so a damaged
// file gives a message, never a crash or a hang.
//
// Texts are UTF-8 here (the program's own strings); the files hold them as BIFF8 Unicode strings, so Chinese
// survives whatever code page the reading program runs on. Error texts are the program's own Chinese messages.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kqb {

// One cell: empty, a text or a number. Converts from text, numbers and {} (empty).
class XlsCell {
 public:
  enum class Kind { Empty, Text, Number };

  XlsCell() = default;
  XlsCell(std::string text) : kind_(Kind::Text), text_(std::move(text)) {}
  XlsCell(const char* text) : kind_(Kind::Text), text_(text ? text : "") {}
  XlsCell(std::string_view text) : kind_(Kind::Text), text_(text) {}
  XlsCell(double number) : kind_(Kind::Number), number_(number) {}
  XlsCell(int number) : kind_(Kind::Number), number_(number) {}
  XlsCell(long long number) : kind_(Kind::Number), number_(static_cast<double>(number)) {}

  Kind kind() const { return kind_; }
  // A text cell holding "" counts as empty: it is not written.
  bool IsEmpty() const { return kind_ == Kind::Empty || (kind_ == Kind::Text && text_.empty()); }
  const std::string& text() const { return text_; }
  double number() const { return number_; }

 private:
  Kind kind_ = Kind::Empty;
  std::string text_;
  double number_ = 0;
};

// Limits of the format.
inline constexpr std::size_t kXlsMaxRows = 65536;
inline constexpr std::size_t kXlsMaxColumns = 256;
inline constexpr std::size_t kXlsMaxSheetNameChars = 31;
// The most characters (UTF-16 code units) a cell holds.
inline constexpr std::size_t kXlsMaxTextChars = 32767;

struct XlsSheet {
  // 1 to 31 characters, none of : \ / ? * [ ] (what spreadsheet programs accept as a sheet name).
  std::string name;
  // Row 0 is the first row of the sheet; rows may have different lengths.
  std::vector<std::vector<XlsCell>> rows;
  // Width of column i in characters of the default font; 0 or a missing entry keeps the default width.
  std::vector<double> columnWidths;
};

// Whether name can name a sheet (see XlsSheet::name).
bool IsValidXlsSheetName(std::string_view name);

// The workbook file as bytes: one worksheet per entry of sheets, in order (at least one, names unique without
// regard to case). Numbers that are not finite are written as the texts "nan", "inf", "-inf". nullopt and
// *error (when given) on a bad name, too many rows or columns, a text longer than kXlsMaxTextChars (the message
// names the sheet and the cell, "B3"), or no sheet at all.
std::optional<std::string> BuildXlsWorkbook(const std::vector<XlsSheet>& sheets, std::string* error = nullptr);

// Builds the workbook and replaces the file at path with it in one step. False and *error when the workbook
// cannot be built or the file cannot be written; the old file then stays as it was.
bool WriteXlsWorkbook(const std::filesystem::path& path, const XlsSheet& sheet, std::string* error = nullptr);
bool WriteXlsWorkbook(const std::filesystem::path& path, const std::vector<XlsSheet>& sheets,
                      std::string* error = nullptr);

// The name of a cell as spreadsheet programs show it: row 0, column 0 is "A1"; column 26 is "AA".
std::string XlsCellName(std::size_t row, std::size_t column);

// ---- reading ----
struct XlsCellRef {
  std::size_t row = 0, column = 0;
  bool operator==(const XlsCellRef&) const = default;
};

struct XlsTextSheet {
  std::string name;
  // Every row from the first to the last used row, each up to its last non-empty cell (an empty row is empty);
  // empty cells "". Numbers in their shortest round-trip form ("0.3", "3", "1e-07"; fixed-point from 1e-4 to
  // 1e16), numbers formatted as dates "YYYY-MM-DD", as times "HH:MM:SS", as both "YYYY-MM-DD HH:MM:SS";
  // booleans "TRUE" and "FALSE", error values as Excel shows them ("#DIV/0!", "#N/A"), texts as stored. A formula
  // cell holds its stored result. Memory goes with the cells used, not with the sheet's extent.
  std::vector<std::vector<std::string>> rows;
  // The cells holding an error value (a formula whose result is an error, or an error typed in), in row order.
  std::vector<XlsCellRef> errorCells;
  bool IsError(std::size_t r, std::size_t c) const;

  // The cell at row r, column c; "" for an empty cell or one outside the rows.
  const std::string& Cell(std::size_t r, std::size_t c) const {
    static const std::string kEmpty;
    return r < rows.size() && c < rows[r].size() ? rows[r][c] : kEmpty;
  }
};

// The names of the workbook's worksheets in workbook order, hidden ones included (charts, macro sheets and
// modules are no worksheets); nullopt and *error when the file cannot be read or is not an Excel 97-2003
// workbook (.xls) of Excel 5.0 or later, or when it is protected by a password (a message of its own). Workbooks
// of Excel 5.0 and 95 (8-bit texts in the code page their CODEPAGE record names) are read as well.
std::optional<std::vector<std::string>> ReadXlsSheetNames(const std::filesystem::path& path,
                                                          std::string* error = nullptr);

// The worksheet named name (exactly, or else without regard to the case of ASCII letters); nullopt and *error
// when the file cannot be read as a workbook or holds no such sheet.
std::optional<XlsTextSheet> ReadXlsSheet(const std::filesystem::path& path, std::string_view name,
                                         std::string* error = nullptr);

// Every worksheet of the workbook, in order.
std::optional<std::vector<XlsTextSheet>> ReadXlsWorkbook(const std::filesystem::path& path,
                                                         std::string* error = nullptr);

}  // namespace kqb
