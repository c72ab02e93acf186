// Excel 97-2003 workbooks from outside (the database dialog's import, "<prefix><table>.xls"): the reader gives a
// workbook or a reason and never writes; what it reads, written back by our writer, reads back the same; and an
// import of a damaged workbook is refused with a reason and leaves every table as it was.
#include <sqlite3.h>

#include <string>
#include <vector>

#include "app/binning/bin_db.h"
#include "app/binning/db_params.h"
#include "fuzz/support.h"
#include "platform/xls/xls.h"

namespace {

std::string Dump(sqlite3* db) {
  std::string out;
  for (const char* t : kqb::kDbBinTables) {
    sqlite3_stmt* st = nullptr;
    const std::string sql = std::string("SELECT * FROM \"") + t + "\" ORDER BY rowid";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return "prepare failed";
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const unsigned char* v = sqlite3_column_text(st, c);
        out += v ? reinterpret_cast<const char*>(v) : "<null>";
        out += '|';
      }
      out += '\n';
    }
    sqlite3_finalize(st);
    out += "--\n";
  }
  return out;
}

bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// Whether our writer takes the sheet as read: a name it accepts and texts it keeps whole.
bool Writable(const kqb::XlsTextSheet& s) {
  if (!kqb::IsValidXlsSheetName(s.name) || !ValidUtf8(s.name)) return false;
  for (const auto& row : s.rows)
    for (const std::string& cell : row)
      if (cell.size() > kqb::kXlsMaxTextChars || !ValidUtf8(cell)) return false;  // bytes bound the UTF-16 length
  return true;
}

void ReadWriteRead(const std::string& bytes) {
  using namespace kqb::fuzz;
  const auto file = WriteFile("book.xls", bytes);
  std::string why;
  auto sheets = kqb::ReadXlsWorkbook(file, &why);
  KQB_FUZZ_CHECK(ReadFile(file) == bytes, "reading changed the file");
  if (!sheets) {
    KQB_FUZZ_CHECK(!why.empty(), "a workbook refused without a reason");
    return;
  }
  std::vector<kqb::XlsSheet> out;
  for (const auto& s : *sheets) {
    if (!Writable(s)) return;
    kqb::XlsSheet w;
    w.name = s.name;
    for (const auto& row : s.rows) w.rows.emplace_back(row.begin(), row.end());
    out.push_back(std::move(w));
  }
  if (out.empty() || !kqb::WriteXlsWorkbook(Work() / "again.xls", out, &why)) return;  // e.g. names equal but for case
  auto again = kqb::ReadXlsWorkbook(Work() / "again.xls", &why);
  KQB_FUZZ_CHECK(again.has_value(), "our own workbook does not read: " + why);
  KQB_FUZZ_CHECK(again->size() == sheets->size(), "sheets lost in the round trip");
  for (size_t i = 0; i < sheets->size(); ++i) {
    KQB_FUZZ_CHECK((*again)[i].name == (*sheets)[i].name, "sheet name changed: " + (*sheets)[i].name);
    KQB_FUZZ_CHECK((*again)[i].rows == (*sheets)[i].rows, "cells changed in sheet " + (*sheets)[i].name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kqb::fuzz;
  if (size < 1) return 0;
  Fresh();
  const std::string bytes(AsText(data + 1, size - 1));
  ReadWriteRead(bytes);

  kqb::BinDatabase db(":memory:");
  db.CreateBinTables();
  db.ExecSql("INSERT INTO \"正向电压\" (序号, 名称, 起点, 终点, 对象) VALUES (1, 'V1', 2.8, 3.0, '晶一')");
  db.ExecSql("INSERT INTO \"色温\" (序号, 名称, 起点, 终点, 对象) VALUES (1, 'T1', 2700, 3000, '晶二')");
  const std::string before = Dump(db.Handle());
  // The input is the workbook of one table (the first byte picks which); the chosen file names the prefix.
  const char* table = kqb::kDbImportOrder[data[0] % 6];
  WriteFile(std::string("imp@") + table + ".xls", bytes);
  int imported = -1;
  const kqb::SortIoStatus st = kqb::ImportDbTables(db.Handle(), Work() / "imp@.xls", &imported);
  if (!st.ok) {
    KQB_FUZZ_CHECK(Dump(db.Handle()) == before, "a refused import changed the tables");
    KQB_FUZZ_CHECK(!st.text.empty(), "a refused import without a reason");
  } else {
    KQB_FUZZ_CHECK(imported == 1, "imported " + std::to_string(imported) + " tables from one workbook");
  }
  return 0;
}
