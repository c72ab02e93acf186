// The database form of the sorting-parameter tables, on SQLite: tables 色温, 光通量, 正向电压, 主波长, 峰值波长
// and 显色指数 with the columns 序号, 名称, 起点, 终点, 对象, and 色品坐标 with 序号, 名称, X0 to Y5, 对象.
// Every value reaches SQL as a bound parameter; table and column names are fixed texts of this file.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;

namespace kqb {

// A failing statement, a missing table or column, or a value that is not a number.
class BinDbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using SqlValue = std::variant<std::monostate, long long, double, std::string>;

// Table names in the order the loader reads them: Ra, Tc, λp, λd, XY, flux, Vf.
inline constexpr const char* kDbBinTables[] = {"显色指数", "色温",   "峰值波长", "主波长",
                                               "色品坐标", "光通量", "正向电压"};

// Runs one SQL statement that returns no rows, with its parameters bound in order (?1, ?2, ...). Raises
// BinDbError on any failure, and when sql holds more than one statement.
void ExecSql(sqlite3* db, std::string_view sql, const std::vector<SqlValue>& params = {});

// An open database file holding the bin tables.
class BinDatabase {
 public:
  // Opens (creating when missing) the file; raises BinDbError when it cannot.
  explicit BinDatabase(const std::filesystem::path& file);
  ~BinDatabase();
  BinDatabase(const BinDatabase&) = delete;
  BinDatabase& operator=(const BinDatabase&) = delete;

  sqlite3* Handle() const { return db_; }
  void ExecSql(std::string_view sql, const std::vector<SqlValue>& params = {}) { kqb::ExecSql(db_, sql, params); }
  // Creates the seven tables where they do not exist yet.
  void CreateBinTables();

 private:
  sqlite3* db_ = nullptr;
};

// The program's one connection to the bin database, shared by the two database dialogs and kept for the whole
// process. The file is opened (and the seven tables created where missing) on first use, not before, so a
// program that never uses the database dialogs leaves no database file behind.
class BinDbConnection {
 public:
  explicit BinDbConnection(std::filesystem::path file) : file_(std::move(file)) {}
  const std::filesystem::path& File() const { return file_; }
  // The open database; raises BinDbError when it cannot be opened (the next call tries again).
  BinDatabase& Open();
  bool IsOpen() const { return db_ != nullptr; }

 private:
  std::filesystem::path file_;
  std::unique_ptr<BinDatabase> db_;
};

// The bin database of the station: "KQB7100.db" in AppPath().
std::filesystem::path DefaultBinDatabaseFile();

}  // namespace kqb
