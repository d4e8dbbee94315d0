/*
 * Opens one SQLite connection and runs each statement on it from preparation to the last row.
 * Arguments go from variant to SQLite through bind, and result columns come back through column,
 * so both must treat the same value cases alike. A failure becomes an exception carrying the
 * connection's message, while a guard object finalises the statement. The constructor only opens
 * and configures the file; createSchema has to run before statements that use the queue's tables.
 */
#include "app/offline/SQLiteDatabase.h"

#include <sqlite3.h>

#include <utility>

namespace corvane::app::offline {

// AUTOINCREMENT keeps the id of a deleted row from being used again, so a later insert normally
// has a higher id. A second row with the same idempotency_key is refused by the UNIQUE constraint.
// Because of IF NOT EXISTS, a column added to this text does not reach a file that already has the
// table.
const std::string_view kCreateOpsTable =
    "CREATE TABLE IF NOT EXISTS ops (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  owner TEXT NOT NULL, owner_sub TEXT NOT NULL, owner_org TEXT,\n"
    "  kind TEXT NOT NULL, lane TEXT NOT NULL DEFAULT 'default', method TEXT NOT NULL, path TEXT NOT NULL,\n"
    "  body BLOB, content_type TEXT, headers TEXT,\n"
    "  idempotency_key TEXT NOT NULL UNIQUE, label TEXT NOT NULL,\n"
    "  success_codes TEXT, file_name TEXT, upload_fields TEXT, produces TEXT, requires TEXT,\n"
    "  created_at REAL NOT NULL, attempts INTEGER NOT NULL DEFAULT 0, last_error TEXT)";

// The column order suits reading one owner's lane in id order without a separate sort.
const std::string_view kCreateOpsIndex = "CREATE INDEX IF NOT EXISTS ops_owner ON ops(owner, lane, id)";

// The primary key allows one row per name and owner; value may be NULL, so a name can exist before
// it has a value.
const std::string_view kCreateRefsTable =
    "CREATE TABLE IF NOT EXISTS refs (owner TEXT NOT NULL, name TEXT NOT NULL, value TEXT, PRIMARY KEY(owner, name))";

// Repeats the request's columns instead of pointing to ops, so a row here does not depend on one
// there. Its idempotency_key is not unique, unlike the one in ops.
const std::string_view kCreateRefusedTable =
    "CREATE TABLE IF NOT EXISTS refused (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT, owner TEXT NOT NULL, owner_sub TEXT NOT NULL, owner_org TEXT,\n"
    "  lane TEXT NOT NULL, label TEXT NOT NULL, code TEXT, message TEXT,\n"
    "  method TEXT NOT NULL, path TEXT NOT NULL, body BLOB, content_type TEXT, headers TEXT,\n"
    "  idempotency_key TEXT NOT NULL, success_codes TEXT, refused_at REAL NOT NULL)";

namespace {

// Finalises a statement on every way out of `query`.
struct Statement {
  // Stays null when preparing fails or compiles nothing; sqlite3_finalize accepts null and does
  // nothing.
  sqlite3_stmt* handle = nullptr;
  ~Statement() { sqlite3_finalize(handle); }
};

// Selects the SQLite type from the variant's case; index counts from 1. SQLITE_TRANSIENT makes
// SQLite copy text and bytes, so they need not outlive this call.
void bind(sqlite3_stmt* statement, int index, const SQLiteDatabase::Value& value) {
  // A bind failure (an index past the statement's parameters) is not an error here: the statement
  // then runs with that parameter NULL, as SQLite leaves it.
  if (const auto* number = std::get_if<std::int64_t>(&value)) {
    sqlite3_bind_int64(statement, index, *number);
  } else if (const auto* real = std::get_if<double>(&value)) {
    sqlite3_bind_double(statement, index, *real);
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    // Up to the first zero byte: the text is read as a C string.
    sqlite3_bind_text(statement, index, text->c_str(), -1, SQLITE_TRANSIENT);
  } else if (const auto* blob = std::get_if<SQLiteDatabase::Blob>(&value)) {
    // The data pointer of an empty vector may be null, which sqlite3_bind_blob64 would store as
    // NULL instead of an empty blob.
    if (blob->empty()) {
      sqlite3_bind_zeroblob(statement, index, 0);
    } else {
      sqlite3_bind_blob64(statement, index, blob->data(), blob->size(), SQLITE_TRANSIENT);
    }
  } else {
    sqlite3_bind_null(statement, index);
  }
}

// The type is asked first because reading a column in another form can convert it and make the
// reported type unreliable.
SQLiteDatabase::Value column(sqlite3_stmt* statement, int index) {
  switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(statement, index));
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, index);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
      return std::string(text ? text : "");
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, index));
      const int size = sqlite3_column_bytes(statement, index);
      // SQLite gives a null pointer for a zero-length blob. Such a column still becomes an empty
      // Blob, distinct from Null.
      if (!bytes || size <= 0) return SQLiteDatabase::Blob{};
      return SQLiteDatabase::Blob(bytes, bytes + size);
    }
    default:
      return SQLiteDatabase::Null{};
  }
}

}  // namespace

SQLiteDatabase::SQLiteDatabase(const std::filesystem::path& path) {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  const int result = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (result != SQLITE_OK) {
    // SQLite can hand out a connection even when opening fails. Its message belongs to that
    // connection, so it is copied before the close.
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(result);
    sqlite3_close(db_);
    db_ = nullptr;
    throw SQLiteError(std::move(message));
  }
  // A constructor that throws gets no destructor call, so the connection must be closed here. The
  // failed query has finalised its statement by then, and the close is not held up by it.
  try {
    query("PRAGMA journal_mode=WAL");
    // This setting belongs to the connection, not to the file, so it is made at each open.
    query("PRAGMA foreign_keys=ON");
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

SQLiteDatabase::~SQLiteDatabase() { sqlite3_close(db_); }

// Must be called directly after the failing SQLite call, since a later call on the connection can
// replace the message. The exception takes its own copy.
void SQLiteDatabase::fail() const { throw SQLiteError(sqlite3_errmsg(db_)); }

std::vector<SQLiteDatabase::Row> SQLiteDatabase::query(std::string_view sql, const std::vector<Value>& arguments) {
  const std::string text(sql);  // zero-terminated; the tail after the first statement is ignored
  Statement statement;
  if (sqlite3_prepare_v2(db_, text.c_str(), -1, &statement.handle, nullptr) != SQLITE_OK) fail();
  // Only whitespace or comments: nothing was compiled and nothing runs.
  if (!statement.handle) return {};
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // Surplus arguments are ignored: with two parameters and three arguments the loop stops at i =
    // 2. Parameters without an argument stay NULL.
    if (i >= static_cast<std::size_t>(sqlite3_bind_parameter_count(statement.handle))) break;
    bind(statement.handle, static_cast<int>(i + 1), arguments[i]);
  }
  std::vector<Row> rows;
  for (;;) {
    const int step = sqlite3_step(statement.handle);
    // A statement without result rows, such as a plain INSERT, arrives here on its first step and
    // gives an empty list.
    if (step == SQLITE_DONE) return rows;
    if (step != SQLITE_ROW) fail();
    Row row;
    const int count = sqlite3_column_count(statement.handle);
    for (int i = 0; i < count; ++i) {
      const char* name = sqlite3_column_name(statement.handle, i);
      // "SELECT 1 AS a, 2 AS a" leaves one entry, "a" with 2.
      row.insert_or_assign(name ? std::string(name) : std::string(), column(statement.handle, i));
    }
    rows.push_back(std::move(row));
  }
}

// The index needs the ops table, so that table comes first. Each text gets its own call because
// query runs just the first statement it is given.
void SQLiteDatabase::createSchema() {
  for (const std::string_view statement : {kCreateOpsTable, kCreateOpsIndex, kCreateRefsTable, kCreateRefusedTable}) {
    query(statement);
  }
}

// Read it before the next INSERT on this connection, which would replace the value.
std::int64_t SQLiteDatabase::lastInsertRowId() const noexcept { return sqlite3_last_insert_rowid(db_); }

}  // namespace corvane::app::offline
