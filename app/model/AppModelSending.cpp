// What the user does to a conversation: sending through the core's outbox, taking a queued
// message back, photos, attachments, reactions, read marks and new rooms.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/async/Run.h"
#include "app/kit/service/UserMessage.h"
#include "app/model/AppModel.h"

namespace corvane::app::model {

namespace {

// Carries out the user's actions on conversations and shows their effect locally. Messages, photos
// and reactions all end in runSend, which queues a payload with the session, updates the outbox or
// the log and starts a flush without waiting for it. Taking a message back and marking as read
// change local state only after the session call has succeeded. Creating a room holds the busy
// notice through the request, the refresh and the opening.
constexpr std::size_t kMaxPhotosPerMessage = 10;
constexpr const char* kPhotoMime = "image/jpeg";

// Holds only the session: the core sends what is queued, oldest first, and reports each message's
// fate as an outbox event.
async::Task<void> flushQueuedMessages(std::shared_ptr<bridge::ChatSessionProtocol> session) {
  (void)co_await session->flushOutbox();
}

// Takes a position that starts at 1: the first photo becomes "Photo 1.jpg".
std::string photoFileName(std::size_t position) { return "Photo " + std::to_string(position) + ".jpg"; }

// The creator as owner first, then each requested member without a role.
std::string newRoomMembersJson(const std::string& owner, const std::vector<std::string>& members) {
  nlohmann::json list = nlohmann::json::array();
  list.push_back({{"userId", owner}, {"role", "owner"}});
  for (const std::string& member : members) list.push_back({{"userId", member}});
  try {
    // Building the list accepts any bytes, but dump throws for a string that is not valid UTF-8.
    // The catch turns that into an error with a readable sentence.
    return list.dump();
  } catch (const nlohmann::json::exception&) {
    throw std::invalid_argument("A member id of the new room isn't valid text.");
  }
}

// A reaction's outcome shows in the log; whether the core queued it is not the caller's concern.
async::Task<void> reactionSent(async::Task<bool> send) { (void)co_await std::move(send); }

bool appliesToLogAtOnce(const MessageKind& kind) {
  // These kinds change a line that already exists, so they are applied to the log and get no
  // pending line of their own.
  return kind == MessageKind::reaction || kind == MessageKind::edit || kind == MessageKind::deletion;
}

}  // namespace

// Empty without a session, which spares the callers a null check.
std::string AppModel::ownUserId() const { return session_ ? session_->userId() : std::string(); }

async::Task<bool> AppModel::send(std::string room, Payload payload) {
  return runSend(anchor_, std::move(room), std::move(payload));
}

// Contains no wait, so the model looked up at the start stays valid to the end and needs no second
// check.
async::Task<bool> AppModel::runSend(std::weak_ptr<ModelAnchor> anchor, std::string room, Payload payload) {
  AppModel* model = alive(anchor);
  if (!model || !model->session_) co_return false;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = model->session_;
  const std::string json = payload.json();
  bridge::QueuedMessage queued;
  try {
    queued = session->queue(room, json);
  } catch (...) {
    // Nothing has been shown locally at this point, so a refused message leaves only the notice
    // behind.
    model->notices_.error.set(kit::userMessage(std::current_exception()));
    co_return false;
  }
  const std::string me = session->userId();
  if (payload.kind == MessageKind::message) {
    // The pending line is built from what the queue returned, so it carries the id by which
    // discardQueued later finds it.
    const Line pending = pendingLine(queued, me);
    model->outbox_.outbox.edit([&room, &pending](PendingOutbox::Lines& outbox) { outbox[room].push_back(pending); });
  } else if (appliesToLogAtOnce(payload.kind)) {
    model->histories_.logs.edit(
        [&room, &payload, &me](std::map<std::string, RoomLog>& logs) { logs[room].applyEdit(payload, me); });
    if (payload.target) model->changes_.noteLineChanged(room, *payload.target);
  }
  // The flush runs detached with its own hold on the session. A result of true therefore means
  // queued, not delivered.
  async::spawnDetached(*model->services_.pool, flushQueuedMessages(session));
  co_return true;
}

void AppModel::discardQueued(const std::string& room, const Line& line) {
  if (!session_) return;
  bool discarded = false;
  try {
    discarded = session_->discardQueued(line.msgId);
  } catch (...) {
    return;
  }
  // If the core did not discard the message, its pending line must stay; an exception above is
  // treated the same way.
  if (!discarded) return;
  outbox_.outbox.edit([&room, &line](PendingOutbox::Lines& outbox) {
    const auto lines = outbox.find(room);
    if (lines == outbox.end()) return;
    // Matches by message id, so the line passed in may be an older copy of the one in the outbox.
    std::erase_if(lines->second, [&line](const Line& queued) { return queued.msgId == line.msgId; });
  });
}

async::Task<void> AppModel::sendPhotos(std::string room, std::vector<bridge::Bytes> photos,
                                       std::optional<std::string> text, std::optional<std::string> threadRoot) {
  return runSendPhotos(anchor_, std::move(room), std::move(photos), std::move(text), std::move(threadRoot));
}

async::Task<void> AppModel::runSendPhotos(std::weak_ptr<ModelAnchor> anchor, std::string room,
                                          std::vector<bridge::Bytes> photos, std::optional<std::string> text,
                                          std::optional<std::string> threadRoot) {
  AppModel* model = alive(anchor);
  if (!model || !model->session_ || photos.empty()) co_return;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = model->session_;
  const std::uint64_t generation = model->sessionGeneration_;
  // Twelve photos give a count of 10: the first ten are uploaded and the rest are left out.
  const std::size_t count = std::min(photos.size(), kMaxPhotosPerMessage);
  std::vector<FileRef> files;
  for (std::size_t index = 0; index < count; ++index) {
    std::exception_ptr failure;
    try {
      // One upload at a time, so the files keep the order of the photos. The bytes are moved out,
      // which means a photo cannot be uploaded again from this list.
      const std::string uploaded =
          co_await session->uploadFile(room, std::move(photos[index]), photoFileName(index + 1), kPhotoMime);
      Decoded<FileRef> file = decodeFileRef(uploaded);
      if (!file) throw std::runtime_error(file.error().message);
      files.push_back(std::move(*file));
    } catch (...) {
      failure = std::current_exception();
    }
    model = alive(anchor);
    // Checked after every upload and before the failure is shown, so that an ended session neither
    // continues nor raises a notice.
    if (!model || model->sessionGeneration_ != generation) co_return;
    if (failure) {
      model->notices_.error.set(kit::userMessage(failure));
      // One failed upload ends the whole action: no message is sent, not even with the photos
      // already uploaded.
      co_return;
    }
  }
  // Built only once all uploads have succeeded, so the photos and the text travel in a single
  // message.
  Payload payload;
  payload.kind = MessageKind::message;
  payload.text = std::move(text);
  payload.files = std::move(files);
  payload.threadRoot = std::move(threadRoot);
  (void)co_await runSend(anchor, std::move(room), std::move(payload));
}

async::Task<bridge::Bytes> AppModel::openFile(std::string room, FileRef file) {
  if (!session_) throw bridge::NativeError::state("Not open");
  // The local copy keeps the session alive through the download, and nothing of the model is used
  // after the wait.
  const std::shared_ptr<bridge::ChatSessionProtocol> session = session_;
  co_return co_await session->downloadFile(std::move(room), file.json());
}

async::Task<void> AppModel::react(std::string room, Line line, std::string emoji) {
  const auto users = line.reactions.find(emoji);
  // A toggle: if the user is already among those who reacted with this emoji, on is false and the
  // reaction is withdrawn; otherwise it is added. This must be worked out before the emoji is
  // moved into the payload below.
  const bool on = users == line.reactions.end() || !users->second.contains(ownUserId());
  Payload payload;
  payload.kind = MessageKind::reaction;
  payload.target = line.msgId;
  payload.emoji = std::move(emoji);
  payload.on = on;
  return reactionSent(runSend(anchor_, std::move(room), std::move(payload)));
}

void AppModel::markRead(const std::string& room) {
  if (!session_) return;
  const auto log = histories_.logs.get().find(room);
  if (log == histories_.logs.get().end()) return;
  const auto& seqs = log->second.bySeq();
  if (seqs.empty()) return;
  std::uint64_t top = 0;
  // Scans for the highest number instead of relying on the order of the list.
  for (const std::uint64_t seq : seqs) top = std::max(top, seq);
  if (top == 0) return;
  try {
    // Comes before the local change, so that a failed call leaves the room's summary as it was.
    session_->markRead(room, top);
  } catch (...) {
    // Nothing to show: the next read mark tries again.
    return;
  }

  directory_.editRoom(room, [top](RoomSummary& summary) {
    // With lastSeq 8 and top 10, lastSeq and readSeq both become 10. With lastSeq 12 and top 10,
    // lastSeq stays and readSeq becomes 12, because it follows lastSeq and not top.
    summary.lastSeq = std::max(summary.lastSeq, top);
    // Raised only where a value exists; a missing one is not created.
    if (summary.lastRecordSeq) summary.lastRecordSeq = std::max(*summary.lastRecordSeq, top);
    summary.readSeq = summary.lastSeq;
  });
}

async::Task<std::optional<std::string>> AppModel::createRoom(std::string kind, std::vector<std::string> members,
                                                             std::optional<std::string> name,
                                                             std::optional<std::string> historyMode) {
  return runCreateRoom(anchor_, std::move(kind), std::move(members), std::move(name), std::move(historyMode));
}

async::Task<std::optional<std::string>> AppModel::runCreateRoom(std::weak_ptr<ModelAnchor> anchor, std::string kind,
                                                                std::vector<std::string> members,
                                                                std::optional<std::string> name,
                                                                std::optional<std::string> historyMode) {
  AppModel* model = alive(anchor);
  if (!model || !model->session_) co_return std::nullopt;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = model->session_;
  const std::uint64_t generation = model->sessionGeneration_;
  // Each return below that still has the model clears this first; a new early return has to do the
  // same.
  model->notices_.busy.set(true);

  std::exception_ptr failure;
  std::optional<std::string> room;
  try {
    // Throws for a text that is not UTF-8: nothing is sent then.
    const std::string membersJson = newRoomMembersJson(session->userId(), members);
    room = co_await session->createRoom(std::move(kind), membersJson, std::move(historyMode), std::move(name));
  } catch (...) {
    failure = std::current_exception();
  }
  model = alive(anchor);
  if (!model) co_return std::nullopt;
  if (model->sessionGeneration_ != generation) {
    // The session ended meanwhile: the new room belongs to nobody on screen.
    model->notices_.busy.set(false);
    co_return std::nullopt;
  }
  if (failure) {
    model->notices_.error.set(kit::userMessage(failure));
    model->notices_.busy.set(false);
    co_return std::nullopt;
  }

  // The refresh comes before the opening, so that the room list is asked for anew before the new
  // room is shown.
  co_await model->refresh();
  model = alive(anchor);
  // The refresh was another wait, so model and session are checked again; the room is not opened
  // in a session that did not create it.
  if (model && model->sessionGeneration_ == generation) co_await model->openRoom(*room);
  model = alive(anchor);
  if (!model) co_return std::nullopt;
  model->notices_.busy.set(false);
  if (model->sessionGeneration_ != generation) co_return std::nullopt;
  co_return room;
}

}  // namespace corvane::app::model
