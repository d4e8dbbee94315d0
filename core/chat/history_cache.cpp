// The history cache: a room's decrypted messages in the device store, in chunks of 200 sequence
// numbers, with the mark through which it holds the log without a gap.
#include "chat/history_cache.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "chat/store_access.h"

namespace corvane::chat {
namespace history_cache {

std::string chunk_prefix(std::string_view room) { return "cache:" + std::string(room) + ":c:"; }
std::string chunk_key(std::string_view room, std::uint64_t chunk) { return chunk_prefix(room) + std::to_string(chunk); }
std::string upto_key(std::string_view room) { return "cache:" + std::string(room) + ":upto"; }
std::string tried_key(std::string_view room) { return "cache:" + std::string(room) + ":unreadable-tried"; }

std::optional<std::uint64_t> chunk_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t number = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (number > (kMax - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

std::optional<std::string_view> own_chunk_suffix(std::string_view room, std::string_view key) {
  const std::string prefix = chunk_prefix(room);
  if (!key.starts_with(prefix)) return std::nullopt;
  key.remove_prefix(prefix.size());
  // Room ids go into keys unchanged: "cache:a:c:1:c:0" is a chunk of room "a:c:1", and
  // "cache:a:c:upto" the mark of room "a:c", though both list under room "a"'s prefix.
  if (key.find(':') != std::string_view::npos || key == "upto" || key == "unreadable-tried") return std::nullopt;
  return key;
}

}  // namespace history_cache

namespace {

using history_cache::kChunkSpan;

// The first sequence number a chunk covers; none when it lies beyond the 64-bit range.
std::optional<std::uint64_t> chunk_start(std::uint64_t chunk) {
  if (chunk > std::numeric_limits<std::uint64_t>::max() / kChunkSpan) return std::nullopt;
  return chunk * kChunkSpan;
}

// A chunk's key with its number (a key whose number does not read counts as chunk 0 where the
// caller says so).
struct ChunkKey {
  std::string key;
  std::optional<std::uint64_t> number;
};

// The room's chunk keys in the store's order, without the keys of other rooms that share the prefix.
std::vector<ChunkKey> chunk_keys(account::Store& store, std::string_view room) {
  std::vector<ChunkKey> out;
  for (std::string& key : stored::list(store, history_cache::chunk_prefix(room))) {
    const std::optional<std::string_view> suffix = history_cache::own_chunk_suffix(room, key);
    if (!suffix) continue;
    const std::optional<std::uint64_t> number = history_cache::chunk_number(*suffix);
    out.push_back({std::move(key), number});
  }
  return out;
}

// A stored chunk; absent or unreadable is empty.
std::vector<DecryptedMessage> read_chunk(account::Store& store, std::string_view key) {
  return stored::read_json<std::vector<DecryptedMessage>>(store, key).value_or(std::vector<DecryptedMessage>{});
}

bool less_seq(const DecryptedMessage& a, const DecryptedMessage& b) { return a.seq < b.seq; }

// Merges one chunk's new messages into what it holds: a readable copy replaces anything, an
// unreadable one never replaces a readable one.
Result<void> merge_chunk(account::Store& store, const std::string& key, std::vector<const DecryptedMessage*> fresh) {
  std::map<std::uint64_t, DecryptedMessage> by_seq;
  for (DecryptedMessage& held : read_chunk(store, key)) by_seq.insert_or_assign(held.seq, std::move(held));
  for (const DecryptedMessage* message : fresh) {
    const auto found = by_seq.find(message->seq);
    if (!message->payload && found != by_seq.end() && found->second.payload) continue;
    by_seq.insert_or_assign(message->seq, *message);
  }
  std::vector<DecryptedMessage> merged;
  merged.reserve(by_seq.size());
  for (auto& [seq, message] : by_seq) merged.push_back(std::move(message));
  return stored::write_json(store, key, merged);
}

// Drops what lies below `oldest`: whole chunks are deleted, the one that straddles it is trimmed.
Result<void> prune(account::Store& store, std::string_view room, std::uint64_t oldest) {
  for (const ChunkKey& chunk : chunk_keys(store, room)) {
    const std::optional<std::uint64_t> start = chunk_start(chunk.number.value_or(0));
    if (!start || *start >= oldest) continue;
    const bool ends_in_range = *start <= std::numeric_limits<std::uint64_t>::max() - kChunkSpan;
    if (ends_in_range && *start + kChunkSpan <= oldest) {
      if (auto removed = stored::remove(store, chunk.key); !removed) return removed;
      continue;
    }
    std::vector<DecryptedMessage> kept = read_chunk(store, chunk.key);
    std::erase_if(kept, [oldest](const DecryptedMessage& message) { return message.seq < oldest; });
    if (auto written = stored::write_json(store, chunk.key, kept); !written) return written;
  }
  return {};
}

}  // namespace

Result<void> HistoryCache::write(std::string_view room, const std::vector<DecryptedMessage>& messages,
                                 std::uint64_t after, std::uint64_t last_seq, std::optional<std::uint64_t> oldest) {
  account::Store& store = *store_;
  std::map<std::uint64_t, std::vector<const DecryptedMessage*>> by_chunk;
  for (const DecryptedMessage& message : messages) by_chunk[message.seq / kChunkSpan].push_back(&message);
  for (auto& [chunk, fresh] : by_chunk) {
    if (auto merged = merge_chunk(store, history_cache::chunk_key(room, chunk), std::move(fresh)); !merged) {
      return merged;
    }
  }

  if (oldest) {
    if (auto pruned = prune(store, room, *oldest); !pruned) return pruned;
  }

  // The mark moves only from a reading that began inside what the cache holds without a gap.
  const std::string upto = history_cache::upto_key(room);
  const std::uint64_t held = stored::read_number(store, upto).value_or(0);
  if (after <= held && last_seq > held) return stored::write_number(store, upto, last_seq);
  return {};
}

std::optional<std::uint64_t> HistoryCache::first_unreadable(std::string_view room) const {
  account::Store& store = *store_;
  const std::uint64_t tried = stored::read_number(store, history_cache::tried_key(room)).value_or(0);
  std::optional<std::uint64_t> first;
  for (const ChunkKey& chunk : chunk_keys(store, room)) {
    for (const DecryptedMessage& message : read_chunk(store, chunk.key)) {
      if (message.payload || message.seq <= tried) continue;
      if (!first || message.seq < *first) first = message.seq;
    }
  }
  return first;
}

std::optional<std::uint64_t> HistoryCache::last_unreadable(std::string_view room) const {
  account::Store& store = *store_;
  std::optional<std::uint64_t> last;
  for (const ChunkKey& chunk : chunk_keys(store, room)) {
    for (const DecryptedMessage& message : read_chunk(store, chunk.key)) {
      if (!message.payload && (!last || message.seq > *last)) last = message.seq;
    }
  }
  return last;
}

CachedHistory HistoryCache::whole(std::string_view room) const {
  account::Store& store = *store_;

  CachedHistory history;
  history.up_to = stored::read_number(store, history_cache::upto_key(room)).value_or(0);
  std::vector<ChunkKey> chunks = chunk_keys(store, room);
  std::stable_sort(chunks.begin(), chunks.end(),
                   [](const ChunkKey& a, const ChunkKey& b) { return a.number.value_or(0) < b.number.value_or(0); });
  for (const ChunkKey& chunk : chunks) {
    std::vector<DecryptedMessage> entries = read_chunk(store, chunk.key);
    std::move(entries.begin(), entries.end(), std::back_inserter(history.messages));
  }
  std::stable_sort(history.messages.begin(), history.messages.end(), less_seq);
  return history;
}

CachedPage HistoryCache::page(std::string_view room, std::optional<std::uint64_t> before, std::uint32_t limit) const {
  if (limit == 0) return CachedPage{};
  account::Store& store = *store_;

  CachedPage page;
  page.up_to = stored::read_number(store, history_cache::upto_key(room)).value_or(0);
  std::vector<ChunkKey> chunks = chunk_keys(store, room);
  // Only chunks that can hold a sequence number below `before`, newest first.
  std::erase_if(chunks, [&before](const ChunkKey& chunk) {
    if (!chunk.number) return true;
    if (!before) return false;
    const std::optional<std::uint64_t> start = chunk_start(*chunk.number);
    return !start || *start >= *before;
  });
  std::stable_sort(chunks.begin(), chunks.end(),
                   [](const ChunkKey& a, const ChunkKey& b) { return *a.number > *b.number; });

  std::vector<DecryptedMessage>& collected = page.messages;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    std::vector<DecryptedMessage> entries = read_chunk(store, chunks[i].key);
    if (before) std::erase_if(entries, [&before](const DecryptedMessage& m) { return m.seq >= *before; });
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.seq > b.seq; });
    bool full = false;
    for (DecryptedMessage& entry : entries) {
      if (collected.size() == limit) {
        page.more = true;
        full = true;
        break;
      }
      collected.push_back(std::move(entry));
    }
    if (full) break;
    if (collected.size() == limit) {
      page.more = i + 1 < chunks.size();
      break;
    }
  }
  std::reverse(collected.begin(), collected.end());
  return page;
}

}  // namespace corvane::chat
