// One prepared SQLite statement of the bin database: exactly one statement, parameters bound in order (?1, ?2,
// ...), every failure raised as BinDbError with the database's message in the program's words (SqliteErrorText).
// Binning-internal.
#pragma once
#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/binning/bin_db.h"

namespace kqb {

// The failure rc of the database (its last message, when db is given) in the program's words: "数据库已被其他程序
// 锁定，请稍后再试" for a locked database, the table or column named for a missing one, and so on.
std::string SqliteErrorText(sqlite3* db, int rc);

class SqlStatement {
 public:
  // Raises BinDbError without a database, for SQL that does not prepare, and for SQL holding no statement or
  // more than one.
  SqlStatement(sqlite3* db, std::string_view sql);
  ~SqlStatement();
  SqlStatement(const SqlStatement&) = delete;
  SqlStatement& operator=(const SqlStatement&) = delete;

  // Resets the statement and binds params in order; the statement can be run again with new values.
  void Bind(const std::vector<SqlValue>& params);
  // True while a row is available.
  bool Step();
  // Binds params and steps through to the end.
  void Run(const std::vector<SqlValue>& params);
  sqlite3_stmt* get() const { return st_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

}  // namespace kqb
