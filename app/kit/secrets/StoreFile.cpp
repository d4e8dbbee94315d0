/*
 * Opens, builds and examines the SQLite file behind one device store. A new store is built under a
 * side name, closed, renamed into place and then reopened the way an existing one is. The reading
 * functions work on a connection the caller owns and sort each failed SQLite call into damage, a
 * lock held elsewhere or anything else. Nothing is remembered between calls.
 */
#include "app/kit/secrets/StoreFile.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <string_view>
#include <system_error>

#include "app/kit/secrets/SqliteStatement.h"

namespace corvane::app::kit::storefile {

namespace {

// `check` looks for this table by name and `sampleRows` reads both columns, so the three change
// together.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS kv (k TEXT PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID";
Database openFile(const std::filesystem::path& file, int flags, std::chrono::milliseconds busyWait) {
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(file.c_str(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
  // SQLite can hand out a connection even when opening fails; owning it before the result is
  // tested closes it then too.
  Database held(db);
  if (opened != SQLITE_OK) return nullptr;
  // A writer in another connection is waited for a while, not read as damage or emptiness.
  const auto wait = std::clamp<std::chrono::milliseconds::rep>(busyWait.count(), 0, std::numeric_limits<int>::max());
  sqlite3_busy_timeout(db, static_cast<int>(wait));
  return held;
}

// The fault of the connection's last failed call.
FileFault lastFault(sqlite3* db) { return faultOf(sqlite3_extended_errcode(db)); }

// Creates the file readable by its owner only, before SQLite opens it: its journals then get the
// same mode.
bool makePrivateFile(const std::filesystem::path& file) {
  // O_EXCL refuses a name that exists, so `create` clears leftovers first. The umask can take bits
  // from the mode asked for here; the fchmod sets it exactly.
  const int descriptor = ::open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0) return false;
  ::fchmod(descriptor, 0600);
  ::close(descriptor);
  return true;
}

}  // namespace

// sqlite3_close refuses while a statement is still unfinalized, so each SqliteStatement must be
// gone before its connection is let go.
void CloseDatabase::operator()(sqlite3* db) const noexcept { sqlite3_close(db); }

std::filesystem::path makingFile(const std::filesystem::path& file) { return file.string() + "-making"; }

FileFault faultOf(int code) {
  // An extended code keeps its primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517
  // & 0xFF is 5, SQLITE_BUSY.
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return FileFault::busy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return FileFault::damaged;
    default:
      return FileFault::unavailable;
  }
}

Database openExisting(const std::filesystem::path& file, std::chrono::milliseconds busyWait) {
  return openFile(file, SQLITE_OPEN_READWRITE, busyWait);
}

Database create(const std::filesystem::path& file, std::chrono::milliseconds busyWait) {
  const std::filesystem::path making = makingFile(file);
  std::error_code ignored;
  // What an earlier attempt that ended halfway left.
  std::filesystem::remove(making, ignored);
  std::filesystem::remove(making.string() + "-journal", ignored);
  if (!makePrivateFile(making)) return nullptr;
  {
    // The file is still 0 bytes long, which SQLite takes for an empty database. The block closes
    // the connection before the rename, because SQLite finds a journal by the database's name.
    Database building = openFile(making, SQLITE_OPEN_READWRITE, busyWait);
    if (!building || sqlite3_exec(building.get(), kCreateTable, nullptr, nullptr, nullptr) != SQLITE_OK) {
      building.reset();
      std::filesystem::remove(making, ignored);
      return nullptr;
    }
  }
  std::error_code moved;
  // The rename replaces whatever already has the store's name, so a caller must know beforehand
  // that nothing there is to be kept.
  std::filesystem::rename(making, file, moved);
  if (moved) {
    std::filesystem::remove(making, ignored);
    return nullptr;
  }
  return openExisting(file, busyWait);
}

std::expected<void, FileFault> check(sqlite3* db) {
  SqliteStatement table(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'kv'");
  if (!table.prepared()) return std::unexpected(lastFault(db));
  const int found = sqlite3_step(table.get());
  // A file of 0 bytes is a valid empty database to SQLite, so it gets this far and shows itself
  // only by the missing row.
  if (found == SQLITE_DONE) return std::unexpected(FileFault::damaged);
  if (found != SQLITE_ROW) return std::unexpected(faultOf(found));
  SqliteStatement pages(db, "PRAGMA quick_check(1)");
  if (!pages.prepared()) return std::unexpected(lastFault(db));
  const int checked = sqlite3_step(pages.get());
  if (checked != SQLITE_ROW) return std::unexpected(faultOf(checked));
  const auto* answer = reinterpret_cast<const char*>(sqlite3_column_text(pages.get(), 0));
  if (answer == nullptr || std::string_view(answer) != "ok") return std::unexpected(FileFault::damaged);
  return {};
}

std::expected<std::vector<std::pair<std::string, Bytes>>, FileFault> sampleRows(sqlite3* db, int count) {
  std::vector<std::pair<std::string, Bytes>> rows;
  // Without the table this fails with SQLITE_ERROR, which counts as unavailable, not damaged;
  // `check` tells the two apart.
  SqliteStatement select(db, "SELECT k, v FROM kv LIMIT ?");
  if (!select.prepared()) return std::unexpected(lastFault(db));
  if (sqlite3_bind_int(select.get(), 1, count) != SQLITE_OK) return std::unexpected(lastFault(db));
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(select.get())) == SQLITE_ROW) {
    const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 0));
    const int keySize = sqlite3_column_bytes(select.get(), 0);
    const auto* value = static_cast<const std::uint8_t*>(sqlite3_column_blob(select.get(), 1));
    const int valueSize = sqlite3_column_bytes(select.get(), 1);
    if (key == nullptr || keySize < 0 || valueSize < 0) continue;
    Bytes sealed;
    // SQLite returns a null pointer for a blob of no bytes; such a row is kept with an empty
    // value.
    if (value != nullptr) sealed.assign(value, value + valueSize);
    rows.emplace_back(std::string(key, static_cast<std::size_t>(keySize)), std::move(sealed));
  }
  // The loop ends on any result but a row. Only SQLITE_DONE means the end was reached; otherwise
  // the rows gathered so far are dropped.
  if (step != SQLITE_DONE) return std::unexpected(faultOf(step));
  return rows;
}

}  // namespace corvane::app::kit::storefile
