#include "app/binning/bin_db.h"

#include <sqlite3.h>

#include "app/binning/bin_model.h"
#include "app/binning/bin_polygon.h"
#include "app/binning/sql_statement.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace kqb {

namespace {

std::string Text(sqlite3_stmt* st, int col) {
  const unsigned char* t = sqlite3_column_text(st, col);
  if (!t) return {};
  return std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st, col)));
}

// A number column: empty (NULL) reads as 0; a text must be a number.
double Number(sqlite3_stmt* st, int col, std::string_view table, size_t row) {
  switch (sqlite3_column_type(st, col)) {
    case SQLITE_NULL: return 0;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: return sqlite3_column_double(st, col);
    default: break;
  }
  std::string t = Text(st, col);
  if (auto v = ParseFloat(t)) return *v;
  throw BinDbError("数据表 " + std::string(table) + " 第 " + std::to_string(row + 1) + " 行的 " +
                   sqlite3_column_name(st, col) + " 不是数字：“" + t + "”");
}

struct DbSpec {
  const char* table;
  BinItem item;
  const char* label;
};

// Ra, Tc, λp, λd, XY, flux, Vf, as the loader reads them.
constexpr DbSpec kDbSpecs[] = {
    {"显色指数", BinItem::Ra, "te"},        {"色温", BinItem::Tc, "te"},     {"峰值波长", BinItem::Peak, "pmaxr"},
    {"主波长", BinItem::Dominant, "mainr"}, {"色品坐标", BinItem::XY, "XY"}, {"光通量", BinItem::Flux, "φ"},
    {"正向电压", BinItem::Vf, "Vf"},
};

constexpr size_t kLastDbRow = 5001;  // reading stops after this row

const char* kCornerColumns[12] = {"X0", "Y0", "X1", "Y1", "X2", "Y2", "X3", "Y3", "X4", "Y4", "X5", "Y5"};

}  // namespace

void ExecSql(sqlite3* db, std::string_view sql, const std::vector<SqlValue>& params) {
  SqlStatement(db, sql).Run(params);
}

BinDatabase::BinDatabase(const std::filesystem::path& file) {
  int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? SqliteErrorText(db_, rc) : "内存不足";
    sqlite3_close(db_);
    db_ = nullptr;
    throw BinDbError("数据库打开失败：" + msg);
  }
}

BinDatabase::~BinDatabase() { sqlite3_close(db_); }

BinDatabase& BinDbConnection::Open() {
  if (!db_) {
    auto db = std::make_unique<BinDatabase>(file_);
    db->CreateBinTables();
    db_ = std::move(db);
  }
  return *db_;
}

std::filesystem::path DefaultBinDatabaseFile() { return AppPath() / "KQB7100.db"; }

void BinDatabase::CreateBinTables() {
  for (const char* t : kDbBinTables) {
    std::string sql = std::string("CREATE TABLE IF NOT EXISTS \"") + t +
                      "\" (\"序号\" INTEGER PRIMARY KEY AUTOINCREMENT, \"名称\" TEXT, ";
    if (std::string_view(t) == "色品坐标") {
      for (const char* c : kCornerColumns) sql += std::string("\"") + c + "\" REAL, ";
    } else {
      sql += "\"起点\" REAL, \"终点\" REAL, ";
    }
    sql += "\"对象\" TEXT)";
    kqb::ExecSql(db_, sql);
  }
}

void BinModel::LoadChipFromDb(State& st, sqlite3* db, int chip) {
  const size_t c = static_cast<size_t>(chip - 1);
  const std::string chipText(ChipLookupText(chip));
  const int corners = CornerCount(st.tempdb);
  for (const DbSpec& spec : kDbSpecs) {
    const bool xy = spec.item == BinItem::XY;
    std::string sql = "SELECT \"名称\"";
    if (xy) {
      for (int k = 0; k < corners * 2; ++k) sql += std::string(", \"") + kCornerColumns[k] + "\"";
    } else {
      sql += ", \"起点\", \"终点\"";
    }
    sql += std::string(" FROM \"") + spec.table + "\" WHERE \"对象\" = ?1 ORDER BY \"名称\" COLLATE NOCASE, rowid";
    SqlStatement q(db, sql);
    q.Bind({std::string(ChipDbText(chip))});

    BinFactor factor;
    factor.item = spec.item;
    factor.chip = chip;
    st.namedPos[c][static_cast<size_t>(spec.item)].clear();
    std::vector<TRangeBin> ranges;
    std::vector<TfxSePin> pins;
    size_t dropped = 0;
    size_t total = 0;
    for (size_t i = 0; q.Step(); ++i, ++total) {
      if (i > kLastDbRow) {
        ++dropped;
        continue;
      }
      std::string name = Text(q.get(), 0);
      std::string text;
      if (xy) {
        TfxSePin r;
        r.enabled = true;
        r.name = name;
        r.object = chipText;
        for (int k = 0; k < corners * 2; ++k) r.xy[static_cast<size_t>(k)] = Number(q.get(), k + 1, spec.table, i);
        text = "(XY:";
        for (int k = 0; k < corners; ++k) {
          if (k) text += ';';
          text += FormatDecimal(r.xy[static_cast<size_t>(2 * k)], 2) + "," +
                  FormatDecimal(r.xy[static_cast<size_t>(2 * k + 1)], 2);
        }
        text += ")";
        pins.push_back(std::move(r));
      } else {
        TRangeBin r;
        r.enabled = true;
        r.name = name;
        r.object = chipText;
        r.min = Number(q.get(), 1, spec.table, i);
        r.max = Number(q.get(), 2, spec.table, i);
        text = std::string("(") + spec.label + ":" + FormatDecimal(r.min, 2) + "-" + FormatDecimal(r.max, 2) + ")";
        ranges.push_back(std::move(r));
      }
      if (!name.empty()) {
        factor.names.push_back(std::move(name));
        factor.texts.push_back(std::move(text));
        factor.rows.push_back(i);
      }
    }
    // Rows past the last one read stay in the table, disabled.
    if (xy) {
      pins.resize(total);
      st.tables.aryFxSp[c] = std::move(pins);
    } else {
      ranges.resize(total);
      st.tables.Range(spec.item, chip) = std::move(ranges);
    }
    if (dropped) {
      const std::string n = std::to_string(dropped);
      st.report.push_back({BinLoadIssue::Kind::SectionTruncated,
                           "数据表 " + std::string(spec.table) + "（" + std::string(ChipDbText(chip)) +
                               "）的BIN超过 5002 个，其后的 " + n + " 个未读入。",
                           "Table " + std::string(spec.table) + " (" + std::string(ChipDbText(chip)) +
                               ") holds more than 5002 bins; the " + n + " after them were not read."});
    }
    // Only chip 1 is graded by the result handler, so only its bins form the combined codes; the flags still
    // tell which quantities each chip kind has.
    if (chip == 1) {
      AddFactor(st, std::move(factor));
    } else if (!factor.names.empty()) {
      st.flags[c][0] = true;
      st.flags[c][static_cast<size_t>(BinFlagIndex(spec.item))] = true;
    }
  }
}

int BinModel::LoadBinsFromDb(sqlite3* db, const BinOptions& options) {
  State st;
  st.tempdb = options.tempdb;
  for (int chip : {4, 3, 2, 1}) LoadChipFromDb(st, db, chip);
  bool others = false;
  for (int chip = 2; chip <= kChipKinds; ++chip) others = others || st.flags[static_cast<size_t>(chip - 1)][0];
  if (others)
    st.report.push_back({BinLoadIssue::Kind::ChipsNotCombined,
                         "数据库中晶二、晶三或混光的BIN不参与组合BIN代码，组合BIN只由晶一的BIN组成。",
                         "Bins of the chip kinds 晶二, 晶三 and 混光 in the database take no part in the combined "
                         "bin codes; only the bins of 晶一 are combined."});
  Finish(st);
  s_ = std::move(st);
  return 0;
}

}  // namespace kqb
