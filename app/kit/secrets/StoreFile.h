#pragma once
// The SQLite file of one device store: made whole or not at all, and looked at before it is used,
// so that an existing file that is no intact store is told apart from a new one.
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/kit/http/Bytes.h"

struct sqlite3;

namespace corvane::app::kit::storefile {

struct CloseDatabase {
  void operator()(sqlite3* db) const noexcept;
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

// Why a store's file could not be read.
enum class FileFault {
  // SQLite found no intact database (SQLITE_CORRUPT, SQLITE_NOTADB), the quick check of its pages
  // failed, or the table is missing.
  damaged,
  // Another connection holds a lock on it (SQLITE_BUSY, SQLITE_LOCKED) beyond the wait: another
  // program has the file open. Trying again later can succeed.
  busy,
  // Anything else (the disk, the permissions, memory): neither damage nor a lock.
  unavailable,
};

// The fault of SQLite's result `code` (primary or extended) of a call that failed.
FileFault faultOf(int code);

// How long a statement waits for another connection's lock before it answers SQLITE_BUSY.
inline constexpr std::chrono::milliseconds kDefaultBusyWait{5000};

// The file of a store being made, moved to the store's name once its table exists.
std::filesystem::path makingFile(const std::filesystem::path& file);

// Opens an existing file read and write, without creating it; its statements wait `busyWait` for
// another connection's lock. Null when SQLite cannot open it.
Database openExisting(const std::filesystem::path& file, std::chrono::milliseconds busyWait = kDefaultBusyWait);

// Makes the store's file: the table is made in `makingFile(file)` (the owner's alone), which then
// takes the store's name, so a file under that name always holds the table. Null when it cannot
// be made.
Database create(const std::filesystem::path& file, std::chrono::milliseconds busyWait = kDefaultBusyWait);

// Nothing when the table is there and SQLite's quick check of its pages passes. Damaged for a file
// that is no database, one cut short, and one without the table (emptied to 0 bytes); busy while
// another program holds the file locked.
std::expected<void, FileFault> check(sqlite3* db);

// Up to `count` rows of the table (store key, sealed value), in the table's order; the fault when
// they could not all be read, never fewer rows as if that were all.
std::expected<std::vector<std::pair<std::string, Bytes>>, FileFault> sampleRows(sqlite3* db, int count);

}  // namespace corvane::app::kit::storefile
