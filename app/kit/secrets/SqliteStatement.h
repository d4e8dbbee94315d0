#pragma once
// One prepared SQLite statement, finalized on every path; the device store's files use it.
#include <sqlite3.h>

#include <cstdint>
#include <string_view>

#include "app/kit/http/Bytes.h"

namespace corvane::app::kit {

class SqliteStatement {
 public:
  // Not prepared when `db` is null or the statement does not compile against it.
  SqliteStatement(sqlite3* db, const char* sql) {
    if (db == nullptr || sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(statement_);
      statement_ = nullptr;
    }
  }
  ~SqliteStatement() { sqlite3_finalize(statement_); }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  bool prepared() const { return statement_ != nullptr; }
  sqlite3_stmt* get() const { return statement_; }

  bool bindText(int index, std::string_view text) {
    return sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
  }
  bool bindBlob(int index, const Bytes& bytes) {
    return sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT) == SQLITE_OK;
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace corvane::app::kit
