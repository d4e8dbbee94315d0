// The outbox: checked payloads kept in the device store under "outbox:{number}:{msgId}" until a
// flush sends them, oldest first, or refuses them for good. The number has a fixed width, so the
// keys' byte order is the order of the entries.
#include "chat/outbox.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chat/payload.h"
#include "chat/store_access.h"

namespace corvane::chat {
namespace {

constexpr std::string_view kOutboxPrefix = "outbox:";
// A message that waited longer than this (7 days) is refused rather than sent.
constexpr std::int64_t kMaxWaitMs = 604'800'000;
constexpr std::string_view kWaitedTooLong = "It waited too long to send.";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An optional sign and one or more hexadecimal digits whose value fits in a signed 64-bit number.
std::optional<std::int64_t> signed_hex(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t magnitude = 0;
  for (const char c : text) {
    const int digit = hex_digit(c);
    if (digit < 0 || magnitude > (limit - static_cast<std::uint64_t>(digit)) / 16) return std::nullopt;
    magnitude = magnitude * 16 + static_cast<std::uint64_t>(digit);
  }
  if (!negative) return static_cast<std::int64_t>(magnitude);
  if (magnitude == std::uint64_t{1} << 63) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude);
}

// "outbox:" and the number as 16 lowercase hexadecimal digits (a negative one in two's
// complement), ":" and the message id.
std::string outbox_key(std::int64_t number, std::string_view msg_id) {
  static constexpr std::string_view kDigits = "0123456789abcdef";
  std::string digits(16, '0');
  auto bits = static_cast<std::uint64_t>(number);
  for (std::size_t i = digits.size(); i-- > 0; bits >>= 4) digits[i] = kDigits[bits & 0xF];
  std::string key(kOutboxPrefix);
  key += digits;
  key += ':';
  key += msg_id;
  return key;
}

// The message id of an outbox key: everything after the number's ":". An id may itself hold ":".
std::optional<std::string_view> key_msg_id(std::string_view key) {
  if (!key.starts_with(kOutboxPrefix)) return std::nullopt;
  key.remove_prefix(kOutboxPrefix.size());
  const std::size_t colon = key.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return key.substr(colon + 1);
}

// Whether `queued_at` lies more than 7 days before `now`; a difference that does not fit counts.
bool waited_too_long(std::int64_t now, std::int64_t queued_at) {
  std::int64_t waited = 0;
  if (__builtin_sub_overflow(now, queued_at, &waited)) return true;
  return waited > kMaxWaitMs;
}

// A flush's run: none, one going over the outbox, or one asked meanwhile to go over it once more.
constexpr int kFlushIdle = 0;
constexpr int kFlushRunning = 1;
constexpr int kFlushAgain = 2;

// Ends the flush's run when its coroutine is dropped midway: a run left marked would keep every
// later flush away. A flush that ends its run itself disarms it, as another may have begun since.
class FlushRun {
 public:
  explicit FlushRun(std::atomic<int>& state) : state_(state) {}
  FlushRun(const FlushRun&) = delete;
  FlushRun& operator=(const FlushRun&) = delete;
  ~FlushRun() {
    if (armed_) state_.store(kFlushIdle);
  }
  void disarm() noexcept { armed_ = false; }

 private:
  std::atomic<int>& state_;
  bool armed_ = true;
};

}  // namespace

bool Outbox::begin_flush() {
  int state = flush_state_.load();
  while (true) {
    if (state == kFlushIdle) {
      if (flush_state_.compare_exchange_weak(state, kFlushRunning)) return true;
    } else if (state == kFlushRunning) {
      if (flush_state_.compare_exchange_weak(state, kFlushAgain)) return false;
    } else {
      return false;
    }
  }
}

bool Outbox::end_flush_pass() {
  int running = kFlushRunning;
  if (flush_state_.compare_exchange_strong(running, kFlushIdle)) return true;
  // Asked for meanwhile: the outbox is gone over once more, for what was queued since.
  flush_state_.store(kFlushRunning);
  return false;
}

std::int64_t next_outbox_number(std::optional<std::string_view> last_key, std::int64_t queued_at) {
  if (!last_key || !last_key->starts_with(kOutboxPrefix)) return queued_at;
  std::string_view number = last_key->substr(kOutboxPrefix.size());
  number = number.substr(0, number.find(':'));
  const std::optional<std::int64_t> last = signed_hex(number);
  std::int64_t next = 0;
  if (!last || __builtin_add_overflow(*last, 1, &next)) return queued_at;
  return std::max(queued_at, next);
}

std::vector<std::string> Outbox::keys() const {
  std::vector<std::string> keys = stored::list(*store_, kOutboxPrefix);
  std::sort(keys.begin(), keys.end());
  return keys;
}

Result<Queued> Outbox::queue(std::string room, const json::Value& payload) {
  std::optional<json::Value> checked = payload::parse(payload);
  if (!checked) return std::unexpected(Error::refused("invalid message"));
  Queued entry{std::move(room), new_msg_id_(), std::move(*checked), clock_()};
  const std::vector<std::string> existing = keys();
  const std::optional<std::string_view> last =
      existing.empty() ? std::nullopt : std::optional<std::string_view>(existing.back());
  const std::string key = outbox_key(next_outbox_number(last, entry.queued_at), entry.msg_id);
  if (auto put = stored::write_json(*store_, key, entry); !put) return std::unexpected(std::move(put.error()));
  return entry;
}

std::vector<Queued> Outbox::entries(const std::optional<std::string>& room) const {
  std::vector<Queued> entries;
  for (const std::string& key : keys()) {
    std::optional<Queued> entry = stored::read_json<Queued>(*store_, key);
    if (!entry || (room && entry->room != *room)) continue;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

Result<bool> Outbox::discard(std::string_view msg_id) {
  for (const std::string& key : keys()) {
    if (key_msg_id(key) != msg_id) continue;
    if (auto removed = stored::remove(*store_, key); !removed)
      return std::unexpected(std::move(removed.error()));
    return true;
  }
  return false;
}

async::Task<std::uint64_t> Outbox::flush(Send send, Report report) {
  if (!begin_flush()) co_return 0;
  FlushRun run(flush_state_);
  std::uint64_t sent = 0;
  do {
    sent += co_await flush_pass(send, report);
  } while (!end_flush_pass());
  run.disarm();
  co_return sent;
}

async::Task<std::uint64_t> Outbox::flush_pass(Send send, Report report) {
  std::uint64_t sent = 0;
  for (const std::string& key : keys()) {
    std::optional<Queued> entry = stored::read_json<Queued>(*store_, key);
    if (!entry) {
      [[maybe_unused]] auto removed = stored::remove(*store_, key);
      continue;
    }
    if (waited_too_long(clock_(), entry->queued_at)) {
      [[maybe_unused]] auto removed = stored::remove(*store_, key);
      report(ClientEvent::Outbox{entry->room, entry->msg_id, std::nullopt, std::string(kWaitedTooLong)});
      continue;
    }
    auto seq = co_await send(entry->room, entry->msg_id, entry->payload);
    if (!seq && transient(seq.error())) break;
    // Sent, or refused for good: either way it leaves the outbox. A failed delete only means the
    // next flush meets it again and sends it under the same id.
    [[maybe_unused]] auto removed = stored::remove(*store_, key);
    if (seq) {
      ++sent;
      report(ClientEvent::Outbox{entry->room, entry->msg_id, *seq, std::nullopt});
    } else {
      report(ClientEvent::Outbox{entry->room, entry->msg_id, std::nullopt, seq.error().message()});
    }
  }
  co_return sent;
}

}  // namespace corvane::chat
