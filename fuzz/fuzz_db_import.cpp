// The database import of the sorting parameters from CSV files ("<prefix><table>.csv"): a damaged file is
// refused with a reason and leaves every table as it was; a file taken replaces the table's rows.
#include <sqlite3.h>

#include <string>
#include <vector>

#include "app/binning/bin_db.h"
#include "app/binning/db_params.h"
#include "fuzz/support.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kqb::fuzz;
  if (size < 1) return 0;
  Fresh();
  kqb::BinDatabase db(":memory:");  // the tables as the program keeps them, without a file per input
  db.CreateBinTables();
  db.ExecSql("INSERT INTO \"正向电压\" (序号, 名称, 起点, 终点, 对象) VALUES (1, 'V1', 2.8, 3.0, '晶一')");
  const std::string before = Dump(db.Handle());
  // The chosen file names the prefix; the input is the file of one table (the first byte picks which).
  const char* table = kqb::kDbImportOrder[data[0] % 6];
  WriteFile(std::string("imp@") + table + ".csv", AsText(data + 1, size - 1));
  int imported = -1;
  const kqb::SortIoStatus st = kqb::ImportDbTables(db.Handle(), Work() / "imp@.csv", &imported);
  if (!st.ok) {
    KQB_FUZZ_CHECK(Dump(db.Handle()) == before, "a refused import changed the tables");
    KQB_FUZZ_CHECK(!st.text.empty(), "a refused import without a reason");
  } else {
    KQB_FUZZ_CHECK(imported == 1, "imported " + std::to_string(imported) + " tables from one file");
  }
  return 0;
}
