// Follow-up flags on rooms and messages, changed at once and then told to the service, and the
// room list's read mark.
#include <algorithm>
#include <exception>
#include <utility>

#include "app/kit/service/APIError.h"
#include "app/kit/service/UserMessage.h"
#include "app/model/AppModel.h"
#include "app/model/RoomFilter.h"

namespace corvane::app::model {

namespace {

// A flag change is shown before the service has agreed: the new list goes into the account state
// first, then the service's answer replaces it, or the former list returns if the request fails
// and the list is still the one written here. After the wait the model is resolved again and the
// session generation compared, so a late answer writes nothing into another session. The read mark
// takes a shorter path: it is passed to the chat session and written into the room list without
// waiting for an answer.
AppModel* modelHoldingFlags(const std::weak_ptr<ModelAnchor>& anchor) {
  const auto held = anchor.lock();
  return held ? held->model : nullptr;
}

async::Task<void> runSetFlag(std::weak_ptr<ModelAnchor> anchor, std::string room, std::optional<std::string> msgId,
                             bool on, bool allInRoom, std::string at) {
  AppModel* model = modelHoldingFlags(anchor);
  if (!model) co_return;
  const std::uint64_t generation = model->sessionGeneration();
  const std::vector<FollowUpFlag> before = model->flags();
  std::vector<FollowUpFlag> changed = before;
  // The message id is compared as an optional: a flag on the room itself has none, so clearing it
  // leaves the flags on the room's messages.
  const auto samePair = [&room, &msgId](const FollowUpFlag& flag) { return flag.room == room && flag.msgId == msgId; };
  if (on) {
    // Erasing first keeps one flag per pair: flagging the same message again moves it to the front
    // with the new time.
    std::erase_if(changed, samePair);
    changed.insert(changed.begin(), FollowUpFlag{room, msgId, at});
  } else if (allInRoom) {
    // Takes the room's own flag and those of its messages; `allInRoom` counts only when clearing.
    std::erase_if(changed, [&room](const FollowUpFlag& flag) { return flag.room == room; });
  } else {
    std::erase_if(changed, samePair);
  }
  model->account().flags.set(changed);

  // The msgId key is present for a room flag too, holding a default JSONValue.
  kit::JSONValue::Object fields{{"room", room}, {"msgId", msgId ? kit::JSONValue(*msgId) : kit::JSONValue()}};
  if (!on && allInRoom) fields.emplace("all", true);
  std::string method = on ? "PUT" : "POST";
  std::string path = on ? "/me/flags" : "/me/flags/clear";
  std::optional<kit::JSONValue> body = kit::JSONValue(std::move(fields));
  std::exception_ptr failure;
  std::optional<std::vector<FollowUpFlag>> answered;
  try {
    const kit::Bytes answer = co_await model->apiRequest(std::move(method), std::move(path), std::move(body));
    Decoded<FollowUpFlags> flags = decodeFollowUpFlags({reinterpret_cast<const char*>(answer.data()), answer.size()});
    // Thrown inside the try, so an unreadable answer is undone and reported like a failed request.
    if (!flags) throw kit::APIError::decoding(flags.error().message);
    answered = std::move(flags->flags);
  } catch (...) {
    failure = std::current_exception();
  }
  model = modelHoldingFlags(anchor);
  if (!model || model->sessionGeneration() != generation) co_return;
  if (answered) {
    model->account().flags.set(std::move(*answered));
    co_return;
  }
  // A flag change made while this one was in flight stays.
  if (model->flags() == changed) model->account().flags.set(before);
  // The error is shown even when a newer change kept the old list from returning.
  model->notices().error.set(kit::userMessage(failure));
}

}  // namespace

bool AppModel::isFlagged(const std::string& room) const { return isRoomFlagged(flags(), room); }

// A flag on the room itself holds no message id and so never matches here.
bool AppModel::isFlagged(const std::string& room, const std::string& msgId) const {
  return std::ranges::any_of(flags(),
                             [&](const FollowUpFlag& flag) { return flag.room == room && flag.msgId == msgId; });
}

async::Task<void> AppModel::setFlag(std::string room, std::optional<std::string> msgId, bool on, bool allInRoom) {
  return runSetFlag(anchor_, std::move(room), std::move(msgId), on, allInRoom, formatWholeSecondsISO(now()));
}

void AppModel::markRoomRead(const std::string& room) {
  if (!session_) return;
  std::vector<RoomSummary> list = rooms();
  const auto found = std::ranges::find(list, room, &RoomSummary::roomId);
  if (found == list.end()) return;
  // With lastSeq 12 and readSeq 9, 12 is sent and the row's readSeq becomes 12. A room that is not
  // listed returns above, since its newest number is unknown.
  session_->markRead(room, found->lastSeq);
  found->readSeq = found->lastSeq;
  directory_.rooms.set(std::move(list));
}

}  // namespace corvane::app::model
