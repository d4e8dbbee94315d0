// Reading a room's log page by page: commits bring the room's engine up to date, every other
// record is opened into a message. And the history operation the application calls over it, and its
// readers of the history cache, which take the room's lock but load no room state: a list of a
// thousand rooms is shown from their caches without loading each room's group.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/b64.h"
#include "chat/chat_client.h"
#include "chat/history.h"
#include "chat/requests.h"
#include "groupbase/iso_time.h"

namespace corvane::chat {
namespace {

// Whether the engine is in a group at exactly `epoch`.
bool at_epoch(const RoomEngine& engine, std::uint64_t epoch) {
  if (!engine.in_group()) return false;
  auto current = engine.epoch();
  return current && *current && **current == epoch;
}

// One reading of a log holds the room's lock; a service that keeps answering pages must not keep
// it for ever. Past either bound the reading stops with what it read, and the next one goes on
// from there. 100 pages of the service's 100 records are a long absence; more waits for the next
// reading.
constexpr int kMaxHistoryPages = 100;
constexpr std::size_t kMaxHistoryRecords = 10'000;

// The time a commit read from the log is applied at: the service's "at", but never after the clock's
// now (a later one would stop the weekly update) nor before the current epoch began.
std::int64_t commit_time(const RoomEngine& engine, const std::string& at, std::int64_t now) {
  std::int64_t when = groupbase::iso_millis(at).value_or(now);
  if (const std::optional<std::int64_t> began = engine.room().keys().epoch_at; began && *began <= now) {
    when = std::max(when, *began);
  }
  return std::min(when, now);
}

}  // namespace

async::Task<Result<FetchedRecords>> ChatClient::fetch_records(std::shared_ptr<LockedEngine> room, std::uint64_t after) {
  RoomEngine& engine = room->engine;
  FetchedRecords fetched;
  fetched.last_seq = after;
  std::uint64_t cursor = after;
  std::size_t read = 0;
  for (int pages = 0;; ++pages) {
    if (pages == kMaxHistoryPages || read >= kMaxHistoryRecords) {
      if (read == 0) co_return std::unexpected(state("history unavailable (no records in " + std::to_string(pages) + " pages)"));
      co_return fetched;
    }
    auto answer = co_await get("/rooms/" + engine.room_id() + "/records?after=" + std::to_string(cursor));
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    if (!answer->ok()) co_return std::unexpected(state("history unavailable (" + std::to_string(answer->status) + ")"));
    auto page = parse_answer<RecordPage>(answer->body);
    if (!page) co_return std::unexpected(std::move(page.error()));
    if (page->oldest_seq) fetched.oldest = page->oldest_seq;

    read += page->records.size();
    for (LoggedRecord& record : page->records) {
      fetched.last_seq = std::max(fetched.last_seq, record.seq);
      if (record.kind != "commit") {
        auto message = co_await open_record(room, std::move(record));
        if (!message) co_return std::unexpected(std::move(message.error()));
        fetched.messages.push_back(std::move(*message));
        continue;
      }

      std::vector<std::string> key_records = record.key_records.value_or(std::vector<std::string>{});
      if (!fetched.commit_failed && at_epoch(engine, record.epoch)) {
        // A commit read late is applied at the time the service logged it: key packages it adds
        // are checked against that time, and the new epoch begins then.
        const std::int64_t at = commit_time(engine, record.at, now());
        auto applied = co_await engine.apply_commit(record.data, key_records, at);
        if (applied && *applied) continue;
        if (!applied) fetched.commit_failed = true;
      }
      // Not applied: the key material it carries is still learned.
      auto commit = account::b64::decode(record.data, "commit");
      if (!commit) co_return std::unexpected(Error(std::move(commit.error())));
      RoomEngine::CommitterInfo committer{record.sender, std::move(*commit), std::nullopt};
      auto absorbed = co_await engine.absorb_key_records(std::move(key_records), std::move(committer));
      if (!absorbed) co_return std::unexpected(std::move(absorbed.error()));
    }

    if (!page->next_seq) co_return fetched;
    if (*page->next_seq <= cursor) co_return std::unexpected(state("history cursor did not advance"));
    cursor = *page->next_seq;
  }
}

async::Task<Result<std::vector<DecryptedMessage>>> ChatClient::history(std::string room, std::uint64_t after) {
  auto locked = co_await lock_room(std::move(room));
  if (!locked) co_return std::unexpected(std::move(locked.error()));
  Result<std::vector<DecryptedMessage>> result = co_await catch_up_room(locked->room, after);
  locked->guard.unlock();

  // Announced whatever the reading gave; a pair whose announcement fails is not kept. Sending takes
  // the announced room's lock, which may be the room just read.
  for (auto& [announced, mode] : take_founded()) {
    static_cast<void>(co_await send_message(std::move(announced), room_state_payload(std::move(mode))));
  }
  co_return result;
}

std::vector<std::pair<std::string, std::string>> ChatClient::take_founded() { return membership_.take_founded(); }

json::Value room_state_payload(std::string mode) {
  json::Value::Object payload;
  payload.emplace("kind", "room-state");
  payload.emplace("historyMode", std::move(mode));
  return json::Value(std::move(payload));
}

async::Task<Result<CachedHistory>> ChatClient::cached_history(std::string room) {
  if (!cache_history_) co_return CachedHistory{};
  auto locked = co_await lock_room_cache(room);
  if (!locked) co_return std::unexpected(std::move(locked.error()));
  co_return history_cache_.whole(room);
}

async::Task<Result<CachedPage>> ChatClient::cached_page(std::string room, std::optional<std::uint64_t> before,
                                                        std::uint32_t limit) {
  if (limit == 0 || !cache_history_) co_return CachedPage{};
  auto locked = co_await lock_room_cache(room);
  if (!locked) co_return std::unexpected(std::move(locked.error()));
  co_return history_cache_.page(room, before, limit);
}

}  // namespace corvane::chat
