// Opening a room, older history from the device's cache, and the names every view shows for
// people and rooms.
#include <algorithm>
#include <cstdio>

#include "app/kit/service/UserMessage.h"
#include "app/model/AppModel.h"
#include "app/model/ModelLog.h"

namespace corvane::app::model {

namespace {

// Brings a room's messages into the histories and derives the names shown for people and rooms.
// Opening a room either queues a full load or, when an earlier load has settled, reads only what
// follows the recorded position. Older messages come page by page from the session's cache. Both
// coroutines keep the session alive by a shared pointer and compare the session generation after
// the wait, before they merge. Titles are worked out from the log, the room's type and the people
// known, in that order.
constexpr std::uint32_t kOlderPageSize = 150;
constexpr const char* kDmAssistantId = "bot:ai";
constexpr const char* kDmAssistantTitle = "Corvane AI";

bool isDmPersonId(const std::string& user) { return !user.starts_with("bot:") && !user.starts_with("hook:"); }

bool loadIsSettled(RoomLoad::Status status) {
  return status == RoomLoad::Status::done || status == RoomLoad::Status::cached;
}

}  // namespace

async::Task<void> AppModel::openRoom(std::string room) { return runOpenRoom(anchor_, std::move(room)); }

async::Task<void> AppModel::runOpenRoom(std::weak_ptr<ModelAnchor> anchor, std::string room) {
  AppModel* model = alive(anchor);
  if (!model) co_return;
  // Counted before the session is checked, so an opening without a session counts too.
  ++model->started_.roomOpenings;
  if (!model->session_) co_return;
  const auto& loads = model->histories_.loads.get();
  const auto record = loads.find(room);
  // Without a settled load there is no position to continue from, so the whole job goes to the
  // load queue.
  if (record == loads.end() || !loadIsSettled(record->second.status)) {
    model->enqueueLoad(room);
    co_return;
  }
  const std::shared_ptr<bridge::ChatSessionProtocol> session = model->session_;
  const std::uint64_t generation = model->sessionGeneration_;
  // Copied before the wait: the record is an iterator into a map that can change while the history
  // is read.
  const std::uint64_t after = record->second.after;

  std::vector<bridge::ChatMessage> messages;
  std::exception_ptr failure;
  try {
    messages = co_await session->history(room, after);
  } catch (...) {
    failure = std::current_exception();
  }
  model = alive(anchor);
  if (!model || model->sessionGeneration_ != generation) co_return;
  if (failure) {
    printChatLine("load " + room + ": " + kit::userMessage(failure));
    // A failed read of the newer messages falls back on a queued load, and the error goes only to
    // the chat log.
    model->enqueueLoad(room);
    co_return;
  }

  model->histories_.merge(room, messages, model->now());

  // The record can disappear during the wait, and at() in the edit below would throw for a missing
  // room.
  if (!model->histories_.loads.get().contains(room)) co_return;
  std::uint64_t newest = 0;
  bool unreadable = false;
  for (const bridge::ChatMessage& message : messages) {
    newest = std::max(newest, message.seq);
    // A message without a payload still moves the position forward; it is the status that
    // remembers the gap.
    if (!message.payloadJson) unreadable = true;
  }
  model->histories_.loads.edit([&room, newest, unreadable](std::map<std::string, RoomLoad>& all) {
    RoomLoad& load = all.at(room);
    // Positions only grow: after 10 and head 15, with messages 11 and 12 read, become after 12 and
    // head 15. With no messages newest is 0 and after stays at 10.
    load.after = std::max(load.after, newest);
    load.head = std::max(load.head, load.after);
    // A load queued or started during the read keeps its status: the loader owns it now.
    if (unreadable && loadIsSettled(load.status)) load.status = RoomLoad::Status::partial;
  });
}

async::Task<void> AppModel::loadOlder(std::string room) { return runLoadOlder(anchor_, std::move(room)); }

async::Task<void> AppModel::runLoadOlder(std::weak_ptr<ModelAnchor> anchor, std::string room) {
  AppModel* model = alive(anchor);
  if (!model || !model->session_) co_return;
  const auto& logs = model->histories_.logs.get();
  const auto found = logs.find(room);
  if (found == logs.end() || !found->second.more) co_return;
  const auto& seqs = found->second.bySeq();
  // min_element of an empty range gives its end, which must not be dereferenced.
  if (seqs.empty()) co_return;
  const std::uint64_t oldest = *std::min_element(seqs.begin(), seqs.end());
  const std::shared_ptr<bridge::ChatSessionProtocol> session = model->session_;
  const std::uint64_t generation = model->sessionGeneration_;

  bridge::CachedPage page;
  try {
    page = co_await session->cachedPage(room, oldest, kOlderPageSize);
  } catch (...) {
    // The user can scroll up again.
    co_return;
  }
  model = alive(anchor);
  if (!model || model->sessionGeneration_ != generation) co_return;
  // A log that a reset cleared meanwhile belongs to no session any more: the page is dropped.
  if (!model->histories_.logs.get().contains(room)) co_return;
  const RoomHistories::Page older{room, page.messages, page.more};
  // The merge takes a span of pages; this one views the single local page, which lives until the
  // call returns.
  model->histories_.mergePages(std::span<const RoomHistories::Page>(&older, 1), model->now());
}

std::string AppModel::personName(const std::string& user) const {
  const auto& people = directory_.people.get();
  const auto person = people.find(user);
  // An empty name is treated like a missing one, so callers get the id instead of a blank.
  if (person != people.end() && person->second.name && !person->second.name->empty()) return *person->second.name;
  return user;
}

std::string AppModel::roomTitle(const RoomSummary& room) const {
  const auto& logs = histories_.logs.get();
  const auto log = logs.find(room.roomId);
  // A name in the log goes before everything else, whatever the type of the room.
  if (log != logs.end() && log->second.name() && !log->second.name()->empty()) return *log->second.name();
  if (room.type == RoomType::channel) return "Channel";
  if (room.type != RoomType::dm) return "Group";

  // The first other person in log order, so that the title stays the same from run to run.
  if (log != logs.end()) {
    const std::string me = ownUserId();
    for (const Line& entry : log->second.lines()) {
      if (entry.user != me && isDmPersonId(entry.user)) return personName(entry.user);
    }
  }
  // Reached when nobody else has written: the partner can still be found among the loaded members.
  if (const auto partner = dmPartner(room.roomId)) return personName(*partner);
  const auto assistant = aiMember(room.roomId);
  if (!assistant) return "Direct message";
  const auto& people = directory_.people.get();
  // Any record of the assistant decides here: one without a name shows the id. The fixed title
  // below is used only for the plain assistant id with no record at all.
  if (const auto person = people.find(*assistant); person != people.end()) {
    return person->second.name && !person->second.name->empty() ? *person->second.name : *assistant;
  }
  return *assistant == kDmAssistantId ? kDmAssistantTitle : *assistant;
}

}  // namespace corvane::app::model
