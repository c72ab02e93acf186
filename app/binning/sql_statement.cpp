#include "app/binning/sql_statement.h"

#include <type_traits>
#include <variant>

namespace kqb {

namespace {

// The name after prefix in the database's message, when it starts so.
bool After(const std::string& msg, std::string_view prefix, std::string* rest) {
  if (msg.compare(0, prefix.size(), prefix) != 0) return false;
  *rest = msg.substr(prefix.size());
  return true;
}

}  // namespace

std::string SqliteErrorText(sqlite3* db, int rc) {
  const std::string code = "（SQLite错误码 " + std::to_string(rc) + "）";
  const std::string msg = db ? sqlite3_errmsg(db) : "";
  std::string name;
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "数据库已被其他程序锁定，请稍后再试" + code;
    case SQLITE_READONLY: return "数据库文件是只读的，无法写入" + code;
    case SQLITE_CANTOPEN: return "无法打开数据库文件" + code;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return "数据库文件已损坏或不是数据库文件" + code;
    case SQLITE_FULL: return "磁盘已满，无法写入数据库" + code;
    case SQLITE_IOERR: return "读写数据库文件出错" + code;
    case SQLITE_NOMEM: return "内存不足" + code;
    case SQLITE_PERM:
    case SQLITE_AUTH: return "没有访问数据库文件的权限" + code;
    case SQLITE_CONSTRAINT: return "数据不符合数据表的约束" + code;
    case SQLITE_TOOBIG: return "数据太大，数据库无法保存" + code;
    case SQLITE_MISUSE:
    case SQLITE_RANGE: return "数据库调用出错" + code;
    default: break;
  }
  if (After(msg, "no such table: ", &name)) return "数据库中没有数据表“" + name + "”";
  if (After(msg, "no such column: ", &name)) return "数据表中没有列“" + name + "”";
  if (msg.find(" has no column named ") != std::string::npos) {
    const size_t at = msg.find(" has no column named ");
    std::string table = msg.substr(0, at);
    if (table.compare(0, 6, "table ") == 0) table = table.substr(6);
    return "数据表“" + table + "”中没有列“" + msg.substr(at + 21) + "”";
  }
  return "数据库操作出错" + code;
}

SqlStatement::SqlStatement(sqlite3* db, std::string_view sql) : db_(db) {
  if (!db) throw BinDbError("数据库未连接");
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st_, &tail);
  if (rc != SQLITE_OK) throw BinDbError(SqliteErrorText(db, rc));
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
    if (rc != SQLITE_OK) throw BinDbError(SqliteErrorText(db_, rc));
  }
}

bool SqlStatement::Step() {
  const int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw BinDbError(SqliteErrorText(db_, rc));
}

void SqlStatement::Run(const std::vector<SqlValue>& params) {
  Bind(params);
  while (Step()) {
  }
}

}  // namespace kqb
