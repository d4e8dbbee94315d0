#include "app/model/features/FollowUps.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/kit/service/APIError.h"
#include "app/model/AppModel.h"
#include "app/model/RoomFilter.h"

namespace corvane::app::model {

namespace {

// The service's flag list, or the decoding failure with the sentence an unreadable answer reads as.
Outcome<std::vector<FollowUpFlag>> flagsIn(const kit::Bytes& answer) {
  Decoded<FollowUpFlags> flags = decodeFollowUpFlags({reinterpret_cast<const char*>(answer.data()), answer.size()});
  if (!flags)
    return std::unexpected(Failure::of(std::make_exception_ptr(kit::APIError::decoding(flags.error().message))));
  return std::move(flags->flags);
}

std::vector<FollowUpFlag> withChange(std::vector<FollowUpFlag> flags, const std::string& room,
                                     const std::optional<std::string>& msgId, bool on, bool allInRoom,
                                     const std::string& at) {
  const auto samePair = [&room, &msgId](const FollowUpFlag& flag) { return flag.room == room && flag.msgId == msgId; };
  if (on) {
    std::erase_if(flags, samePair);
    flags.insert(flags.begin(), FollowUpFlag{room, msgId, at});
  } else if (allInRoom) {
    std::erase_if(flags, [&room](const FollowUpFlag& flag) { return flag.room == room; });
  } else {
    std::erase_if(flags, samePair);
  }
  return flags;
}

}  // namespace

async::Task<Done> FollowUps::load() {
  const std::shared_ptr<SessionScope> scope = model_.scope();
  Outcome<kit::Bytes> answer = co_await asOutcome(scope->guard(model_.apiRequest("GET", "/me/flags")));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  Outcome<std::vector<FollowUpFlag>> flags = flagsIn(*answer);
  if (!flags) co_return std::unexpected(std::move(flags.error()));
  model_.account(PartsKey{}).flags.set(std::move(*flags));
  co_return Done{};
}

bool FollowUps::isFlagged(const std::string& room) const { return isRoomFlagged(model_.flags(), room); }

bool FollowUps::isFlagged(const std::string& room, const std::string& msgId) const {
  return std::ranges::any_of(model_.flags(),
                             [&](const FollowUpFlag& flag) { return flag.room == room && flag.msgId == msgId; });
}

async::Task<Done> FollowUps::set(std::string room, std::optional<std::string> msgId, bool on, bool allInRoom,
                                 Instant at) {
  const std::shared_ptr<SessionScope> scope = model_.scope();
  const std::vector<FollowUpFlag> before = model_.flags();
  const std::vector<FollowUpFlag> changed = withChange(before, room, msgId, on, allInRoom, formatWholeSecondsISO(at));
  model_.account(PartsKey{}).flags.set(changed);

  kit::JSONValue::Object fields{{"room", room}, {"msgId", msgId ? kit::JSONValue(*msgId) : kit::JSONValue()}};
  if (!on && allInRoom) fields.emplace("all", true);
  std::string method = on ? "PUT" : "POST";
  std::string path = on ? "/me/flags" : "/me/flags/clear";
  std::optional<kit::JSONValue> body = kit::JSONValue(std::move(fields));
  Outcome<kit::Bytes> answer =
      co_await asOutcome(scope->guard(model_.apiRequest(std::move(method), std::move(path), std::move(body))));
  // An answer for an ended session changes nothing.
  if (!scope->current()) co_return std::unexpected(Failure::cancelled());
  Outcome<std::vector<FollowUpFlag>> answered = answer ? flagsIn(*answer) : std::unexpected(std::move(answer.error()));
  if (answered) {
    model_.account(PartsKey{}).flags.set(std::move(*answered));
    co_return Done{};
  }
  // A flag change made while this one was in flight stays.
  if (model_.flags() == changed) model_.account(PartsKey{}).flags.set(before);
  co_return std::unexpected(std::move(answered.error()));
}

void FollowUps::markRoomRead(const std::string& room) {
  const std::shared_ptr<bridge::ChatSessionProtocol>& session = model_.session();
  if (!session) return;
  std::vector<RoomSummary> list = model_.rooms();
  const auto found = std::ranges::find(list, room, &RoomSummary::roomId);
  if (found == list.end()) return;
  session->markRead(room, found->lastSeq);
  found->readSeq = found->lastSeq;
  model_.directory(PartsKey{}).rooms.set(std::move(list));
}

}  // namespace corvane::app::model
