#include "devservice/server/state_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "crypto/hash.h"
#include "crypto/random.h"
#include "devservice/server/private_folder.h"

namespace corvane::devservice::server {
namespace {

// Lets the Statement pointer finalize on every way out of a method. That matters beyond the leak:
// sqlite3_close refuses to close a connection that still has unfinalized statements.
struct StatementFree {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFree>;

// Compiles one statement; null means failure, with the reason left in sqlite3_errmsg(db) until the
// next call on the connection. Callers must therefore test the result before they bind, and read
// the message first.
Statement prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return nullptr;
  return Statement(statement);
}

// The 64-bit forms take any size without a narrowing conversion; SQLite refuses (SQLITE_TOOBIG)
// what is over its own limit, and the caller must then not step: the value would be NULL.
[[nodiscard]] bool bind_text(sqlite3_stmt* statement, int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns, so the text may be a
  // view or a temporary that is gone by the time the statement is stepped.
  return sqlite3_bind_text64(statement, index, text.data(), static_cast<sqlite3_uint64>(text.size()), SQLITE_TRANSIENT,
                             SQLITE_UTF8) == SQLITE_OK;
}

// The same contract as bind_text. The copy is what allows add_refresh and its siblings to pass the
// temporary that token_hash returns.
[[nodiscard]] bool bind_blob(sqlite3_stmt* statement, int index, crypto::ByteView bytes) {
  return sqlite3_bind_blob64(statement, index, bytes.data(), static_cast<sqlite3_uint64>(bytes.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
}

constexpr const char* kStoreValueTooLarge = "state store: a value is too large to keep";

// Asks for the text before its size, because sqlite3_column_text may convert the value and the
// size must be that of the converted form. Building from the size keeps embedded NUL bytes. NULL
// and "" both come back empty, so a caller that must tell them apart checks the column type first.
std::string column_text(sqlite3_stmt* statement, int index) {
  const auto* text = sqlite3_column_text(statement, index);
  const int size = sqlite3_column_bytes(statement, index);
  return text != nullptr && size > 0 ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
                                     : std::string();
}

// The same token gives the same hash each time, so the hash can serve as the primary key by which
// refresh and revoke_refresh find the row without the token itself being stored.
crypto::Bytes token_hash(std::string_view token) {
  return crypto::sha256(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(token.data()), token.size()));
}

// Run at every open, hence IF NOT EXISTS. An existing table is left as it is, so a column added
// here would not reach a file made earlier. AUTOINCREMENT never hands out a used number again: a
// forgotten journal entry's seq cannot pass to a new entry, and a higher seq is a later row.
// journal_keys has its seq supplied by append instead.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS secrets (name TEXT PRIMARY KEY, value BLOB NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS journal (seq INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT NULL,
  at_ms INTEGER NOT NULL, user TEXT NOT NULL, method TEXT NOT NULL, text TEXT NOT NULL, body TEXT,
  connection INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS refresh_tokens (hash BLOB PRIMARY KEY, user TEXT NOT NULL, client_id TEXT NOT NULL,
  nonce TEXT NOT NULL, revoked INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS people (seq INTEGER PRIMARY KEY AUTOINCREMENT, user TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS owned_values (owner TEXT NOT NULL, key TEXT NOT NULL, value BLOB NOT NULL,
  PRIMARY KEY (owner, key)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS client_errors (seq INTEGER PRIMARY KEY AUTOINCREMENT, report TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS journal_keys (seq INTEGER PRIMARY KEY, key TEXT NOT NULL);
)";

}  // namespace

std::expected<std::unique_ptr<StateStore>, std::string> StateStore::open(const std::filesystem::path& file) {
  // It holds the service's keys: made 0600 before SQLite opens it, and SQLite gives its WAL files
  // the same mode.
  if (auto made = create_private_file(file); !made) return std::unexpected(made.error());
  // SQLite usually returns a handle even when opening fails, and that handle has to be closed too.
  // It stays null only when there was no memory for one, and sqlite3_close accepts null.
  sqlite3* db = nullptr;
  // FULLMUTEX serialises single SQLite calls, not sequences of them. A step followed by
  // sqlite3_last_insert_rowid or sqlite3_changes is still two calls that another thread's write
  // could come between.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    // Copied out before the close, since the message belongs to the connection.
    std::string reason = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return std::unexpected("cannot open " + file.string() + ": " + reason);
  }
  // From here the store owns the connection, so the early returns below close it through the
  // destructor.
  std::unique_ptr<StateStore> store(new StateStore(db));
  // A file kept from an older start may still be wider.
  std::error_code ignored;
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ignored);
  // A statement that meets another connection's lock may now wait up to 5 seconds instead of
  // failing at once. It is set before the first statement runs, so the setup below has it too.
  sqlite3_busy_timeout(db, 5000);
  // One journal row per change: WAL with NORMAL sync keeps every committed row across a crash of
  // the service, and may lose only the last ones to a power cut, which a development service can
  // afford.
  if (auto set = store->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"); !set) {
    return std::unexpected(set.error());
  }
  if (auto made = store->exec(kSchema); !made) return std::unexpected(made.error());
  // Revoked tokens of earlier versions, which kept them marked.
  if (auto pruned = store->exec("DELETE FROM refresh_tokens WHERE revoked <> 0;"); !pruned) {
    return std::unexpected(pruned.error());
  }
  return store;
}

// Statements are locals of the methods and finalized before those return, so none is left to keep
// the connection from closing.
StateStore::~StateStore() { sqlite3_close(db_); }

// Runs one or more statements separated by semicolons and stops at the first that fails. Rows they
// yield are dropped, and no values can be bound, so it suits fixed SQL such as the schema and the
// transaction commands.
std::expected<void, std::string> StateStore::exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string reason = message != nullptr ? message : "failed";
    // SQLite allocated the message, so it must be released with sqlite3_free, after the copy
    // above.
    sqlite3_free(message);
    return std::unexpected("state store: " + reason);
  }
  return {};
}

// Read first, create only when no row came back. The size is part of the request: a secret kept
// with 32 bytes and asked for with 64 is an error and is not made anew, because a silent
// replacement would lose the kept key.
std::expected<crypto::SecretBytes, std::string> StateStore::secret(std::string_view name, std::size_t size) {
  const Statement read = prepare(db_, "SELECT value FROM secrets WHERE name = ?");
  if (!read) return std::unexpected(std::string("state store: ") + sqlite3_errmsg(db_));
  if (!bind_text(read.get(), 1, name)) return std::unexpected(kStoreValueTooLarge);
  if (sqlite3_step(read.get()) == SQLITE_ROW) {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(read.get(), 0));
    const auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(read.get(), 0));
    if (bytes != size || data == nullptr)
      return std::unexpected("state store: the kept " + std::string(name) + " is damaged");
    // `data` points into the statement's current row and dies when `read` is stepped again or
    // finalized, so the result has to be built while `read` is still alive.
    return crypto::SecretBytes(crypto::ByteView(data, bytes));
  }
  crypto::SecretBytes made = crypto::random_bytes(size);
  // A plain INSERT, not OR REPLACE: if the name is in the table after all, the primary key makes
  // this fail and the kept secret survives.
  const Statement write = prepare(db_, "INSERT INTO secrets (name, value) VALUES (?, ?)");
  if (!write) return std::unexpected(std::string("state store: ") + sqlite3_errmsg(db_));
  if (!bind_text(write.get(), 1, name) || !bind_blob(write.get(), 2, made.view())) {
    return std::unexpected(kStoreValueTooLarge);
  }
  if (sqlite3_step(write.get()) != SQLITE_DONE)
    return std::unexpected(std::string("state store: ") + sqlite3_errmsg(db_));
  return made;
}

// Writes the entry, then its idempotency key in a second table if it has one, and returns the seq
// that forget and supersede take. An error is returned if either insert fails.
std::expected<std::int64_t, std::string> StateStore::append(const JournalEntry& entry) {
  const Statement write = prepare(
      db_, "INSERT INTO journal (kind, at_ms, user, method, text, body, connection) VALUES (?, ?, ?, ?, ?, ?, ?)");
  if (!write) return std::unexpected(std::string("state store: ") + sqlite3_errmsg(db_));
  // The enum's number is the file format. supersede selects requests with kind = 0 and replay
  // accepts numbers up to Rules, so existing kinds must keep their places and a new one goes at
  // the end, with replay's bound moved.
  sqlite3_bind_int(write.get(), 1, static_cast<int>(entry.kind));
  sqlite3_bind_int64(write.get(), 2, entry.at_ms);
  // Without a body, parameter 6 stays unbound, which SQLite stores as NULL. replay can then tell a
  // request without a body from one whose body was empty.
  if (!bind_text(write.get(), 3, entry.user) || !bind_text(write.get(), 4, entry.method) ||
      !bind_text(write.get(), 5, entry.text) || (entry.body && !bind_text(write.get(), 6, *entry.body))) {
    return std::unexpected(kStoreValueTooLarge);
  }
  // The column is signed and replay refuses negative values, so a connection number must stay
  // below 2^63 to be read back.
  sqlite3_bind_int64(write.get(), 7, static_cast<sqlite3_int64>(entry.connection));
  if (sqlite3_step(write.get()) != SQLITE_DONE)
    return std::unexpected(std::string("state store: ") + sqlite3_errmsg(db_));
  // seq is an INTEGER PRIMARY KEY and therefore the row id itself.
  const auto seq = static_cast<std::int64_t>(sqlite3_last_insert_rowid(db_));
  if (!entry.idempotency_key) return seq;
  // The key beside its entry: a replay gives the request's answer to a repeat again.
  const Statement key = prepare(db_, "INSERT INTO journal_keys (seq, key) VALUES (?, ?)");
  bool kept = static_cast<bool>(key);
  if (kept) {
    sqlite3_bind_int64(key.get(), 1, seq);
    kept = bind_text(key.get(), 2, *entry.idempotency_key) && sqlite3_step(key.get()) == SQLITE_DONE;
  }
  if (!kept) {
    // The reason is saved before forget, whose own statements would overwrite the connection's
    // last error. If the key of entry 7 cannot be stored, entry 7 is taken back and the caller
    // sees the failure.
    std::string reason = std::string("state store: ") + sqlite3_errmsg(db_);
    forget(seq);
    return std::unexpected(std::move(reason));
  }
  return seq;
}

// Best effort, with no result to check. The journal row goes first: a key left without its entry
// is never read, as replay starts from the journal and only looks keys up. Forgetting an unknown
// seq deletes nothing.
void StateStore::forget(std::int64_t entry) {
  for (const char* sql : {"DELETE FROM journal WHERE seq = ?", "DELETE FROM journal_keys WHERE seq = ?"}) {
    const Statement remove = prepare(db_, sql);
    if (!remove) return;
    sqlite3_bind_int64(remove.get(), 1, entry);
    // Left in the journal, the entry replays as it ran: harmless.
    (void)sqlite3_step(remove.get());
  }
}

std::expected<void, std::string> StateStore::supersede(std::int64_t entry, const std::optional<std::string>& body,
                                                       bool same_user) {
  // IMMEDIATE takes the write lock at the start, so the two changes below do not have to win it
  // halfway through.
  if (auto began = exec("BEGIN IMMEDIATE;"); !began) return began;
  // Ends the transaction: commit on success, rollback on an error or when the commit itself fails.
  // Each return after BEGIN has to pass through here, or the transaction would stay open and the
  // next BEGIN would fail. The first error is what the caller gets; the rollback's own result is
  // dropped.
  const auto done = [this](std::expected<void, std::string> outcome) {
    if (outcome) outcome = exec("COMMIT;");
    if (!outcome) (void)exec("ROLLBACK;");
    return outcome;
  };
  const Statement rewrite = prepare(db_, "UPDATE journal SET body = ? WHERE seq = ? AND kind = 0");
  if (!rewrite) return done(std::unexpected(std::string("state store: ") + sqlite3_errmsg(db_)));
  // With no body the parameter stays NULL, so the entry's old body is cleared, not kept.
  if (body && !bind_text(rewrite.get(), 1, *body)) return done(std::unexpected(kStoreValueTooLarge));
  sqlite3_bind_int64(rewrite.get(), 2, entry);
  if (sqlite3_step(rewrite.get()) != SQLITE_DONE) {
    return done(std::unexpected(std::string("state store: ") + sqlite3_errmsg(db_)));
  }
  // The earlier saves of the same document: same method and path, the same user when it is theirs.
  const Statement remove =
      prepare(db_,
              "DELETE FROM journal WHERE seq < ?1 AND kind = 0 AND (method, text) = (SELECT method, text FROM journal "
              "WHERE seq = ?1) AND (?2 = 0 OR user = (SELECT user FROM journal WHERE seq = ?1))");
  if (!remove) return done(std::unexpected(std::string("state store: ") + sqlite3_errmsg(db_)));
  // ?1 appears three times in the SQL and is bound once. Say entry 9 is ann's save of a path, with
  // earlier saves 3 by ann and 5 by bob: with same_user only 3 goes, without it 3 and 5 both go.
  // An entry 12 for that path stays, since only lower numbers match.
  sqlite3_bind_int64(remove.get(), 1, entry);
  sqlite3_bind_int(remove.get(), 2, same_user ? 1 : 0);
  if (sqlite3_step(remove.get()) != SQLITE_DONE) {
    return done(std::unexpected(std::string("state store: ") + sqlite3_errmsg(db_)));
  }
  return done({});
}

// Returns how many entries were visited. The visitor runs while the SELECT is still open on this
// connection, so it should not write to the journal: rows it added could turn up in the same pass.
std::expected<std::size_t, std::string> StateStore::replay(
    const std::function<void(const JournalEntry&)>& visit) const {
  // LEFT JOIN, because most kinds of entry need no key: an inner join would silently drop entries
  // that have none.
  const Statement read =
      prepare(db_,
              "SELECT j.kind, j.at_ms, j.user, j.method, j.text, j.body, j.connection, k.key FROM journal j "
              "LEFT JOIN journal_keys k ON k.seq = j.seq ORDER BY j.seq");
  if (!read) return std::unexpected(std::string("state store: ") + sqlite3_errmsg(db_));
  std::size_t count = 0;
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(read.get())) == SQLITE_ROW) {
    const int kind = sqlite3_column_int(read.get(), 0);
    const sqlite3_int64 connection = sqlite3_column_int64(read.get(), 6);
    // Checked before the casts: an unknown number would become an enum value that no kind has, and
    // a negative connection a huge unsigned one. Entries before the damaged one have been visited
    // already. The number reported is the position, not the seq: with seqs 1, 4 and 9, a bad row 9
    // is entry 3.
    if (kind < 0 || kind > static_cast<int>(JournalEntry::Kind::Rules) || connection < 0) {
      return std::unexpected("state store: journal entry " + std::to_string(count + 1) + " is damaged");
    }
    JournalEntry entry;
    entry.kind = static_cast<JournalEntry::Kind>(kind);
    entry.at_ms = sqlite3_column_int64(read.get(), 1);
    entry.user = column_text(read.get(), 2);
    entry.method = column_text(read.get(), 3);
    entry.text = column_text(read.get(), 4);
    // The type is asked for before column_text, as a conversion there can leave the column's type
    // undefined.
    if (sqlite3_column_type(read.get(), 5) != SQLITE_NULL) entry.body = column_text(read.get(), 5);
    entry.connection = static_cast<std::uint64_t>(connection);
    if (sqlite3_column_type(read.get(), 7) != SQLITE_NULL) entry.idempotency_key = column_text(read.get(), 7);
    visit(entry);
    ++count;
  }
  // The loop ends on anything but a row, and only SQLITE_DONE means the end of the table. Without
  // this test a read error would pass for a shorter journal.
  if (step != SQLITE_DONE) return std::unexpected(std::string("state store: ") + sqlite3_errmsg(db_));
  return count;
}

// The hash is the primary key, so adding the same token twice is an error and leaves the first
// grant in place.
std::expected<void, std::string> StateStore::add_refresh(std::string_view token, const RefreshGrant& grant) {
  const Statement write =
      prepare(db_, "INSERT INTO refresh_tokens (hash, user, client_id, nonce, revoked) VALUES (?, ?, ?, ?, ?)");
  if (!write) return std::unexpected(std::string("state store: ") + sqlite3_errmsg(db_));
  if (!bind_blob(write.get(), 1, token_hash(token)) || !bind_text(write.get(), 2, grant.user) ||
      !bind_text(write.get(), 3, grant.client_id) || !bind_text(write.get(), 4, grant.nonce)) {
    return std::unexpected(kStoreValueTooLarge);
  }
  sqlite3_bind_int(write.get(), 5, grant.revoked ? 1 : 0);
  if (sqlite3_step(write.get()) != SQLITE_DONE)
    return std::unexpected(std::string("state store: ") + sqlite3_errmsg(db_));
  return {};
}

// An unknown token and a failed read both give nothing, so a caller cannot grant anything on a
// database error.
std::optional<RefreshGrant> StateStore::refresh(std::string_view token) const {
  const Statement read = prepare(db_, "SELECT user, client_id, nonce, revoked FROM refresh_tokens WHERE hash = ?");
  if (!read) return std::nullopt;
  if (!bind_blob(read.get(), 1, token_hash(token)) || sqlite3_step(read.get()) != SQLITE_ROW) return std::nullopt;
  return RefreshGrant{column_text(read.get(), 0), column_text(read.get(), 1), column_text(read.get(), 2),
                      sqlite3_column_int(read.get(), 3) != 0};
}

bool StateStore::revoke_refresh(std::string_view token, std::string_view client_id) {
  // The client is part of the condition, so a client presenting another's token deletes nothing
  // and gets false.
  const Statement write = prepare(db_, "DELETE FROM refresh_tokens WHERE hash = ? AND client_id = ?");
  if (!write) return false;
  if (!bind_blob(write.get(), 1, token_hash(token)) || !bind_text(write.get(), 2, client_id)) return false;
  // A DELETE that matches nothing also ends in SQLITE_DONE, so the change count decides. Revoking
  // a token twice gives true, then false.
  return sqlite3_step(write.get()) == SQLITE_DONE && sqlite3_changes(db_) > 0;
}

// A failed count gives -1, which no real count can be.
std::int64_t StateStore::refresh_count() const {
  const Statement count = prepare(db_, "SELECT COUNT(*) FROM refresh_tokens");
  if (!count || sqlite3_step(count.get()) != SQLITE_ROW) return -1;
  return sqlite3_column_int64(count.get(), 0);
}

std::expected<void, std::string> StateStore::add_person(std::string_view user, std::string_view name) {
  // A later sign-in of the same person keeps the first place and name.
  const Statement write = prepare(db_, "INSERT OR IGNORE INTO people (user, name) VALUES (?, ?)");
  if (!write) return std::unexpected(std::string("state store: ") + sqlite3_errmsg(db_));
  if (!bind_text(write.get(), 1, user) || !bind_text(write.get(), 2, name)) return std::unexpected(kStoreValueTooLarge);
  // An ignored insert ends in SQLITE_DONE as well, so success does not tell whether the person was
  // new.
  if (sqlite3_step(write.get()) != SQLITE_DONE)
    return std::unexpected(std::string("state store: ") + sqlite3_errmsg(db_));
  return {};
}

std::expected<std::vector<StateStore::Person>, std::string> StateStore::people() const {
  const Statement read = prepare(db_, "SELECT user, name FROM people ORDER BY seq");
  if (!read) return std::unexpected(std::string("state store: ") + sqlite3_errmsg(db_));
  std::vector<Person> found;
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(read.get())) == SQLITE_ROW) {
    found.push_back(Person{column_text(read.get(), 0), column_text(read.get(), 1)});
  }
  if (step != SQLITE_DONE) return std::unexpected(std::string("state store: ") + sqlite3_errmsg(db_));
  return found;
}

// Nothing is returned both for a missing key and for a failed read.
std::optional<crypto::SecretBytes> StateStore::owned_value(std::string_view owner, std::string_view key) const {
  const Statement read = prepare(db_, "SELECT value FROM owned_values WHERE owner = ? AND key = ?");
  if (!read || !bind_text(read.get(), 1, owner) || !bind_text(read.get(), 2, key)) return std::nullopt;
  if (sqlite3_step(read.get()) != SQLITE_ROW) return std::nullopt;
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(read.get(), 0));
  const auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(read.get(), 0));
  // SQLite gives a null pointer for a zero-length blob. The row exists, so the answer is an empty
  // value and not "no such key".
  if (data == nullptr) return crypto::SecretBytes();
  return crypto::SecretBytes(crypto::ByteView(data, bytes));
}

// Writes or overwrites: owner and key together form the primary key, so OR REPLACE swaps the old
// row for the new one and other owners' equal keys are untouched.
std::expected<void, std::string> StateStore::put_owned_value(std::string_view owner, std::string_view key,
                                                             crypto::ByteView value) {
  const Statement write = prepare(db_, "INSERT OR REPLACE INTO owned_values (owner, key, value) VALUES (?, ?, ?)");
  if (!write) return std::unexpected(std::string("state store: ") + sqlite3_errmsg(db_));
  if (!bind_text(write.get(), 1, owner) || !bind_text(write.get(), 2, key) || !bind_blob(write.get(), 3, value)) {
    return std::unexpected(kStoreValueTooLarge);
  }
  if (sqlite3_step(write.get()) != SQLITE_DONE)
    return std::unexpected(std::string("state store: ") + sqlite3_errmsg(db_));
  return {};
}

// Removing a key that is not there succeeds, as the DELETE simply matches no row.
std::expected<void, std::string> StateStore::remove_owned_value(std::string_view owner, std::string_view key) {
  const Statement write = prepare(db_, "DELETE FROM owned_values WHERE owner = ? AND key = ?");
  if (!write) return std::unexpected(std::string("state store: ") + sqlite3_errmsg(db_));
  if (!bind_text(write.get(), 1, owner) || !bind_text(write.get(), 2, key)) return std::unexpected(kStoreValueTooLarge);
  if (sqlite3_step(write.get()) != SQLITE_DONE)
    return std::unexpected(std::string("state store: ") + sqlite3_errmsg(db_));
  return {};
}

std::vector<std::string> StateStore::owned_keys(std::string_view owner, std::string_view prefix) const {
  // A prefix compared as bytes: LIKE would take "%" and "_" in keys as patterns.
  const Statement read = prepare(
      db_, "SELECT key FROM owned_values WHERE owner = ? AND substr(CAST(key AS BLOB), 1, ?) = CAST(? AS BLOB) "
           "ORDER BY key");
  std::vector<std::string> keys;
  // The cap keeps the size well within the int bound below. There is no error channel here: an
  // overlong prefix or a failed prepare or bind gives an empty list.
  if (!read || prefix.size() > 1'000'000 || !bind_text(read.get(), 1, owner) ||
      !bind_text(read.get(), 3, prefix)) {
    return keys;
  }
  // The length is in bytes, which is why the SQL casts the key to a blob: substr on text would
  // count characters. For "a_" it is 2, so "a_1" matches and "ab1" does not.
  sqlite3_bind_int(read.get(), 2, static_cast<int>(prefix.size()));
  while (sqlite3_step(read.get()) == SQLITE_ROW) keys.push_back(column_text(read.get(), 0));
  return keys;
}

// Inserts first and trims afterwards, so the new report counts among the `keep` newest. With keep
// 3 and seqs 1 to 4, seq 1 goes; with keep 0 the new report goes as well. An error from the trim
// does not undo the insert.
std::expected<void, std::string> StateStore::add_client_error(std::string_view report, std::size_t keep) {
  const Statement write = prepare(db_, "INSERT INTO client_errors (report) VALUES (?)");
  if (!write) return std::unexpected(std::string("state store: ") + sqlite3_errmsg(db_));
  if (!bind_text(write.get(), 1, report)) return std::unexpected(kStoreValueTooLarge);
  if (sqlite3_step(write.get()) != SQLITE_DONE)
    return std::unexpected(std::string("state store: ") + sqlite3_errmsg(db_));
  const Statement trim =
      prepare(db_, "DELETE FROM client_errors WHERE seq NOT IN (SELECT seq FROM client_errors ORDER BY seq DESC "
                   "LIMIT ?)");
  if (!trim) return std::unexpected(std::string("state store: ") + sqlite3_errmsg(db_));
  // Capped before the cast: a huge unsigned count could turn negative, and SQLite reads a negative
  // LIMIT as no limit.
  sqlite3_bind_int64(trim.get(), 1, static_cast<sqlite3_int64>(std::min<std::size_t>(keep, 1'000'000)));
  if (sqlite3_step(trim.get()) != SQLITE_DONE)
    return std::unexpected(std::string("state store: ") + sqlite3_errmsg(db_));
  return {};
}

// seq follows the order of insertion, so sorting by it gives the oldest first. A failed prepare
// looks the same as having no reports.
std::vector<std::string> StateStore::client_errors() const {
  std::vector<std::string> reports;
  const Statement read = prepare(db_, "SELECT report FROM client_errors ORDER BY seq");
  if (!read) return reports;
  while (sqlite3_step(read.get()) == SQLITE_ROW) reports.push_back(column_text(read.get(), 0));
  return reports;
}

}  // namespace corvane::devservice::server
