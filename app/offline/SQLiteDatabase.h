#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;

namespace corvane::app::offline {

// One connection to a SQLite file, through which every statement of the offline queue runs. Each
// statement is prepared, run and finalised within one `query`; nothing is cached between calls.
// No busy handler: a statement that meets another connection's lock fails at once.
class SQLiteDatabase {
 public:
  // The value of one argument or one result column; the case follows the storage class of the
  // value, not the declared column type.
  struct Null {
    bool operator==(const Null&) const = default;
  };
  using Blob = std::vector<std::uint8_t>;
  using Value = std::variant<std::int64_t, double, std::string, Blob, Null>;
  // One result row: column name (or alias) to value; of two columns of one name the later wins.
  using Row = std::map<std::string, Value>;

  // SQLite's own text for a failure, read from the connection when it happened.
  class SQLiteError : public std::runtime_error {
   public:
    explicit SQLiteError(std::string text) : std::runtime_error(text), message(std::move(text)) {}
    std::string message;
  };

  // Opens (or creates) the file read-write in serialised mode, then turns on write-ahead logging
  // and foreign keys. Throws SQLiteError; a failed open leaves no connection behind.
  explicit SQLiteDatabase(const std::filesystem::path& path);
  ~SQLiteDatabase();
  SQLiteDatabase(const SQLiteDatabase&) = delete;
  SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

  // Runs the first statement of `sql` with `arguments` bound to parameters 1, 2, ...; gives every
  // row it produced. Text is bound up to its first zero byte; an empty blob binds as a zero-length
  // blob, not NULL. Throws SQLiteError, dropping any rows read before the failure.
  std::vector<Row> query(std::string_view sql, const std::vector<Value>& arguments = {});

  // The queue's tables and index, created where missing; existing ones are left as they are.
  void createSchema();

  // The row id of the last successful INSERT on this connection.
  std::int64_t lastInsertRowId() const noexcept;

 private:
  [[noreturn]] void fail() const;

  sqlite3* db_ = nullptr;
};

// The four schema statements, in the order `createSchema` runs them. They are the file format.
extern const std::string_view kCreateOpsTable;
extern const std::string_view kCreateOpsIndex;
extern const std::string_view kCreateRefsTable;
extern const std::string_view kCreateRefusedTable;

}  // namespace corvane::app::offline
