// Reading .xls workbooks through libfreexl: every cell as text.
#include <freexl.h>

#include <charconv>
#include <cstdio>
#include <new>

#include "platform/paths.h"
#include "platform/xls/xls.h"
#include "platform/xls/xls_names.h"

namespace kqb {

namespace {

bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

std::string ShortestText(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

// An open workbook; closed with the object.
class Workbook {
 public:
  bool Open(const std::filesystem::path& path, std::string* error) {
    std::filesystem::path file = ResolveNoCase(path);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return Fail(error, "文件不存在或无法读取：" + path.string());
    int rc = freexl_open(file.c_str(), &handle_);
    if (rc != FREEXL_OK) {
      handle_ = nullptr;
      if (rc == FREEXL_FILE_NOT_FOUND) return Fail(error, "文件不存在或无法读取：" + path.string());
      if (rc == FREEXL_INSUFFICIENT_MEMORY) return Fail(error, "内存不足，无法读取文件：" + path.string());
      return Fail(error, "文件不是Excel 97-2003工作簿（.xls）或已损坏：" + path.string());
    }
    unsigned info = 0;
    if (freexl_get_info(handle_, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
      return Fail(error, "工作簿有密码保护，无法读取：" + path.string());
    return true;
  }
  ~Workbook() {
    if (handle_) freexl_close(handle_);
  }

  std::optional<std::vector<std::string>> SheetNames(const std::filesystem::path& path, std::string* error) const {
    unsigned count = 0;
    if (freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) {
      Fail(error, "文件不是Excel 97-2003工作簿（.xls）或已损坏：" + path.string());
      return std::nullopt;
    }
    std::vector<std::string> names;
    for (unsigned i = 0; i < count && i <= 0xFFFF; ++i) {
      const char* name = nullptr;
      if (freexl_get_worksheet_name(handle_, static_cast<unsigned short>(i), &name) != FREEXL_OK) {
        Fail(error, "文件不是Excel 97-2003工作簿（.xls）或已损坏：" + path.string());
        return std::nullopt;
      }
      names.emplace_back(name ? name : "");
    }
    return names;
  }

  std::optional<XlsTextSheet> Sheet(unsigned index, std::string name, const std::filesystem::path& path,
                                    std::string* error) const {
    auto damaged = [&] {
      Fail(error, "工作表“" + name + "”已损坏，无法读取：" + path.string());
      return std::nullopt;
    };
    unsigned rows = 0;
    unsigned short columns = 0;
    if (freexl_select_active_worksheet(handle_, static_cast<unsigned short>(index)) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle_, &rows, &columns) != FREEXL_OK)
      return damaged();
    XlsTextSheet sheet;
    sheet.name = std::move(name);
    sheet.rows.resize(rows);
    for (unsigned r = 0; r < rows; ++r) {
      std::vector<std::string>& row = sheet.rows[r];
      for (unsigned short c = 0; c < columns; ++c) {
        FreeXL_CellValue v;
        if (freexl_get_cell_value(handle_, r, c, &v) != FREEXL_OK) return damaged();
        std::string text;
        switch (v.type) {
          case FREEXL_CELL_INT:
            text = std::to_string(v.value.int_value);
            break;
          case FREEXL_CELL_DOUBLE:
            text = ShortestText(v.value.double_value);
            break;
          case FREEXL_CELL_TEXT:
          case FREEXL_CELL_SST_TEXT:
          case FREEXL_CELL_DATE:
          case FREEXL_CELL_DATETIME:
          case FREEXL_CELL_TIME:
            if (v.value.text_value) text = v.value.text_value;
            break;
          default:
            break;
        }
        if (text.empty()) continue;
        row.resize(c + 1u);
        row[c] = std::move(text);
      }
    }
    // Rows at the end that hold nothing are no part of the sheet's contents.
    while (!sheet.rows.empty() && sheet.rows.back().empty()) sheet.rows.pop_back();
    return sheet;
  }

 private:
  const void* handle_ = nullptr;
};

}  // namespace

namespace {

// Runs a read; running out of memory on a huge sheet is a message, not an end of the program.
template <class F>
auto Guarded(const std::filesystem::path& path, std::string* error, F read) -> decltype(read()) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
    Fail(error, "内存不足，无法读取文件：" + path.string());
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::vector<std::string>> ReadXlsSheetNames(const std::filesystem::path& path, std::string* error) {
  return Guarded(path, error, [&]() -> std::optional<std::vector<std::string>> {
    Workbook book;
    if (!book.Open(path, error)) return std::nullopt;
    return book.SheetNames(path, error);
  });
}

std::optional<XlsTextSheet> ReadXlsSheet(const std::filesystem::path& path, std::string_view name,
                                         std::string* error) {
  return Guarded(path, error, [&]() -> std::optional<XlsTextSheet> {
    Workbook book;
    if (!book.Open(path, error)) return std::nullopt;
    auto names = book.SheetNames(path, error);
    if (!names) return std::nullopt;
    std::size_t found = names->size();
    for (std::size_t i = 0; i < names->size() && found == names->size(); ++i)
      if ((*names)[i] == name) found = i;
    for (std::size_t i = 0; i < names->size() && found == names->size(); ++i)
      if (xls_detail::SameSheetName((*names)[i], name)) found = i;
    if (found == names->size()) {
      Fail(error, "工作簿中没有名为“" + std::string(name) + "”的工作表：" + path.string());
      return std::nullopt;
    }
    return book.Sheet(static_cast<unsigned>(found), (*names)[found], path, error);
  });
}

std::optional<std::vector<XlsTextSheet>> ReadXlsWorkbook(const std::filesystem::path& path, std::string* error) {
  return Guarded(path, error, [&]() -> std::optional<std::vector<XlsTextSheet>> {
    Workbook book;
    if (!book.Open(path, error)) return std::nullopt;
    auto names = book.SheetNames(path, error);
    if (!names) return std::nullopt;
    std::vector<XlsTextSheet> sheets;
    for (std::size_t i = 0; i < names->size(); ++i) {
      auto sheet = book.Sheet(static_cast<unsigned>(i), (*names)[i], path, error);
      if (!sheet) return std::nullopt;
      sheets.push_back(std::move(*sheet));
    }
    return sheets;
  });
}

}  // namespace kqb
