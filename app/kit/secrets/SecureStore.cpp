/*
 * Keeps sealed values in the SQLite table kv, with key names in plain text. A put seals the value
 * and then stores it; a get fetches the row and then opens it, so SQLite handles only sealed
 * values. One mutex guards the connection for each statement, while sealing and opening run
 * outside it. Writes report failure by throwing; reads answer absent or an empty list.
 */
#include "app/kit/secrets/SecureStore.h"

#include <sqlite3.h>

#include "app/kit/secrets/Sealing.h"
#include "app/kit/secrets/SecretsLog.h"
#include "app/kit/secrets/SqliteStatement.h"

namespace corvane::app::kit {

namespace {

using bridge::NativeError;

const std::string storeError = "Store error";

// The failure of a write statement: the disk is full, or another store error.
NativeError writeFailure(sqlite3* db) {
  // Extended codes keep the primary code in their low byte: 778 (a failed disk write) gives 10, an
  // I/O error, not SQLITE_FULL, which is 13.
  const bool full = db != nullptr && (sqlite3_extended_errcode(db) & 0xFF) == SQLITE_FULL;
  return NativeError::storage(full ? SecureStore::diskFull : storeError);
}

// The smallest byte string above every string that begins with `prefix`, absent when there is
// none (an empty prefix or one of 0xFF bytes only). SQLite compares text by its bytes.
std::optional<std::string> byteSuccessor(std::string prefix) {
  while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF) prefix.pop_back();
  if (prefix.empty()) return std::nullopt;
  // Can't overflow, as trailing 0xFF bytes are gone: "ab" becomes "ac", and "a" followed by 0xFF
  // becomes "b".
  prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
  return prefix;
}

}  // namespace

// The store owns the connection from here on and closes it itself.
SecureStore::SecureStore(sqlite3* db, secure::SecretBuffer key) : db_(db), key_(std::move(key)) {}

SecureStore::~SecureStore() { sqlite3_close(db_); }

void SecureStore::close() {
  std::lock_guard guard(lock_);
  sqlite3_close(db_);
  // Null keeps the destructor from closing the connection twice; sqlite3_close does nothing with
  // null.
  db_ = nullptr;
}

std::optional<Bytes> SecureStore::get(const std::string& key) {
  Bytes sealed;
  {
    std::lock_guard guard(lock_);
    SqliteStatement select(db_, "SELECT v FROM kv WHERE k = ?");
    if (!select.prepared() || !select.bindText(1, key)) return std::nullopt;
    const int step = sqlite3_step(select.get());
    if (step != SQLITE_ROW) {
      // SQLITE_DONE just means there is no such key. Other results are logged, since the caller
      // gets the same absent answer for both.
      if (step != SQLITE_DONE) noteUnreadable("a read failed: " + std::string(sqlite3_errstr(step)));
      return std::nullopt;
    }
    const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(select.get(), 0));
    const int size = sqlite3_column_bytes(select.get(), 0);
    if (blob == nullptr || size < 0) return std::nullopt;
    sealed.assign(blob, blob + size);
  }
  // The key name is the associated data, so a sealed value copied to another row doesn't open.
  std::optional<Bytes> plain = sealing::open(sealed, key_, key);
  if (!plain) noteUnreadable("a stored value did not open");
  return plain;
}

void SecureStore::noteUnreadable(const std::string& what) {
  // Once per store: a damaged store would otherwise say it for every value read.
  if (noted_.exchange(true)) return;
  qCWarning(lcKitSecrets) << "the device store holds what it cannot read:" << what.c_str();
}

void SecureStore::put(const std::string& key, const Bytes& value) {
  const auto sealed = sealing::seal(value, key_, key);
  if (!sealed) throw NativeError::storage("Can't seal a value.");
  std::lock_guard guard(lock_);
  SqliteStatement insert(db_, "INSERT OR REPLACE INTO kv (k, v) VALUES (?, ?)");
  if (!insert.prepared() || !insert.bindText(1, key) || !insert.bindBlob(2, *sealed) ||
      sqlite3_step(insert.get()) != SQLITE_DONE) {
    // Still under the lock, because another call on this connection could replace the error code
    // being read.
    throw writeFailure(db_);
  }
}

void SecureStore::deleteKey(const std::string& key) {
  std::lock_guard guard(lock_);
  SqliteStatement remove(db_, "DELETE FROM kv WHERE k = ?");
  if (!remove.prepared() || !remove.bindText(1, key) || sqlite3_step(remove.get()) != SQLITE_DONE) {
    throw writeFailure(db_);
  }
}

std::vector<std::string> SecureStore::list(const std::string& prefix) {
  std::vector<std::string> keys;
  // For "ab" the range runs from "ab" up to but not including "ac". Without an upper bound, as for
  // an empty prefix, only the lower one applies.
  const auto upper = byteSuccessor(prefix);
  std::lock_guard guard(lock_);
  SqliteStatement select(db_, upper ? "SELECT k FROM kv WHERE k >= ? AND k < ?" : "SELECT k FROM kv WHERE k >= ?");
  // A failed query yields an empty list, not an exception.
  if (!select.prepared() || !select.bindText(1, prefix) || (upper && !select.bindText(2, *upper))) {
    return keys;
  }
  while (sqlite3_step(select.get()) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 0));
    const int size = sqlite3_column_bytes(select.get(), 0);
    if (text == nullptr || size < 0) continue;
    std::string found(text, static_cast<std::size_t>(size));
    // Drops any row the range let through without the exact prefix.
    if (found.starts_with(prefix)) keys.push_back(std::move(found));
  }
  return keys;
}

}  // namespace corvane::app::kit
