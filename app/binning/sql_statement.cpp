#include "app/binning/sql_statement.h"

#include <type_traits>
#include <variant>

namespace kqb {

SqlStatement::SqlStatement(sqlite3* db, std::string_view sql) : db_(db) {
  if (!db) throw BinDbError("数据库未连接");
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st_, &tail);
  if (rc != SQLITE_OK) throw BinDbError(sqlite3_errmsg(db));
  if (!st_) throw BinDbError("空的SQL语句");
  const char* end = sql.data() + sql.size();
  for (; tail && tail < end; ++tail)
    if (*tail != ' ' && *tail != '\t' && *tail != '\r' && *tail != '\n' && *tail != ';') {
      sqlite3_finalize(st_);
      throw BinDbError("只能执行一条SQL语句");
    }
}

SqlStatement::~SqlStatement() { sqlite3_finalize(st_); }

void SqlStatement::Bind(const std::vector<SqlValue>& params) {
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
  for (size_t i = 0; i < params.size(); ++i) {
    const int at = static_cast<int>(i + 1);
    const int rc = std::visit(
        [&](const auto& v) -> int {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>) return sqlite3_bind_null(st_, at);
          else if constexpr (std::is_same_v<T, long long>) return sqlite3_bind_int64(st_, at, v);
          else if constexpr (std::is_same_v<T, double>) return sqlite3_bind_double(st_, at, v);
          else return sqlite3_bind_text(st_, at, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        },
        params[i]);
    if (rc != SQLITE_OK) throw BinDbError(sqlite3_errmsg(db_));
  }
}

bool SqlStatement::Step() {
  const int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw BinDbError(sqlite3_errmsg(db_));
}

void SqlStatement::Run(const std::vector<SqlValue>& params) {
  Bind(params);
  while (Step()) {
  }
}

}  // namespace kqb
