#include "app/binning/db_params.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "app/binning/bin_model.h"
#include "app/binning/grid_csv.h"
#include "app/binning/sql_statement.h"
#include "platform/codec.h"
#include "platform/file_group.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/xls/xls.h"

namespace kqb {

namespace {

constexpr const char* kCorners[] = {"X0", "Y0", "X1", "Y1", "X2", "Y2", "X3", "Y3", "X4", "Y4", "X5", "Y5"};

std::string Quote(std::string_view id) { return "\"" + std::string(id) + "\""; }

bool NumericColumn(std::string_view c) { return c != "名称" && c != "对象"; }

// One transaction; rolled back unless committed.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db) { ExecSql(db_, "BEGIN IMMEDIATE"); }
  ~Transaction() {
    if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void Commit() {
    ExecSql(db_, "COMMIT");
    done_ = true;
  }

 private:
  sqlite3* db_;
  bool done_ = false;
};

std::string ColumnText(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL: return {};
    case SQLITE_INTEGER: return std::to_string(sqlite3_column_int64(st, i));
    case SQLITE_FLOAT: return FormatShortest(sqlite3_column_double(st, i));
    default: {
      const unsigned char* t = sqlite3_column_text(st, i);
      return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st, i)))
               : std::string();
    }
  }
}

// The bound value of a record's text in a column: numbers for the limit and corner columns (empty: NULL).
SqlValue ValueOf(std::string_view column, const std::string& text, const std::string& where) {
  if (!NumericColumn(column)) return text;
  const std::string_view t = Trim(text);
  if (t.empty()) return std::monostate{};
  auto v = ParseFloat(t);
  if (!v || !std::isfinite(*v)) {
    throw BinDbError(where + "的" + std::string(column) + "“" + text + "”不是数值");
  }
  return *v;
}

void CheckTable(std::string_view table) {
  if (!IsDbPageTable(table)) throw BinDbError("未知的数据表：" + std::string(table));
}

std::string InsertSql(std::string_view table, const std::vector<std::string>& cols) {
  std::string sql = "INSERT INTO " + Quote(table) + " (";
  std::string marks;
  for (size_t i = 0; i < cols.size(); ++i) {
    sql += (i ? ", " : "") + Quote(cols[i]);
    marks += (i ? ", ?" : "?") + std::to_string(i + 1);
  }
  return sql + ") VALUES (" + marks + ")";
}

}  // namespace

bool IsDbPageTable(std::string_view table) {
  return std::any_of(std::begin(kDbPageTables), std::end(kDbPageTables), [&](const char* t) { return table == t; });
}

std::vector<std::string> DbRecordColumns(std::string_view table) {
  if (!IsDbPageTable(table)) return {};
  std::vector<std::string> c{"名称"};
  if (table == "色品坐标") {
    c.insert(c.end(), std::begin(kCorners), std::end(kCorners));
  } else {
    c.insert(c.end(), {"起点", "终点"});
  }
  c.push_back("对象");
  return c;
}

std::vector<std::string> DbShownColumns(std::string_view table) {
  if (!IsDbPageTable(table)) return {};
  if (table == "色品坐标") {
    std::vector<std::string> c{"名称"};
    c.insert(c.end(), std::begin(kCorners), std::begin(kCorners) + 8);
    return c;
  }
  return {"名称", "起点", "终点"};
}

std::vector<DbRecord> ReadDbTable(sqlite3* db, std::string_view table) {
  CheckTable(table);
  const auto cols = DbRecordColumns(table);
  std::string sql = "SELECT \"序号\"";
  for (const auto& c : cols) sql += ", " + Quote(c);
  sql += " FROM " + Quote(table) + " ORDER BY \"序号\"";
  SqlStatement st(db, sql);
  std::vector<DbRecord> out;
  while (st.Step()) {
    DbRecord r;
    r.key = sqlite3_column_int64(st.get(), 0);
    for (size_t i = 0; i < cols.size(); ++i) r.values.push_back(ColumnText(st.get(), static_cast<int>(i) + 1));
    out.push_back(std::move(r));
  }
  return out;
}

void SaveDbTable(sqlite3* db, std::string_view table, const std::vector<DbRecord>& records,
                 const std::vector<long long>& deletedKeys) {
  CheckTable(table);
  const auto cols = DbRecordColumns(table);
  Transaction tx(db);
  SqlStatement del(db, "DELETE FROM " + Quote(table) + " WHERE \"序号\" = ?1");
  for (long long k : deletedKeys) del.Run({k});
  std::string upd = "UPDATE " + Quote(table) + " SET ";
  for (size_t i = 0; i < cols.size(); ++i) upd += (i ? ", " : "") + Quote(cols[i]) + " = ?" + std::to_string(i + 1);
  upd += " WHERE \"序号\" = ?" + std::to_string(cols.size() + 1);
  SqlStatement update(db, upd);
  SqlStatement insert(db, InsertSql(table, cols));
  for (size_t r = 0; r < records.size(); ++r) {
    const DbRecord& rec = records[r];
    const std::string where = "第" + std::to_string(r + 1) + "行";
    std::vector<SqlValue> params;
    for (size_t i = 0; i < cols.size(); ++i) {
      params.push_back(ValueOf(cols[i], i < rec.values.size() ? rec.values[i] : std::string(), where));
    }
    if (rec.key > 0) {
      params.push_back(rec.key);
      update.Run(params);
    } else {
      insert.Run(params);
    }
  }
  tx.Commit();
}

std::vector<BoxNumberRow> BoxNumberRows(const BinModel& model) {
  const auto codes = model.CombinedBinCodes();
  const auto texts = model.CombinedBinTexts();
  std::vector<BoxNumberRow> rows;
  rows.reserve(codes.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    rows.push_back({std::to_string(i + 1), codes[i], i < texts.size() ? texts[i] : std::string()});
  }
  return rows;
}

namespace {

GridRows BoxGrid(const std::vector<BoxNumberRow>& rows) {
  GridRows g;
  g.reserve(rows.size());
  for (const auto& r : rows) g.push_back({r.number, r.code, r.text});
  return g;
}

}  // namespace

bool WriteBoxNumberCsv(const std::filesystem::path& file, const std::vector<BoxNumberRow>& rows) {
  return WriteGridCsv(file, BoxGrid(rows));
}

std::filesystem::path DbExportFile(const std::filesystem::path& chosen, std::string_view table) {
  const std::string name = chosen.filename().string();
  const std::string part = "@" + std::string(table) + ".xls";
  std::string out;
  size_t from = 0;
  for (size_t at; (at = name.find(".xls", from)) != std::string::npos; from = at + 4)
    out += name.substr(from, at - from) + part;
  if (from == 0) return chosen.parent_path() / (name + part);
  return chosen.parent_path() / (out + name.substr(from));
}

std::string DbExportSheetName(const std::filesystem::path& chosen, std::string_view table) {
  return DbExportFile(chosen, table).stem().string();
}

std::string DbImportPrefix(const std::filesystem::path& chosen) {
  const std::string name = chosen.filename().string();
  const size_t at = name.find('@');
  return at == std::string::npos ? std::string() : name.substr(0, at + 1);
}

DbPages ReadDbPages(sqlite3* db) {
  DbPages pages;
  for (int p = 0; p < kDbPages; ++p) pages[static_cast<size_t>(p)] = ReadDbTable(db, kDbPageTables[p]);
  return pages;
}

SortIoStatus ExportDbTables(sqlite3* db, const std::filesystem::path& chosen, const std::vector<BoxNumberRow>& boxes) {
  DbPages pages;
  try {
    pages = ReadDbPages(db);
  } catch (const BinDbError& e) {
    return SortIoStatus::Fail(std::string("数据库操作异常！错误信息：") + e.what(),
                              std::string("Database error: ") + e.what());
  }
  return ExportDbTables(pages, chosen, boxes);
}

SortIoStatus ExportDbTables(const DbPages& pages, const std::filesystem::path& chosen,
                            const std::vector<BoxNumberRow>& boxes) {
  const std::string base = chosen.filename().string();
  if (!SafeFileName(base)) {
    return SortIoStatus::Fail("文件名“" + base + "”不可用", "The file name '" + base + "' cannot be used");
  }
  // Every file is made and checked in memory before the first one is written.
  std::vector<FileToWrite> files;
  for (int p = 0; p < kDbPages; ++p) {
    const char* t = kDbPageTables[p];
    XlsSheet sheet;
    sheet.name = DbExportSheetName(chosen, t);
    if (!IsValidXlsSheetName(sheet.name)) {
      return SortIoStatus::Fail(
          "文件名“" + base + "”太长或含有 : \\ / ? * [ ]，不能作工作表名称“" + sheet.name + "”（最多31个字符）",
          "The file name '" + base +
              "' does not make a worksheet name (at most 31 characters, none of : \\ / ? * [ ])");
    }
    const auto cols = DbRecordColumns(t);
    sheet.rows.emplace_back(cols.begin(), cols.end());
    for (const DbRecord& r : pages[static_cast<size_t>(p)]) {
      std::vector<XlsCell> row;
      for (size_t i = 0; i < cols.size(); ++i) {
        const std::string& v = i < r.values.size() ? r.values[i] : std::string();
        const auto number = NumericColumn(cols[i]) ? ParseFloat(Trim(v)) : std::nullopt;
        row.push_back(v.empty() ? XlsCell() : number && std::isfinite(*number) ? XlsCell(*number) : XlsCell(v));
      }
      sheet.rows.push_back(std::move(row));
    }
    sheet.columnWidths.assign(cols.size(), 10);
    const auto file = DbExportFile(chosen, t);
    std::string why;
    auto bytes = BuildXlsWorkbook({sheet}, &why);
    if (!bytes) {
      return SortIoStatus::Fail("无法导出“" + file.filename().string() + "”：" + why + "没有写入任何文件。",
                                "Cannot export '" + file.filename().string() + "': " + why + " No file was written.");
    }
    files.push_back({file, std::move(*bytes)});
  }
  for (size_t i = 0; i < boxes.size(); ++i) {
    for (const std::string* field : {&boxes[i].number, &boxes[i].code, &boxes[i].text}) {
      const std::string bad = FirstCharacterOutsideGbk(*field);
      if (bad.empty()) continue;
      return SortIoStatus::Fail("箱号对应表第" + std::to_string(i + 1) + "行（箱号 " + boxes[i].number + "）含有字符“" +
                                    bad + "”，箱号.csv 的GBK编码不能保存它。没有写入任何文件。",
                                "Row " + std::to_string(i + 1) + " of the box-number list holds the character '" + bad +
                                    "', which the GBK encoding of 箱号.csv cannot hold. No file was written.");
    }
  }
  files.push_back({chosen.parent_path() / "箱号.csv", Utf8ToGbk(GridToCsvText(BoxGrid(boxes)))});
  std::filesystem::path failed;
  if (!WriteFilesTogether(files, &failed)) {
    return SortIoStatus::Fail("无法写入“" + failed.string() + "”，导出的文件均未改变",
                              "Cannot write '" + failed.string() + "'; none of the exported files was changed");
  }
  return {};
}

void ImportBinSheet(sqlite3* db, const std::filesystem::path& file, std::string_view sheet) {
  const size_t at = sheet.find('@');
  const std::string table(at == std::string_view::npos ? sheet : sheet.substr(at + 1));
  CheckTable(table);
  std::string why;
  auto read = ReadXlsSheet(file, sheet, &why);
  if (!read) throw BinDbError(why);
  const auto& grid = read->rows;
  const auto tableCols = DbRecordColumns(table);
  // Header position -> column, for the headers that are columns of the table (the first of equal headers).
  std::vector<std::pair<size_t, std::string>> used;
  if (!grid.empty()) {
    for (size_t i = 0; i < grid[0].size(); ++i) {
      const std::string h(Trim(grid[0][i]));
      if (std::find(tableCols.begin(), tableCols.end(), h) == tableCols.end()) continue;
      if (std::any_of(used.begin(), used.end(), [&](const auto& u) { return u.second == h; })) continue;
      used.emplace_back(i, h);
    }
  }
  auto nameIt = std::find_if(used.begin(), used.end(), [](const auto& u) { return u.second == "名称"; });
  if (nameIt == used.end()) {
    throw BinDbError("文件“" + file.filename().string() + "”的工作表“" + std::string(sheet) + "”第一行没有“名称”列");
  }
  const size_t nameCol = nameIt->first;
  const std::set<std::pair<size_t, size_t>> errors = [&] {
    std::set<std::pair<size_t, size_t>> e;
    for (const XlsCellRef& c : read->errorCells) e.insert({c.row, c.column});
    return e;
  }();
  const bool hasObject = std::any_of(used.begin(), used.end(), [](const auto& u) { return u.second == "对象"; });
  std::vector<std::string> cols;
  for (const auto& u : used) cols.push_back(u.second);
  if (!hasObject) cols.push_back("对象");
  SqlStatement insert(db, InsertSql(table, cols));
  for (size_t r = 1; r < grid.size(); ++r) {
    const auto& row = grid[r];
    auto cell = [&](size_t i) { return i < row.size() ? row[i] : std::string(); };
    // Only a row whose 名称 cell is empty is no bin; a name of blanks is taken as it stands.
    if (cell(nameCol).empty()) continue;
    const std::string where = file.filename().string() + "第" + std::to_string(r + 1) + "行";
    std::vector<SqlValue> params;
    for (const auto& u : used) {
      std::string v = cell(u.first);
      if (errors.count({r, u.first})) {
        throw BinDbError(where + "“" + u.second + "”列（单元格" + XlsCellName(r, u.first) + "）的公式结果是错误值“" +
                         v + "”");
      }
      if (u.second == "对象") {
        if (Trim(v).empty()) v = kDefaultChipText;
        if (std::none_of(std::begin(kDbChipItems), std::end(kDbChipItems), [&](const char* c) { return v == c; })) {
          throw BinDbError(where + "的对象“" + v + "”不是晶一、晶二、晶三或混光");
        }
      }
      params.push_back(ValueOf(u.second, v, where));
    }
    if (!hasObject) params.emplace_back(std::string(kDefaultChipText));
    insert.Run(params);
  }
}

SortIoStatus ImportDbTables(sqlite3* db, const std::filesystem::path& chosen, int* tablesImported) {
  if (tablesImported) *tablesImported = 0;
  const std::string prefix = DbImportPrefix(chosen);
  const auto folder = chosen.parent_path();
  int n = 0;
  try {
    Transaction tx(db);
    for (const char* t : kDbImportOrder) {
      const auto file = folder / (prefix + t + ".xls");
      std::error_code ec;
      if (!std::filesystem::is_regular_file(ResolveNoCase(file), ec)) continue;
      ExecSql(db, "DELETE FROM " + Quote(t));
      ImportBinSheet(db, file, prefix + t);
      ++n;
    }
    if (n == 0) {
      // Nothing to import is no success: the chosen file is not one of an export's workbooks.
      const std::string want = prefix + kDbImportOrder[0] + ".xls";
      return SortIoStatus::Fail("参数导入失败：“" + folder.string() + "”中没有“" + want + "”等参数文件",
                                "Import failed: '" + folder.string() + "' holds no '" + want + "' or the like");
    }
    tx.Commit();
  } catch (const BinDbError& e) {
    return SortIoStatus::Fail(std::string("参数导入失败，数据库未改变：") + e.what(),
                              std::string("Import failed, the database is unchanged: ") + e.what());
  }
  if (tablesImported) *tablesImported = n;
  return {};
}

ChromaXY CiePictureToChromaticity(int px, int py) { return {(px - 24) * 0.8 / 293, (352 - py) * 0.8 / 290}; }

void WriteTargetCells(sqlite3* db, const std::vector<GradingCell>& cells, std::string_view chipText, bool clearFirst) {
  Transaction tx(db);
  if (clearFirst) ExecSql(db, "DELETE FROM \"色品坐标\" WHERE \"对象\" = ?1", {std::string(chipText)});
  std::vector<std::string> cols{"名称"};
  cols.insert(cols.end(), std::begin(kCorners), std::begin(kCorners) + 8);
  cols.push_back("对象");
  SqlStatement insert(db, InsertSql("色品坐标", cols));
  for (size_t k = 0; k < cells.size(); ++k) {
    const std::string where = "第" + std::to_string(k + 1) + "行";
    std::vector<SqlValue> params{std::string("XY") + std::to_string(k + 1)};
    for (size_t i = 0; i < 8; ++i) {
      const std::string t = i < cells[k].xy.size() ? cells[k].xy[i] : std::string();
      if (Trim(t).empty()) throw BinDbError(where + "的坐标不完整");
      params.push_back(ValueOf(kCorners[i], t, where));
    }
    params.emplace_back(std::string(chipText));
    insert.Run(params);
  }
  tx.Commit();
}

}  // namespace kqb
