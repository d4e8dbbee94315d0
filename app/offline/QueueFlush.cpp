/*
 * Sends the signed-in owner's queued rows and sorts each outcome into the report. `flushOn` admits
 * one flush at a time and repeats the pass on request; `flushPass` walks the lanes and gives row
 * ids to `handleOperation`, whose `Next` answer says how far to go on. An upload stores its file
 * key in `refs`, from where later request bodies take it. Each await lets other queue operations
 * run, so rows are read again just before use and `inFlightId` marks the one being sent.
 */
#include <algorithm>
#include <utility>

#include "app/async/Cancellation.h"
#include "app/kit/service/APIError.h"
#include "app/kit/service/ChatSocket.h"
#include "app/offline/OfflineQueueState.h"
#include "app/offline/QueueOperations.h"
#include "app/offline/QueueText.h"

// The flush: lane by lane, in queue order within a lane; every handled operation ends delivered,
// refused, or kept after a temporary failure, and tells the watchers once.
namespace corvane::app::offline {

namespace {

using Row = SQLiteDatabase::Row;
using Value = SQLiteDatabase::Value;

// The column order must match the value list in `moveToRefused`, fifteen of each.
constexpr std::string_view kMoveToRefused =
    "INSERT INTO refused (owner, owner_sub, owner_org, lane, label, code, message, method, path, body, content_type,\n"
    "  headers, idempotency_key, success_codes, refused_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

// How one operation's handling lets the pass go on.
enum class Next { operation, lane, pass };

// Fixed at the start of a pass: rows are selected and sent under this one principal, even if
// another signs in meanwhile.
struct Pass {
  kit::Principal principal;
  std::string owner;
  FlushReport report;
};

// SQLiteError comes first because it is reported by its own `message` field, not by `what()`.
std::string describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const SQLiteDatabase::SQLiteError& error) {
    return error.message;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown failure";
  }
}

bool isCancellation(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const async::CancelledError&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Lanes in `first` come in that order if they hold rows, the others follow alphabetically. With
// found {b, default, a} and first {default, x} the result is default, a, b; x has no rows and is
// left out.
std::vector<std::string> laneVisitOrder(const std::vector<std::string>& found, const std::vector<std::string>& first) {
  std::vector<std::string> order;
  for (const auto& lane : first) {
    if (std::find(found.begin(), found.end(), lane) != found.end()) order.push_back(lane);
  }
  std::vector<std::string> rest;
  for (const auto& lane : found) {
    if (std::find(first.begin(), first.end(), lane) == first.end()) rest.push_back(lane);
  }
  std::sort(rest.begin(), rest.end());
  order.insert(order.end(), rest.begin(), rest.end());
  return order;
}

// Must run inside a transaction: between the two statements the operation is in neither table. The
// values come from `row`, which was read before, so deleting first loses nothing.
void moveToRefused(OfflineQueue::State& state, const Row& row, const std::optional<std::string>& code,
                   const std::optional<std::string>& message, double refusedAt) {
  state.db->query("DELETE FROM ops WHERE id = ?", {columnOrNull(row, "id")});
  state.db->query(kMoveToRefused, {columnOrNull(row, "owner"), columnOrNull(row, "owner_sub"),
                                   columnOrNull(row, "owner_org"), columnOrNull(row, "lane"),
                                   columnOrNull(row, "label"), textOrNull(code), textOrNull(message),
                                   columnOrNull(row, "method"), columnOrNull(row, "path"), columnOrNull(row, "body"),
                                   columnOrNull(row, "content_type"), columnOrNull(row, "headers"),
                                   columnOrNull(row, "idempotency_key"), columnOrNull(row, "success_codes"),
                                   refusedAt});
}

// Moves the row, then its file, then reports it. If the transaction throws, the row is rolled back
// with its file still there and the report is unchanged.
void refuse(OfflineQueue::State& state, const Row& row, const std::optional<std::string>& code,
            const std::optional<std::string>& message, FlushReport& report) {
  // One reading of the clock: the report's item equals the stored row.
  const double refusedAt = state.now();
  state.transaction([&] { moveToRefused(state, row, code, message, refusedAt); });
  // Read before anything else inserts on this connection, as the next insert would replace the id.
  const std::int64_t refusedId = state.db->lastInsertRowId();
  state.removeQueuedFile(row);
  RefusedItem item;
  item.id = refusedId;
  item.lane = textColumn(row, "lane").value_or("default");
  item.label = textColumn(row, "label").value_or("");
  item.code = code;
  item.message = message;
  item.method = textColumn(row, "method").value_or("");
  item.path = textColumn(row, "path").value_or("");
  item.body = blobColumn(row, "body");
  item.idempotencyKey = textColumn(row, "idempotency_key").value_or("");
  item.refusedAt = kit::Date(std::chrono::duration<double>(refusedAt));
  report.refused.push_back(std::move(item));
}

// Takes its arguments by value, so the coroutine's frame owns them while the send is awaited.
async::Task<void> sendRequest(StatePtr state, Row row, kit::Principal principal) {
  std::optional<kit::Bytes> body = blobColumn(row, "body");
  const std::optional<std::string> contentType = textColumn(row, "content_type");
  if (body) {
    const std::string text(body->begin(), body->end());
    // Only valid UTF-8 containing the placeholder start is rewritten; any other body goes out byte
    // for byte as stored.
    if (kit::isValidUTF8(text) && text.find(kPlaceholderStart) != std::string::npos) {
      const std::string owner = principal.key();
      std::vector<std::pair<std::string, std::optional<std::string>>> references;
      for (const auto& ref : state->db->query("SELECT name, value FROM refs WHERE owner = ?", {owner})) {
        std::optional<std::string> value = textColumn(ref, "value");
        // One kept by an earlier version without the bound is no value: its placeholders stay.
        if (value && value->size() > kMaxReferenceValueBytes) continue;
        if (auto name = textColumn(ref, "name")) references.emplace_back(std::move(*name), std::move(value));
      }
      const std::string filled = fillPlaceholders(text, references, isJSONContentType(contentType));
      body = kit::Bytes(filled.begin(), filled.end());
    }
  }
  auto [path, query] = splitPath(textColumn(row, "path").value_or(""));
  // A missing or unknown stored method is sent as POST.
  const kit::HTTPMethod method = kit::httpMethodFromRaw(textColumn(row, "method").value_or("")).value_or(kit::HTTPMethod::post);
  double timeout = 60;
  {
    // The setters may run on any thread. The block ends before the await, so the mutex is not held
    // while the coroutine is suspended.
    std::lock_guard lock(state->settingsLock);
    timeout = state->sendTimeout;
  }
  kit::APIRequest request(method, std::move(path), std::move(query), std::move(body), contentType,
                          decodeHeaders(textColumn(row, "headers")), textColumn(row, "idempotency_key"), timeout,
                          principal, true);
  std::shared_ptr<kit::APIClient> client = state->client;
  // Returning at all means delivered; failures arrive as exceptions, so the answer itself is not
  // needed.
  kit::HTTPResponse answer = co_await client->send(std::move(request));
  (void)answer;
}

async::Task<void> sendUpload(StatePtr state, Row row, kit::Principal principal) {
  const std::string key = textColumn(row, "idempotency_key").value_or("");
  const std::optional<std::string> fileName = textColumn(row, "file_name");
  // A stored name that is not one plain component is never opened: it fails as a vanished file.
  if (!fileName || !isPlainFileName(*fileName)) {
    throw std::filesystem::filesystem_error("cannot open the file to upload", state->filesFolder(),
                                            std::make_error_code(std::errc::no_such_file_or_directory));
  }
  double timeout = 120;
  {
    std::lock_guard lock(state->settingsLock);
    timeout = state->uploadTimeout;
  }
  kit::UploadRequest upload(state->filesFolder() / diskFileName(*fileName),
                            textColumn(row, "content_type").value_or("application/octet-stream"),
                            announcedFileName(*fileName, key), decodeFields(textColumn(row, "upload_fields")),
                            textColumn(row, "path").value_or(""), key, timeout);
  std::shared_ptr<kit::APIClient> client = state->client;
  const std::string fileKey = co_await client->upload(std::move(upload), principal);
  // The key goes into every body that names it: a service's key of any length would grow them
  // without bound. Refused, as an answer that does not decode is.
  if (fileKey.size() > kMaxReferenceValueBytes) {
    throw kit::APIError::decoding("the presign answer's file key is longer than " +
                                  std::to_string(kMaxReferenceValueBytes) + " bytes");
  }
  // Stored before `handleOperation` deletes the upload row. Otherwise a request needing this name
  // could find neither the value nor an upload still to come, and be refused.
  if (const auto produces = textColumn(row, "produces")) {
    state->db->query("INSERT OR REPLACE INTO refs (owner, name, value) VALUES (?,?,?)",
                     {principal.key(), *produces, fileKey});
  }
}

// The first required name without a text value, if any.
std::optional<std::string> missingReference(OfflineQueue::State& state, const Row& row, const std::string& owner) {
  for (const auto& name : splitNames(textColumn(row, "requires"))) {
    const auto refs = state.db->query("SELECT value FROM refs WHERE owner = ? AND name = ?", {owner, name});
    const std::optional<std::string> value = refs.empty() ? std::nullopt : textColumn(refs.front(), "value");
    // An oversized value counts as missing, in line with `sendRequest`, which would leave its
    // placeholder unfilled.
    if (!value || value->size() > kMaxReferenceValueBytes) return name;
  }
  return std::nullopt;
}

// True when a queued upload of the owner is still to produce `name`.
bool referenceStillComing(OfflineQueue::State& state, const std::string& owner, const std::string& name) {
  // Looks in all lanes. Delivered and refused uploads have left `ops`, so a count of 0 means that
  // no queued upload will supply the name.
  const auto rows = state.db->query(
      "SELECT COUNT(*) AS n FROM ops WHERE owner = ? AND kind = 'upload' AND produces = ?", {owner, name});
  return !rows.empty() && intColumn(rows.front(), "n").value_or(0) > 0;
}

// Sorts a failure by three checks in order: a code the operation lists as success counts as sent,
// a temporary failure keeps the row, and the rest is refused. The first check has to precede the
// policy, or an accepted code could be retried or refused.
Next afterFailure(OfflineQueue::State& state, const Row& row, const std::exception_ptr& failure, Pass& pass) {
  const std::int64_t id = intColumn(row, "id").value_or(0);
  const auto successCodes = splitNames(textColumn(row, "success_codes"));
  const kit::APIError* apiError = nullptr;
  try {
    std::rethrow_exception(failure);
  } catch (const kit::APIError& error) {
    apiError = &error;
  } catch (...) {  // NOLINT(bugprone-empty-catch): any other failure has no code
  }
  // `apiError` points into the exception object, which `failure` keeps alive.
  const std::optional<std::string> code = apiError ? apiError->code() : std::nullopt;
  if (code && std::find(successCodes.begin(), successCodes.end(), *code) != successCodes.end()) {
    try {
      state.deleteOp(row);
    } catch (...) {  // NOLINT(bugprone-empty-catch): the service has it; a later pass's repeat is answered alike
    }
    ++pass.report.sent;
    state.inFlightId.reset();
    state.notifyWatchers();
    return Next::operation;
  }
  if (state.policy.isTemporary(failure)) {
    const std::string text = failureText(failure);
    try {
      // The count is raised in SQL, from the stored value rather than from the copy in `row`.
      state.db->query("UPDATE ops SET attempts = attempts + 1, last_error = ? WHERE id = ?", {text, id});
    } catch (...) {  // NOLINT(bugprone-empty-catch): the operation stays queued either way
    }
    // Setting this also keeps `flushOn` from starting another pass. A later lane that stops
    // replaces the text.
    pass.report.stoppedBy = text;
    state.inFlightId.reset();
    state.notifyWatchers();
    // Transport and sign-in failures would meet the other lanes too, so the pass ends. Other
    // temporary failures hold back just this lane, which keeps its order.
    const bool endsPass = apiError && (apiError->kind() == kit::APIError::Kind::transport ||
                                       apiError->kind() == kit::APIError::Kind::auth);
    return endsPass ? Next::pass : Next::lane;
  }
  // Only a server failure's message is stored with the refused item; for other kinds it stays
  // empty.
  const std::optional<std::string> message =
      apiError && apiError->kind() == kit::APIError::Kind::server ? apiError->message() : std::nullopt;
  try {
    refuse(state, row, code, message, pass.report);
  } catch (...) {  // NOLINT(bugprone-empty-catch): the operation then stays queued unchanged
  }
  state.inFlightId.reset();
  state.notifyWatchers();
  // A refused operation does not block its lane: with rows 5, 6 and 7, refusing 6 still lets 7 be
  // tried.
  return Next::operation;
}

// Handles one row from check to outcome. `pass` points into the frame of `flushPass`, which stays
// alive because it awaits this task.
async::Task<Next> handleOperation(StatePtr state, std::int64_t id, Pass* pass) {
  std::vector<Row> fresh;
  try {
    // Read afresh, since the row may have been cancelled or given a new body while earlier
    // operations were being sent; a row that is gone is skipped.
    fresh = state->db->query("SELECT * FROM ops WHERE id = ?", {id});
  } catch (...) {  // NOLINT(bugprone-empty-catch): an unreadable operation is passed over without a trace
  }
  if (fresh.empty()) co_return Next::operation;
  const Row row = fresh.front();
  // Set with no await since the read, so no other operation can change the row in between. Every
  // way out below has to reset it, or the row would go on counting as being sent.
  state->inFlightId = id;
  std::exception_ptr failure;
  try {
    if (auto missing = missingReference(*state, row, pass->owner)) {
      if (referenceStillComing(*state, pass->owner, *missing)) {
        // Its upload waits in another lane or behind a failure: wait with it, unchanged.
        pass->report.stoppedBy = "DEPENDENCY_PENDING";
        // No signal to the watchers here, as no row has changed.
        state->inFlightId.reset();
        co_return Next::lane;
      }
      refuse(*state, row, std::string("DEPENDENCY_FAILED"),
             "A file it needed (" + *missing + ") could not be uploaded.", pass->report);
      state->inFlightId.reset();
      state->notifyWatchers();
      co_return Next::operation;
    }
    // The last point at which a cancelled flush can stop before the service hears of this
    // operation.
    co_await async::checkCancellation();
    if (textColumn(row, "kind") == "upload") {
      co_await sendUpload(state, row, pass->principal);
    } else {
      co_await sendRequest(state, row, pass->principal);
    }
    state->deleteOp(row);
    ++pass->report.sent;
    state->inFlightId.reset();
    state->notifyWatchers();
    co_return Next::operation;
  } catch (...) {
    failure = std::current_exception();
  }
  // Checked before `afterFailure`, which would otherwise count an attempt or refuse the operation.
  if (isCancellation(failure)) {
    // The caller gave up: whatever the service did, the operation stays as it was.
    state->inFlightId.reset();
    pass->report.stoppedBy = "cancelled";
    co_return Next::pass;
  }
  co_return afterFailure(*state, row, failure, *pass);
}

// The report cannot tell a failed count from an empty queue: both give 0.
std::int64_t countRemaining(OfflineQueue::State& state, const std::string& owner) {
  try {
    const auto rows = state.db->query("SELECT COUNT(*) AS n FROM ops WHERE owner = ?", {owner});
    return rows.empty() ? 0 : intColumn(rows.front(), "n").value_or(0);
  } catch (...) {
    return 0;
  }
}

// One walk over the owner's lanes. A failure to get the principal or list the lanes becomes
// `stoppedBy` in an otherwise empty report.
async::Task<FlushReport> flushPass(StatePtr state) {
  std::optional<kit::Principal> principal;
  std::optional<std::string> unavailable;
  try {
    principal = co_await state->principal();
  } catch (...) {
    unavailable = isCancellation(std::current_exception()) ? "cancelled" : describe(std::current_exception());
  }
  if (unavailable || !principal) {
    FlushReport ended;
    ended.stoppedBy = unavailable ? *unavailable : "not signed in";
    co_return ended;
  }
  Pass pass{*principal, principal->key(), {}};
  std::vector<std::string> found;
  try {
    // Lanes are listed once, so one that gets its first row during the pass waits for the next
    // pass.
    for (const auto& row : state->db->query("SELECT DISTINCT lane FROM ops WHERE owner = ?", {pass.owner})) {
      if (auto lane = textColumn(row, "lane")) found.push_back(std::move(*lane));
    }
  } catch (...) {
    unavailable = describe(std::current_exception());
  }
  if (unavailable) {
    FlushReport failed;
    failed.stoppedBy = std::move(unavailable);
    co_return failed;
  }
  std::vector<std::string> first;
  {
    std::lock_guard lock(state->settingsLock);
    first = state->laneOrder;
  }
  bool passEnded = false;
  for (const auto& lane : laneVisitOrder(found, first)) {
    // Collects ids only, because the sends between them give other operations time to change the
    // rows. Rows queued after this query are not part of the pass.
    std::vector<std::int64_t> ids;
    try {
      for (const auto& row :
           state->db->query("SELECT * FROM ops WHERE owner = ? AND lane = ? ORDER BY id", {pass.owner, lane})) {
        if (auto id = intColumn(row, "id")) ids.push_back(*id);
      }
    } catch (...) {
      pass.report.stoppedBy = describe(std::current_exception());
      // Leaves the loop over lanes, not just this lane; the remaining operations are still counted
      // below.
      break;
    }
    for (const std::int64_t id : ids) {
      const Next next = co_await handleOperation(state, id, &pass);
      if (next == Next::operation) continue;
      // Say lane a holds rows 1 and 2 and lane b row 3. If 1 gives `Next::lane`, 2 is skipped and
      // 3 is tried; if it gives `Next::pass`, neither is.
      passEnded = next == Next::pass;
      break;
    }
    if (passEnded) break;
  }
  pass.report.remaining = countRemaining(*state, pass.owner);
  // A member is not moved implicitly on return, hence the explicit move.
  co_return std::move(pass.report);
}

}  // namespace

// No await lies between testing and setting `flushing`, so on the serial executor two flushes
// cannot both get past the test. The second returns at once and leaves a request for one more
// pass.
async::Task<FlushReport> flushOn(StatePtr state) {
  if (state->flushing) {
    state->rerunRequested = true;
    FlushReport busy;
    busy.stoppedBy = "already flushing";
    co_return busy;
  }
  state->flushing = true;
  state->rerunRequested = false;
  FlushReport total;
  for (;;) {
    // Failures must come back inside the report: an exception here would skip the reset of
    // `flushing` below, and later flushes would be turned away.
    FlushReport pass = co_await flushPass(state);
    // Sent and refused add up over the passes, while `stoppedBy` and `remaining` are the last
    // pass's. Passes sending 3 and then 2, with 1 and then 0 remaining, report 5 sent and 0
    // remaining.
    total.sent += pass.sent;
    for (auto& item : pass.refused) total.refused.push_back(std::move(item));
    total.stoppedBy = std::move(pass.stoppedBy);
    total.remaining = pass.remaining;
    // A stopped pass is not repeated even when asked for; the leftover request is cleared when the
    // next flush starts.
    if (total.stoppedBy || !state->rerunRequested) break;
    state->rerunRequested = false;
  }
  state->flushing = false;
  co_return total;
}

}  // namespace corvane::app::offline
