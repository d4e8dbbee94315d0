// Bringing one room up to date from a sequence number: around the log reading it opens the room
// keys addressed to this person, reads again when new keys make unreadable messages readable
// (asking to be called back while some stay unreadable), caches what it read, hands keys to those
// who lack them and, once per session, makes sure this device is in the room's group.
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "chat/chat_client.h"
#include "chat/clock_math.h"
#include "chat/history.h"
#include "chat/store_access.h"

namespace corvane::chat {
namespace {

// Within this long of the last key work on a room, and while its epoch stays, a catch-up from a
// non-zero sequence number only reads the log.
constexpr std::int64_t kKeyWorkFreshMs = 600'000;

std::uint64_t epoch_now(const RoomEngine& engine) {
  auto epoch = engine.epoch();
  return epoch && *epoch ? **epoch : 0;
}

// The epochs of the messages this device could not read.
std::set<std::uint64_t> unreadable_epochs(const std::vector<DecryptedMessage>& messages) {
  std::set<std::uint64_t> epochs;
  for (const DecryptedMessage& message : messages) {
    if (!message.payload) epochs.insert(message.epoch);
  }
  return epochs;
}

}  // namespace

async::Task<Result<std::vector<DecryptedMessage>>> ChatClient::catch_up_room(std::shared_ptr<LockedEngine> room,
                                                                             std::uint64_t after) {
  RoomEngine& engine = room->engine;
  const std::string room_id = engine.room_id();
  if (auto synced = sync_mode(engine); !synced) co_return std::unexpected(std::move(synced.error()));

  // Keys this person gained since the last key work (a link, a new membership) may open envelopes
  // that opened nothing then: the work is not fresh any more.
  const std::uint64_t keys_held = account_->key_changes();
  bool recent = false;
  {
    const std::int64_t clock = now();
    const std::uint64_t epoch = epoch_now(engine);
    const std::optional<Membership::KeyWork> work = membership_.key_work(room_id);
    // Room keys that a join opened since the last reading are work left to do. A clock that went
    // back counts as fresh: the difference is below the limit.
    recent = after != 0 && engine.keys_gained() == 0 && work && work->epoch == epoch && work->keys == keys_held &&
             saturating_sub(clock, work->at) < kKeyWorkFreshMs;
  }
  bool retry = false;

  if (!recent) {
    static_cast<void>(co_await open_envelopes(room));
    // New room keys open nothing by themselves: an unreadable message's epoch key comes with the
    // key material of the commit that began its epoch, which the log holds before the message,
    // and the material read without the room key was not kept. The log is read again from its
    // start, so that those commits are read with the keys that open them: the keys just opened,
    // and those a join opened since the last reading.
    if (engine.take_keys_gained() > 0 && (!cache_history_ || first_unreadable(room_id))) {
      after = 0;
      retry = cache_history_;
    }
  }

  auto reading = co_await fetch_records(room, after);
  if (!reading) co_return std::unexpected(std::move(reading.error()));

  // Unreadable messages open the envelopes again when the keys were worked on lately: at once for
  // an epoch not seen unreadable before, else only once the room was called back (below), so that
  // a sender of lines nobody can read does not cost an envelope request for each.
  const std::set<std::uint64_t> unreadable = unreadable_epochs(reading->messages);
  if (!unreadable.empty() && envelope_retries_.take_open(room_id, unreadable, !recent)) {
    static_cast<void>(co_await open_envelopes(room));
    // As above: the new keys open a message only with the material of the commit before it.
    if (engine.take_keys_gained() > 0) {
      after = 0;
      retry = cache_history_;
      auto again = co_await fetch_records(room, after);
      if (!again) co_return std::unexpected(std::move(again.error()));
      reading = std::move(again);
    }
  }

  if (cache_history_) {
    static_cast<void>(cache_messages(room_id, reading->messages, after, reading->last_seq, reading->oldest));
  }
  if (retry) {
    if (const std::optional<std::uint64_t> last = last_unreadable(room_id)) {
      static_cast<void>(stored::write_number(*store_, history_cache::tried_key(room_id), *last));
    }
  }

  if (!recent) {
    static_cast<void>(co_await fill_envelopes(room));
    const std::uint64_t epoch = epoch_now(engine);
    membership_.note_key_work(room_id, {epoch, now(), keys_held});
  }

  if (!membership_.caught(room_id) || after == 0) co_await ensure_joined(room, reading->commit_failed);

  // A room key this person lacks reaches it when a member who holds it next fills envelopes, which
  // no frame announces: while messages stay unreadable the application is asked to call back, and
  // the reading then opens the envelopes again.
  if (const std::set<std::uint64_t> still = unreadable_epochs(reading->messages); !still.empty()) {
    if (const std::optional<std::uint64_t> delay = envelope_retries_.recheck_after(room_id, still)) {
      emit(ClientEvent{ClientEvent::Recheck{room_id, *delay}});
    }
  }

  co_return std::move(reading->messages);
}

}  // namespace corvane::chat
