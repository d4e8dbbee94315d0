/*
 * Carries out the queue's adding, listing, editing, removing, importing and watching against the
 * SQLite tables ops, refused and refs. Apart from importing and watching, the operations first
 * await the signed-in principal and limit their work to that owner's rows; with nobody signed in,
 * enqueues throw while the others return empty or do nothing. Changes to ops or refused are
 * written first and announced to the watchers afterwards, so a woken reader finds the new state.
 * The idempotency key ties the steps together: it is checked against other owners, stored
 * uniquely, and used to read the finished item back.
 */
#include "app/offline/QueueOperations.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "app/kit/service/APIError.h"
#include "app/platform/PrivateFiles.h"
#include "app/offline/QueueFolder.h"
#include "app/offline/QueueText.h"

namespace corvane::app::offline {

namespace {

using Value = SQLiteDatabase::Value;
using Null = SQLiteDatabase::Null;

// The placeholders are bound by position, so the argument list in enqueueOn must keep this column
// order. A key that is already queued makes the insert a no-op, which lets a caller repeat an
// enqueue without creating a second row.
constexpr std::string_view kInsertRequest =
    "INSERT INTO ops (owner, owner_sub, owner_org, kind, lane, method, path, body, content_type, headers, "
    "idempotency_key,\n"
    "  label, success_codes, requires, created_at) VALUES (?,?,?,'request',?,?,?,?,?,?,?,?,?,?,?)\n"
    "ON CONFLICT(idempotency_key) DO NOTHING";

// Kind and method are fixed in the text, so 14 columns take only 12 arguments. Body, headers,
// success codes and requires are not set for an upload.
constexpr std::string_view kInsertUpload =
    "INSERT INTO ops (owner, owner_sub, owner_org, kind, lane, method, path, content_type, idempotency_key, label,\n"
    "  file_name, upload_fields, produces, created_at) VALUES (?,?,?,'upload',?,'POST',?,?,?,?,?,?,?,?)\n"
    "ON CONFLICT(idempotency_key) DO NOTHING";

// Unlike kInsertRequest this sets no requires column, so a resubmitted request is stored without
// names to wait for.
constexpr std::string_view kInsertResubmitted =
    "INSERT INTO ops (owner, owner_sub, owner_org, kind, lane, method, path, body, content_type, headers,\n"
    "  idempotency_key, label, success_codes, created_at) VALUES (?,?,?,'request',?,?,?,?,?,?,?,?,?,?)\n"
    "ON CONFLICT(idempotency_key) DO NOTHING";

// There is no conflict clause here: importItemsOn looks for the key first and skips a duplicate,
// so a clash that still occurs surfaces as an error.
constexpr std::string_view kInsertImported =
    "INSERT INTO ops (owner, owner_sub, owner_org, kind, lane, method, path, body, content_type, headers,\n"
    "  idempotency_key, label, success_codes, created_at) VALUES (?,?,?,'request',?,?,?,?,?,?,?,?,?,?)";

Value bytesOrNull(const std::optional<kit::Bytes>& bytes) { return bytes ? Value(*bytes) : Value(Null{}); }

// A set iterates in sorted order, so the same codes give the same stored text whatever order they
// were added in.
std::string joinCodes(const std::set<std::string>& codes) {
  return joinNames(std::vector<std::string>(codes.begin(), codes.end()));
}

[[noreturn]] void throwNotSignedIn() { throw kit::APIError::auth(kit::AuthError::notSignedIn()); }

}  // namespace

// Stores a request for the signed-in owner and returns the row as the database holds it. Both
// parameters are taken by value because the coroutine suspends at the first co_await, and
// references could dangle by then.
async::Task<QueuedItem> enqueueOn(StatePtr state, EnqueueRequest work) {
  const std::optional<kit::Principal> principal = co_await state->principal();
  if (!principal) throwNotSignedIn();
  const std::string owner = principal->key();
  // The key given for the queue wins over the request's own, and a fresh UUID is used only when
  // both are absent.
  const std::string key = work.idempotencyKey   ? *work.idempotencyKey
                          : work.request.idempotencyKey ? *work.request.idempotencyKey
                                                        : platform::files::upperCaseUUID();
  // This must precede the insert: ON CONFLICT would silently skip a key held by another owner, and
  // the read-back by key alone would then find that owner's row.
  state->checkKeyFree(key, owner);
  const std::string headers = encodeHeaders(work.request.headers);
  const std::vector<Value> arguments{owner,
                                     principal->subject,
                                     textOrNull(principal->organizationId),
                                     work.lane,
                                     std::string(kit::rawValue(work.request.method)),
                                     storedPath(work.request.path, work.request.query),
                                     bytesOrNull(work.request.body),
                                     textOrNull(work.request.contentType),
                                     headers,
                                     key,
                                     work.label,
                                     joinCodes(work.successCodes),
                                     joinNames(work.requiredNames),
                                     state->now()};
  state->db->query(kInsertRequest, arguments);
  state->notifyWatchers();
  // After a repeated enqueue this is the earlier row, so the result shows the values stored first
  // and not those just passed.
  auto item = state->item(key);
  if (!item) throw SQLiteDatabase::SQLiteError("the queued operation could not be read back");
  co_return std::move(*item);
}

// Copies the file into the queue's folder, then records the upload, so the caller may change or
// delete the original once this returns. The copy comes before the insert so that no row is stored
// for a file that could not be copied.
async::Task<QueuedItem> enqueueUploadOn(StatePtr state, EnqueueUpload work) {
  const std::optional<kit::Principal> principal = co_await state->principal();
  if (!principal) throwNotSignedIn();
  const std::string owner = principal->key();
  const std::string key = work.upload.idempotencyKey ? *work.upload.idempotencyKey : platform::files::upperCaseUUID();
  // The copy's name is made of both: each must stay one component inside "files".
  if (!isPlainFileName(key) || !isPlainFileName(work.upload.fileName)) {
    throw QueueError(QueueError::Kind::badFileName);
  }
  state->checkKeyFree(key, owner);
  const std::string fields = encodeFields(work.upload.presignFields);
  const std::string fileName = queuedFileName(key, work.upload.fileName);
  const std::filesystem::path copy = state->filesFolder() / diskFileName(fileName);
  // The error code keeps a failed status check from throwing. Such a failure counts as not
  // existing, and copyPrivately then refuses to overwrite whatever may be there.
  std::error_code error;
  // An earlier enqueue of this key copied it already (its insert may have failed after the copy).
  if (!std::filesystem::exists(std::filesystem::symlink_status(copy, error))) copyPrivately(work.upload.fileURL, copy);
  const std::vector<Value> arguments{owner,
                                     principal->subject,
                                     textOrNull(principal->organizationId),
                                     work.lane,
                                     work.upload.presignPath,
                                     work.upload.contentType,
                                     key,
                                     work.label,
                                     fileName,
                                     fields,
                                     textOrNull(work.produces),
                                     state->now()};
  state->db->query(kInsertUpload, arguments);
  state->notifyWatchers();
  auto item = state->item(key);
  if (!item) throw SQLiteDatabase::SQLiteError("the queued operation could not be read back");
  co_return std::move(*item);
}

// Lists the owner's operations in id order. Rows that decodeQueuedItem cannot read are left out
// instead of failing the whole list.
async::Task<std::vector<QueuedItem>> pendingOn(StatePtr state) {
  const std::optional<kit::Principal> principal = co_await state->principal();
  std::vector<QueuedItem> items;
  if (!principal) co_return items;
  for (const auto& row : state->db->query("SELECT * FROM ops WHERE owner = ? ORDER BY id", {principal->key()})) {
    if (auto item = decodeQueuedItem(row)) items.push_back(std::move(*item));
  }
  co_return items;
}

// Counts the decoded list and not the table's rows, so the number agrees with what pendingOn
// returns even when a row is unreadable.
async::Task<std::int64_t> pendingCountOn(StatePtr state) {
  const std::vector<QueuedItem> items = co_await pendingOn(state);
  co_return static_cast<std::int64_t>(items.size());
}

// Works as pendingOn does, but on the refused table, again skipping rows that do not decode.
async::Task<std::vector<RefusedItem>> refusedItemsOn(StatePtr state) {
  const std::optional<kit::Principal> principal = co_await state->principal();
  std::vector<RefusedItem> items;
  if (!principal) co_return items;
  for (const auto& row : state->db->query("SELECT * FROM refused WHERE owner = ? ORDER BY id", {principal->key()})) {
    if (auto item = decodeRefusedItem(row)) items.push_back(std::move(*item));
  }
  co_return items;
}

// The owner is part of each DELETE, so an id that belongs to another account, or that is already
// gone, is passed over without an error. Watchers are notified even if nothing matched.
async::Task<void> discardRefusedOn(StatePtr state, std::vector<std::int64_t> ids) {
  const std::optional<kit::Principal> principal = co_await state->principal();
  if (!principal) co_return;
  const std::string owner = principal->key();
  for (const std::int64_t id : ids) state->db->query("DELETE FROM refused WHERE id = ? AND owner = ?", {id, owner});
  state->notifyWatchers();
}

// Returns false when nobody is signed in or the owner has no such operation, and true once it is
// deleted.
async::Task<bool> cancelPendingOn(StatePtr state, std::int64_t id) {
  const std::optional<kit::Principal> principal = co_await state->principal();
  if (!principal) co_return false;
  // Checked after the await, because a send may begin while this coroutine is suspended. Nothing
  // suspends between here and the delete, so on the serial executor the answer stays valid.
  if (state->inFlightId == id) throw QueueError(QueueError::Kind::inFlight);
  const auto rows = state->db->query("SELECT * FROM ops WHERE id = ? AND owner = ?", {id, principal->key()});
  if (rows.empty()) co_return false;
  state->deleteOp(rows.front());
  state->notifyWatchers();
  co_return true;
}

// Edits a waiting request in place. The row keeps its id and therefore its position in pendingOn's
// order, while the attempt count and last error start afresh. An unknown id gives nothing; an
// upload or an operation being sent throws.
async::Task<std::optional<QueuedItem>> replacePendingOn(StatePtr state, std::int64_t id, kit::Bytes body,
                                                        std::optional<std::string> label) {
  const std::optional<kit::Principal> principal = co_await state->principal();
  if (!principal) co_return std::nullopt;
  if (state->inFlightId == id) throw QueueError(QueueError::Kind::inFlight);
  const auto rows = state->db->query("SELECT kind FROM ops WHERE id = ? AND owner = ?", {id, principal->key()});
  if (rows.empty()) co_return std::nullopt;
  if (textColumn(rows.front(), "kind") != "request") throw QueueError(QueueError::Kind::notARequest);
  // A new key: the service must take the edited request as a new one.
  const std::string key = platform::files::upperCaseUUID();
  // COALESCE keeps the stored label when none is passed, since textOrNull then binds NULL.
  state->db->query(
      "UPDATE ops SET body = ?, idempotency_key = ?, label = COALESCE(?, label), attempts = 0, last_error = NULL "
      "WHERE id = ?",
      {std::move(body), key, textOrNull(label), id});
  state->notifyWatchers();
  co_return state->item(key);
}

// Moves a refused item back into the queue, optionally with a new body. The other stored fields
// are carried over, except that created_at becomes the present time.
async::Task<std::optional<QueuedItem>> resubmitRefusedOn(StatePtr state, std::int64_t id,
                                                         std::optional<kit::Bytes> body) {
  const std::optional<kit::Principal> principal = co_await state->principal();
  if (!principal) co_return std::nullopt;
  const std::string owner = principal->key();
  const auto rows = state->db->query("SELECT * FROM refused WHERE id = ? AND owner = ?", {id, owner});
  if (rows.empty()) co_return std::nullopt;
  const SQLiteDatabase::Row& row = rows.front();
  // A changed body is a new request and needs a new key; an unchanged one keeps its key, so it can
  // still be recognised as the same operation. A missing key becomes empty text and is rejected on
  // the next line, before anything is deleted.
  const std::string key = body ? platform::files::upperCaseUUID() : textColumn(row, "idempotency_key").value_or("");
  if (key.empty()) throw SQLiteDatabase::SQLiteError("the refused item has no idempotency key");
  state->checkKeyFree(key, owner);
  // Columns are copied as stored, without decoding, so NULLs and storage types carry over
  // unchanged.
  const std::vector<Value> arguments{columnOrNull(row, "owner"),
                                     columnOrNull(row, "owner_sub"),
                                     columnOrNull(row, "owner_org"),
                                     columnOrNull(row, "lane"),
                                     columnOrNull(row, "method"),
                                     columnOrNull(row, "path"),
                                     body ? Value(*body) : columnOrNull(row, "body"),
                                     columnOrNull(row, "content_type"),
                                     columnOrNull(row, "headers"),
                                     key,
                                     columnOrNull(row, "label"),
                                     columnOrNull(row, "success_codes"),
                                     state->now()};
  // Delete and insert belong in one transaction: done separately, a failure between them could
  // lose the operation.
  state->transaction([&] {
    state->db->query("DELETE FROM refused WHERE id = ?", {id});
    state->db->query(kInsertResubmitted, arguments);
  });
  state->notifyWatchers();
  co_return state->item(key);
}

// Drops the owner's stored references, but only when no queued operation of that owner still names
// one it requires.
async::Task<void> clearReferencesOn(StatePtr state) {
  const std::optional<kit::Principal> principal = co_await state->principal();
  if (!principal) co_return;
  const std::string owner = principal->key();
  const auto rows = state->db->query("SELECT requires FROM ops WHERE owner = ?", {owner});
  // NULL and empty text both mean that the row needs no names, so one row with a non-empty list is
  // enough to keep all the references.
  const bool stillNeeded = std::any_of(rows.begin(), rows.end(), [](const SQLiteDatabase::Row& row) {
    const auto names = textColumn(row, "requires");
    return names && !names->empty();
  });
  if (stillNeeded) co_return;
  state->db->query("DELETE FROM refs WHERE owner = ?", {owner});
}

// Adds ready-made requests and returns how many were new. Owners come from the items themselves,
// so nobody has to be signed in and one batch may mix accounts.
async::Task<std::int64_t> importItemsOn(StatePtr state, std::vector<ImportedItem> items) {
  std::int64_t added = 0;
  state->transaction([&] {
    for (const auto& item : items) {
      // The lookup runs inside the transaction and sees the rows inserted so far, so a key
      // repeated within the batch is also added once: keys A, B, A into an empty queue give a
      // result of 2.
      const auto counted = state->db->query("SELECT COUNT(*) AS n FROM ops WHERE idempotency_key = ?",
                                            {item.idempotencyKey});
      const auto n = counted.empty() ? std::nullopt : intColumn(counted.front(), "n");
      if (n && *n != 0) continue;
      const std::string headers = encodeHeaders(item.headers);
      state->db->query(kInsertImported,
                       {item.owner.key(), item.owner.subject, textOrNull(item.owner.organizationId), item.lane,
                        item.method, item.path, bytesOrNull(item.body),
                        item.body ? Value(std::string("application/json")) : Value(Null{}), headers,
                        item.idempotencyKey, item.label, joinCodes(item.successCodes),
                        item.createdAt.time_since_epoch().count()});
      ++added;
    }
  });
  // A batch of nothing but duplicates changes no row, so watchers are not woken.
  if (added > 0) state->notifyWatchers();
  co_return added;
}

// Registers a signal under a fresh watcher id and returns it with the function that removes it
// again.
async::Task<QueueChanges> changesOn(StatePtr state) {
  auto signal = QueueChanges::makeSignal();
  const std::uint64_t id = state->nextWatcher++;
  state->watchers.emplace(id, signal);
  // Weak, so that a subscription someone still holds does not keep the queue's state alive.
  std::weak_ptr<OfflineQueue::State> weak = state;
  auto unsubscribe = [weak, id] {
    if (auto alive = weak.lock()) {
      // The watcher map belongs to the serial executor, while unsubscribing may happen elsewhere,
      // so the erase is posted there. The state is locked again inside because it may be gone by
      // the time the task runs.
      alive->serial.post([weak, id] {
        if (auto still = weak.lock()) still->watchers.erase(id);
      });
    }
  };
  co_return QueueChanges(std::move(signal), std::move(unsubscribe));
}

}  // namespace corvane::app::offline
