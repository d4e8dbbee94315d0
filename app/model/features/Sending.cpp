#include "app/model/features/Sending.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "app/async/Run.h"
#include "app/async/TimerSource.h"
#include "app/model/IgnoringAnswer.h"
#include "app/model/features/RoomOpening.h"
#include "app/model/values/TextLimits.h"

namespace corvane::app::model {

namespace {

constexpr std::size_t kMaxPhotosPerMessage = 10;
constexpr const char* kPhotoMime = "image/jpeg";

// Holds only the session: the core sends what is queued, oldest first, and reports each message's
// fate as an outbox event.
async::Task<void> flushQueuedMessages(std::shared_ptr<bridge::ChatSessionProtocol> session) {
  (void)co_await session->flushOutbox();
}

std::string photoFileName(std::size_t position) { return "Photo " + std::to_string(position) + ".jpg"; }

// The creator as owner first, then each requested member without a role.
std::string newRoomMembersJson(const std::string& owner, const std::vector<std::string>& members) {
  nlohmann::json list = nlohmann::json::array();
  list.push_back({{"userId", owner}, {"role", "owner"}});
  for (const std::string& member : members) list.push_back({{"userId", member}});
  try {
    return list.dump();
  } catch (const nlohmann::json::exception&) {
    throw std::invalid_argument("A member id of the new room isn't valid text.");
  }
}

// The kind as the service reads it; an unknown kind goes as it was read.
std::string newRoomKindText(const RoomType& kind) {
  if (kind.text().empty()) throw std::invalid_argument("The new room needs a kind.");
  return std::string(kind.text());
}

bool appliesToLogAtOnce(const MessageKind& kind) {
  return kind == MessageKind::reaction || kind == MessageKind::edit || kind == MessageKind::deletion;
}

}  // namespace

async::Task<Done> Sending::send(std::string room, Payload payload) {
  const std::shared_ptr<bridge::ChatSessionProtocol> session = access_.session;
  if (!session) co_return std::unexpected(Failure::cancelled());
  bridge::QueuedMessage queued;
  std::exception_ptr refusal;
  try {
    queued = session->queue(room, payload.json());
  } catch (...) {
    refusal = std::current_exception();
  }
  if (refusal) co_return std::unexpected(Failure::of(refusal));
  const std::string me = session->userId();
  if (payload.kind == MessageKind::message) {
    // The first line waiting: the outbox's bound starts now.
    if (!parts_.outbox.hasLines()) quietSince_ = now();
    parts_.outbox.add(room, pendingLine(queued, me, std::move(payload)));
    watchOutbox();
  } else if (appliesToLogAtOnce(payload.kind)) {
    parts_.histories.logs.edit(
        [&room, &payload, &me](std::map<std::string, RoomLog>& logs) { logs[room].applyEdit(payload, me); });
    if (payload.target) parts_.changes.noteLineChanged(room, *payload.target);
  }
  async::spawnDetached(*services_.pool, flushQueuedMessages(session));
  co_return Done{};
}

void Sending::retryQueued() {
  const std::shared_ptr<bridge::ChatSessionProtocol> session = access_.session;
  if (!session) return;
  outboxMoved();
  async::spawnDetached(*services_.pool, flushQueuedMessages(session));
}

void Sending::outboxMoved() {
  quietSince_ = now();
  parts_.outbox.markNotSent(false);
  watchOutbox();
}

void Sending::watchOutbox() {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  if (!parts_.outbox.hasLines() || !scope->current() || watchedIn_.lock() == scope) return;
  watchedIn_ = scope;
  scope->spawn(*services_.main, watching(scope), scope->token());
}

async::Task<void> Sending::watching(std::shared_ptr<SessionScope> scope) {
  // Ends once no line waits, or with the session: its sleep is cancelled then, and nothing of this
  // object is touched after that (it may be gone with its model).
  while (scope->current() && parts_.outbox.hasLines()) {
    const kit::MonotonicInstant due = quietSince_ + services_.bound;
    const kit::MonotonicInstant current = now();
    if (current < due) {
      try {
        co_await async::sleep(*services_.timers, std::chrono::ceil<std::chrono::milliseconds>(due - current));
      } catch (const async::CancelledError&) {
        co_return;
      }
      continue;
    }
    parts_.outbox.markNotSent(true);
    // Asked again in the background, once a bound: what goes clears the marks.
    quietSince_ = current;
    if (const std::shared_ptr<bridge::ChatSessionProtocol> session = access_.session) {
      async::spawnDetached(*services_.pool, flushQueuedMessages(session));
    }
  }
  if (scope->current() && watchedIn_.lock() == scope) watchedIn_.reset();
}

void Sending::discardQueued(const std::string& room, const Line& line) {
  const std::shared_ptr<bridge::ChatSessionProtocol> session = access_.session;
  if (!session) return;
  bool discarded = false;
  try {
    discarded = session->discardQueued(line.msgId);
  } catch (...) {
    // The line stays pending: the core still has it, and sends it.
    return;
  }
  if (discarded) parts_.outbox.take(room, line.msgId);
}

async::Task<Outcome<std::string>> Sending::uploadFile(std::string room, bridge::Bytes bytes, std::string name,
                                                     std::string mime) {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = access_.session;
  if (!session) co_return std::unexpected(Failure::cancelled());
  co_return co_await asOutcome(
      scope->guard(session->uploadFile(std::move(room), std::move(bytes), std::move(name), std::move(mime))));
}

Done Sending::typing(const std::string& room) {
  const std::shared_ptr<bridge::ChatSessionProtocol> session = access_.session;
  if (!session) return std::unexpected(Failure::cancelled());
  try {
    session->typing(room);
  } catch (...) {
    return std::unexpected(Failure::of(std::current_exception()));
  }
  return Done{};
}

async::Task<Done> Sending::sendPhotos(std::string room, std::vector<bridge::Bytes> photos,
                                      std::optional<std::string> text, std::optional<std::string> threadRoot) {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = access_.session;
  if (!session || photos.empty()) co_return std::unexpected(Failure::cancelled());
  const std::size_t count = std::min(photos.size(), kMaxPhotosPerMessage);
  std::vector<FileRef> files;
  for (std::size_t index = 0; index < count; ++index) {
    Outcome<std::string> uploaded = co_await asOutcome(
        scope->guard(session->uploadFile(room, std::move(photos[index]), photoFileName(index + 1), kPhotoMime)));
    if (!uploaded) co_return std::unexpected(std::move(uploaded.error()));
    Decoded<FileRef> file = decodeFileRef(*uploaded);
    if (!file) co_return std::unexpected(Failure{Failure::Kind::decoding, file.error().message, {}, {}});
    files.push_back(std::move(*file));
  }
  Payload payload;
  payload.kind = MessageKind::message;
  payload.text = std::move(text);
  payload.files = std::move(files);
  payload.threadRoot = std::move(threadRoot);
  co_return co_await send(std::move(room), std::move(payload));
}

async::Task<Outcome<bridge::Bytes>> Sending::openFile(std::string room, FileRef file) {
  const std::shared_ptr<bridge::ChatSessionProtocol> session = access_.session;
  if (!session) co_return std::unexpected(Failure::of(std::make_exception_ptr(bridge::NativeError::state("Not open"))));
  co_return co_await asOutcome(session->downloadFile(std::move(room), file.json()));
}

async::Task<Done> Sending::react(std::string room, Line line, std::string emoji) {
  const std::string me = access_.session ? access_.session->userId() : std::string();
  const auto users = line.reactions.find(emoji);
  const bool on = users == line.reactions.end() || !users->second.contains(me);
  Payload payload;
  payload.kind = MessageKind::reaction;
  payload.target = line.msgId;
  payload.emoji = std::move(emoji);
  payload.on = on;
  return send(std::move(room), std::move(payload));
}

void Sending::markRead(const std::string& room) {
  const std::shared_ptr<bridge::ChatSessionProtocol> session = access_.session;
  if (!session) return;
  const auto log = parts_.histories.logs.get().find(room);
  if (log == parts_.histories.logs.get().end()) return;
  const std::uint64_t top = log->second.newestSeq();
  if (top == 0) return;
  try {
    session->markRead(room, top);
  } catch (...) {
    // Nothing to show: the next read mark tries again.
    return;
  }
  parts_.directory.editRoom(room, [top](RoomSummary& summary) {
    summary.lastSeq = std::max(summary.lastSeq, top);
    if (summary.lastRecordSeq) summary.lastRecordSeq = std::max(*summary.lastRecordSeq, top);
    summary.readSeq = summary.lastSeq;
  });
}

async::Task<Outcome<std::string>> Sending::createRoom(RoomType kind, std::vector<std::string> members,
                                                      std::optional<std::string> name,
                                                      std::optional<std::string> historyMode) {
  if (!access_.session) co_return std::unexpected(Failure::cancelled());
  // The name travels in the room's first message, after the room is made: one the service would
  // refuse then would leave a room without it.
  if (name && !fitsTextLimit(QString::fromStdString(*name), kRoomNameLimit)) {
    co_return std::unexpected(Failure{Failure::Kind::local, kRoomNameTooLong, {}, {}});
  }
  const async::CancellationToken gone = gone_.token();
  parts_.notices.busy.set(true);
  Outcome<std::string> room =
      co_await createAndOpen(std::move(kind), std::move(members), std::move(name), std::move(historyMode));
  // The mark goes however the creation ended, a reset or another person's session meanwhile
  // included; never while the model is being taken down.
  if (!gone.isCancelled() && access_.scope->current()) parts_.notices.busy.set(false);
  co_return room;
}

async::Task<Outcome<std::string>> Sending::createAndOpen(RoomType kind, std::vector<std::string> members,
                                                         std::optional<std::string> name,
                                                         std::optional<std::string> historyMode) {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = access_.session;
  std::string kindText;
  std::string membersJson;
  std::exception_ptr unsendable;
  try {
    // Throws for a kind without text, or a text that is not UTF-8: nothing is sent then.
    kindText = newRoomKindText(kind);
    membersJson = newRoomMembersJson(session->userId(), members);
  } catch (...) {
    unsendable = std::current_exception();
  }
  if (unsendable) co_return std::unexpected(Failure::of(unsendable));
  Outcome<std::string> room = co_await asOutcome(
      scope->guard(session->createRoom(std::move(kindText), membersJson, std::move(historyMode), std::move(name))));
  if (!room) co_return room;
  // The room list and the new room's log: both report their own failures, so only the session's
  // end stops the answer here.
  const Done refreshed = co_await asOutcome(scope->guard(ignoringAnswer(followers_.refreshRooms())));
  if (!refreshed) co_return std::unexpected(refreshed.error());
  const Done opened = co_await asOutcome(scope->guard(ignoringAnswer(followers_.opening.open(*room))));
  if (!opened) co_return std::unexpected(opened.error());
  co_return room;
}

}  // namespace corvane::app::model
