/*
 * Keeps the account's follow-up flags in step with the service and moves a room's read mark. A
 * flag change is written to the shared list first and sent afterwards; the list in the service's
 * answer then replaces the local one. Failures come back as values, and a failed change is undone
 * only if the list still equals what that change wrote. The read mark awaits no answer: the
 * session is told and the room list edited in one call.
 */
#include "app/model/features/FollowUps.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "app/kit/service/APIError.h"
#include "app/model/AccountState.h"
#include "app/model/RoomDirectory.h"
#include "app/model/RoomFilter.h"
#include "app/model/ServiceRequest.h"

namespace corvane::app::model {

namespace {

// The service's flag list, or the decoding failure with the sentence an unreadable answer reads as.
Outcome<std::vector<FollowUpFlag>> flagsIn(const kit::Bytes& answer) {
  Decoded<FollowUpFlags> flags = decodeFollowUpFlags({reinterpret_cast<const char*>(answer.data()), answer.size()});
  if (!flags)
    return std::unexpected(Failure::of(std::make_exception_ptr(kit::APIError::decoding(flags.error().message))));
  return std::move(flags->flags);
}

// Works on its own copy, so the caller keeps the old list to fall back on. With flags on room r
// itself and on its message m1, clearing r without a msgId removes only the first; with allInRoom
// it removes both. Setting a flag ignores allInRoom.
std::vector<FollowUpFlag> withChange(std::vector<FollowUpFlag> flags, const std::string& room,
                                     const std::optional<std::string>& msgId, bool on, bool allInRoom,
                                     const std::string& at) {
  // An absent msgId equals only another absent one, so a room's own flag never matches a flag on
  // one of its messages.
  const auto samePair = [&room, &msgId](const FollowUpFlag& flag) { return flag.room == room && flag.msgId == msgId; };
  if (on) {
    // Erased before the insert so that a pair flagged again moves to the front with its new time
    // instead of appearing twice.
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
  const std::shared_ptr<SessionScope> scope = access_.scope;
  Outcome<kit::Bytes> answer = co_await asOutcome(scope->guard(jsonRequest(access_.transport, "GET", "/me/flags")));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  Outcome<std::vector<FollowUpFlag>> flags = flagsIn(*answer);
  if (!flags) co_return std::unexpected(std::move(flags.error()));
  account_.flags.set(std::move(*flags));
  co_return Done{};
}

bool FollowUps::isFlagged(const std::string& room) const { return isRoomFlagged(account_.flags.get(), room); }

bool FollowUps::isFlagged(const std::string& room, const std::string& msgId) const {
  return std::ranges::any_of(account_.flags.get(),
                             [&](const FollowUpFlag& flag) { return flag.room == room && flag.msgId == msgId; });
}

async::Task<Done> FollowUps::set(std::string room, std::optional<std::string> msgId, bool on, bool allInRoom) {
  const Instant at = std::chrono::time_point_cast<Instant::duration>(clock_->now());
  const std::shared_ptr<SessionScope> scope = access_.scope;
  // Both lists are held across the wait: `before` is what a failure restores, `changed` is how
  // this call recognises its own write.
  const std::vector<FollowUpFlag> before = account_.flags.get();
  const std::vector<FollowUpFlag> changed = withChange(before, room, msgId, on, allInRoom, formatWholeSecondsISO(at));
  account_.flags.set(changed);

  kit::JSONValue::Object fields{{"room", room}, {"msgId", msgId ? kit::JSONValue(*msgId) : kit::JSONValue()}};
  if (!on && allInRoom) fields.emplace("all", true);
  std::string method = on ? "PUT" : "POST";
  std::string path = on ? "/me/flags" : "/me/flags/clear";
  std::optional<kit::JSONValue> body = kit::JSONValue(std::move(fields));
  Outcome<kit::Bytes> answer = co_await asOutcome(
      scope->guard(jsonRequest(access_.transport, std::move(method), std::move(path), std::move(body))));
  // An answer for an ended session changes nothing.
  if (!scope->current()) co_return std::unexpected(Failure::cancelled());
  // A failed request and an answer that does not decode become the same kind of error here, so
  // both take the rollback below.
  Outcome<std::vector<FollowUpFlag>> answered = answer ? flagsIn(*answer) : std::unexpected(std::move(answer.error()));
  if (answered) {
    account_.flags.set(std::move(*answered));
    co_return Done{};
  }
  // A flag change made while this one was in flight stays.
  if (account_.flags.get() == changed) account_.flags.set(before);
  co_return std::unexpected(std::move(answered.error()));
}

void FollowUps::markRoomRead(const std::string& room) {
  const std::shared_ptr<bridge::ChatSessionProtocol>& session = access_.session;
  if (!session) return;
  // `found` points into this copy, so its last use must come before the list is moved back into
  // the directory.
  std::vector<RoomSummary> list = directory_.rooms.get();
  const auto found = std::ranges::find(list, room, &RoomSummary::roomId);
  if (found == list.end()) return;
  session->markRead(room, found->lastSeq);
  found->readSeq = found->lastSeq;
  directory_.rooms.set(std::move(list));
}

}  // namespace corvane::app::model
