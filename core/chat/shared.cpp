// What the client's helpers and the room hooks share: room locks, and the facts about other
// devices and people that this device checks itself (certificates, member lists, member keys).
#include "chat/shared.h"

#include <utility>

#include "account/b64.h"
#include "account/link_ids.h"
#include "chat/certificate_check.h"
#include "chat/clock_math.h"
#include "chat/requests.h"
#include "chat/room_engine.h"
#include "json/record.h"
#include "keys/base64.h"
#include "keys/signing.h"

namespace corvane::chat {
namespace {

// A member list is reused while it is at most this old.
constexpr std::int64_t kMembersFreshFor = 9'999;

// The answer of "/rooms/{}/member-keys".
struct PublishedKeys {
  std::vector<account::PublishedKey> keys;
  static constexpr auto json_record() { return json::record("Keys", json::field("keys", &PublishedKeys::keys)); }
};

// The answer of "/rooms/{}/members" and its entries.
struct MemberEntry {
  std::string user_id;
  static constexpr auto json_record() { return json::record("M", json::field("userId", &MemberEntry::user_id)); }
};
struct MemberList {
  std::vector<MemberEntry> members;
  static constexpr auto json_record() { return json::record("L", json::field("members", &MemberList::members)); }
};

}  // namespace

void Shared::clear_rooms() {
  const std::lock_guard lock(rooms.mutex);
  // An operation that already fetched an engine and still waits for its mutex sees this flag once
  // it gets the lock, and looks the room up again. The release store pairs with the acquire load
  // in lock_room(). Room locks are left alone.
  for (auto& [room, engine] : rooms.value) engine->retired.store(true, std::memory_order_release);
  rooms.value.clear();
  ++rooms_generation_;
}

std::shared_ptr<async::AsyncMutex> Shared::room_lock(std::string_view room) {
  const std::lock_guard lock(room_locks_.mutex);
  auto found = room_locks_.value.find(room);
  // Search and insertion happen under one hold of the lock, so two callers asking for a new room
  // get the same mutex.
  if (found == room_locks_.value.end()) {
    found = room_locks_.value.emplace(std::string(room), std::make_shared<async::AsyncMutex>()).first;
  }
  return found->second;
}

async::Task<std::optional<std::pair<crypto::Bytes, std::string>>> Shared::fetch_certificate(std::string device) {
  using Answer = std::optional<std::pair<crypto::Bytes, std::string>>;
  {
    // The cache lock ends with this block, before the request is awaited. Two callers missing the
    // same device may therefore both fetch it; the later result replaces the earlier.
    const std::lock_guard lock(certs.mutex);
    if (const auto found = certs.value.find(device); found != certs.value.end()) co_return found->second;
  }
  // The id comes from a record or a commit and goes into the path as it is.
  if (!account::is_path_id(device)) co_return Answer{};
  auto answer = co_await get(*transport, "/devices/" + device + "/certificate");
  if (!answer || !answer->ok()) co_return Answer{};
  auto certificate = parse_answer<groupbase::SignedCertificate>(answer->body);
  if (!certificate) co_return Answer{};
  std::optional<crypto::Bytes> signature_key = keys::from_b64url(certificate->cert.signature_key);
  // The decoded key, the device asked for and the authority all go into the check. Only an entry
  // that passes reaches the cache, so a hit is returned without a second check.
  if (!signature_key || !certificate_checks_out(*certificate, authority, device, *signature_key)) co_return Answer{};

  std::pair<crypto::Bytes, std::string> entry{std::move(*signature_key), certificate->cert.user};
  {
    const std::lock_guard lock(certs.mutex);
    certs.value.insert_or_assign(device, entry);
  }
  co_return entry;
}

// A failed request, an unreadable answer, an error while checking a key or one undecodable trusted
// key empties the whole result. A key that is merely untrusted is left out and the others are
// kept.
async::Task<MemberKeys> Shared::member_keys(std::string room) {
  auto answer = co_await get(*transport, "/rooms/" + room + "/member-keys");
  if (!answer || !answer->ok()) co_return MemberKeys{};
  auto published = parse_answer<PublishedKeys>(answer->body);
  if (!published) co_return MemberKeys{};
  MemberKeys out;
  for (const account::PublishedKey& key : published->keys) {
    auto trusted = account.verified_member(key);
    if (!trusted) co_return MemberKeys{};
    if (!*trusted) continue;
    auto public_key = account::b64::decode(key.public_key, "key");
    if (!public_key) co_return MemberKeys{};
    // When a user has several trusted keys, the last one listed wins, whatever its version.
    out.insert_or_assign(key.user, MemberKey{key.version, std::move(*public_key)});
  }
  co_return out;
}

async::Task<Result<std::vector<std::string>>> Shared::fetch_members(std::string room) {
  // Taken before the request, so the list's age includes the time the fetch took. A list stamped
  // 20000 is reused at 29999 and fetched again at 30000; a clock that went back gives a negative
  // age, which counts as fresh.
  const std::int64_t now = transport->now();
  {
    const std::lock_guard lock(members.mutex);
    if (const auto found = members.value.find(room);
        found != members.value.end() && saturating_sub(now, found->second.first) <= kMembersFreshFor) {
      co_return found->second.second;
    }
  }
  // An expired list is no fallback: if the request, its status or the body fails, the caller gets
  // the error and the cache is not updated.
  auto answer = co_await get(*transport, "/rooms/" + room + "/members");
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if (!answer->ok()) co_return std::unexpected(state("members unavailable (" + std::to_string(answer->status) + ")"));
  auto users = member_ids(answer->body);
  if (!users) co_return std::unexpected(std::move(users.error()));
  {
    const std::lock_guard lock(members.mutex);
    members.value.insert_or_assign(room, std::pair{now, *users});
  }
  co_return std::move(*users);
}

// Duplicate ids are kept, and an empty list is a success with no ids, not an error.
Result<std::vector<std::string>> member_ids(crypto::ByteView body) {
  auto list = parse_answer<MemberList>(body);
  if (!list) return std::unexpected(std::move(list.error()));
  std::vector<std::string> users;
  users.reserve(list->members.size());
  for (MemberEntry& entry : list->members) users.push_back(std::move(entry.user_id));
  return users;
}

bool verify_with_optional_key(std::optional<crypto::Bytes> public_key, crypto::ByteView message,
                              crypto::ByteView signature) {
  if (!public_key) return false;
  return keys::verify(*public_key, message, signature);
}

}  // namespace corvane::chat
