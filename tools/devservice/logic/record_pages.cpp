// A room's log, read page by page after a cursor, and the messages tests put into it.
#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

#include "devservice/logic/chat_service.h"
#include "devservice/logic/service_state.h"
#include "devservice/logic/utc_text.h"
#include "json/write.h"

namespace corvane::devservice {
namespace {

// Takes digits only: an empty text, a sign, a space or a value beyond 64 bits gives nothing.
std::optional<std::uint64_t> decimal(const std::string& text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

json::Value record_json(const LogEntry& entry) {
  json::Value::Object out;
  out.emplace("seq", entry.seq);
  out.emplace("kind", entry.kind);
  out.emplace("epoch", entry.epoch);
  out.emplace("sender", entry.sender);
  out.emplace("user", entry.user);
  if (entry.msg_id) out.emplace("msgId", *entry.msg_id);
  out.emplace("data", entry.data);
  out.emplace("at", entry.at);
  // A commit carries keyRecords even when the list is empty; other kinds leave the member out.
  if (entry.kind == "commit") {
    json::Value::Array records;
    for (const std::string& record : entry.key_records) records.emplace_back(record);
    out.emplace("keyRecords", std::move(records));
  }
  return out;
}

}  // namespace

// Walks the log in its stored order and relies on rising sequence numbers. nextSeq is the cursor
// to pass as the next "after", not the number of the next record: with records 1 to 5, a page size
// of 2 and after=1, the page holds 2 and 3 and nextSeq is 3; after=3 then gives 4 and 5 with
// nextSeq null.
HttpResponse record_page(const RouteContext& context, const HttpRequest& request, const RoomEntry& room) {
  const std::optional<std::string> after_text = query_value(request.path, "after");
  const std::optional<std::uint64_t> after = after_text ? decimal(*after_text) : std::nullopt;
  if (!after) return refused(400, "after is required");
  // While the room has a count left, the log is not read: the page is empty but its cursor still
  // moves on, so after=4 gives nextSeq 5 and the client has reason to ask again.
  if (const auto empty = context.state.hostile.empty_pages.find(room.id);
      empty != context.state.hostile.empty_pages.end() && empty->second > 0) {
    // Each such page uses up one of the count, except that UINT64_MAX is never counted down.
    if (empty->second != UINT64_MAX) --empty->second;
    // Stays at the maximum, where adding one would wrap the cursor round to 0.
    const std::uint64_t next = *after == UINT64_MAX ? *after : *after + 1;
    return {200, R"({"records":[],"nextSeq":)" + std::to_string(next) + "}"};
  }

  std::optional<std::uint64_t> oldest;
  if (const auto found = context.state.oldest_seqs.find(room.id); found != context.state.oldest_seqs.end()) {
    oldest = found->second;
  }
  // With a size of 0 the first match would end the page with no records and nextSeq equal to
  // after, and a client would ask for the same page forever.
  const std::size_t page_size = std::max<std::size_t>(context.state.record_page_size, 1);
  json::Value::Array records;
  std::optional<std::uint64_t> next;
  std::uint64_t last = *after;
  for (const LogEntry& entry : room.log) {
    if (entry.seq <= *after || (oldest && entry.seq < *oldest)) continue;
    // Tested only once another matching record is found, so a last page that is exactly full still
    // ends with null.
    if (records.size() == page_size) {
      // More follow: the next page starts after the last record of this one.
      next = last;
      break;
    }
    records.push_back(record_json(entry));
    last = entry.seq;
  }
  json::Value::Object out;
  out.emplace("records", std::move(records));
  out.emplace("nextSeq", next ? json::Value(*next) : json::Value(nullptr));
  if (oldest) out.emplace("oldestSeq", *oldest);
  return {200, json::json_text(json::Value(std::move(out)))};
}

void ChatService::set_record_page_size(std::size_t records) {
  const std::lock_guard lock(mutex_);
  state_->record_page_size = std::max<std::size_t>(records, 1);
}

// Only hides the older records from pages; the log keeps them. No value lifts the limit.
void ChatService::set_oldest_seq(std::string_view room, std::optional<std::uint64_t> oldest) {
  const std::lock_guard lock(mutex_);
  if (oldest) {
    state_->oldest_seqs.insert_or_assign(std::string(room), *oldest);
  } else if (const auto found = state_->oldest_seqs.find(room); found != state_->oldest_seqs.end()) {
    state_->oldest_seqs.erase(found);
  }
}

std::optional<std::uint64_t> ChatService::log_message(std::string_view room_id, LoggedMessage message) {
  const std::int64_t now = clock_();
  const std::lock_guard lock(mutex_);
  const auto room = state_->rooms.find(room_id);
  if (room == state_->rooms.end()) return std::nullopt;
  // Numbers start at 1 and follow the log's length, which holds as long as entries are added at
  // the end and none are removed.
  const std::uint64_t seq = room->second.log.size() + 1;
  room->second.log.push_back({seq,
                              "message",
                              message.epoch,
                              std::move(message.sender),
                              std::move(message.user),
                              std::move(message.data),
                              utc_text(now),
                              {},
                              std::move(message.msg_id)});
  return seq;
}

}  // namespace corvane::devservice
