// The facts about other devices and people that this device checks itself: certificates, device
// links, member lists and member keys, each cached.
#include "chat/peer_directory.h"

#include <algorithm>
#include <utility>

#include "account/b64.h"
#include "account/link_ids.h"
#include "chat/certificate_check.h"
#include "chat/clock_math.h"
#include "chat/requests.h"
#include "json/record.h"
#include "keys/base64.h"
#include "keys/signing.h"

namespace corvane::chat {
namespace {

// A member list is reused while it is at most this old.
constexpr std::int64_t kMembersFreshFor = 9'999;
// A failed certificate or link lookup is not asked again for this long; at most this many are
// remembered (older ones go first, then all).
constexpr std::int64_t kFailedLookupMs = 30'000;
constexpr std::size_t kMaxFailedLookups = 10'000;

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

// Answers whether the lookup failed less than kFailedLookupMs ago, and drops an entry that has run
// out. A failure noted at 1,000 still holds at 30,999; at 31,000 it is erased and the caller may
// ask again.
bool PeerDirectory::failed_lately(std::string_view lookup) {
  const std::int64_t now = transport_->now();
  return failed_lookups_.with([now, lookup](std::map<std::string, std::int64_t, std::less<>>& failed) {
    const auto found = failed.find(lookup);
    if (found == failed.end()) return false;
    // A clock that went back counts as lately.
    if (saturating_sub(now, found->second) < kFailedLookupMs) return true;
    failed.erase(found);
    return false;
  });
}

void PeerDirectory::note_failure(std::string lookup) {
  const std::int64_t now = transport_->now();
  failed_lookups_.with([now, &lookup](std::map<std::string, std::int64_t, std::less<>>& failed) {
    if (failed.size() >= kMaxFailedLookups) {
      std::erase_if(failed, [now](const auto& entry) { return saturating_sub(now, entry.second) >= kFailedLookupMs; });
      // Reached when too many failures are still recent. Forgetting them costs only repeated
      // requests, and the map never grows past kMaxFailedLookups.
      if (failed.size() >= kMaxFailedLookups) failed.clear();
    }
    failed.insert_or_assign(std::move(lookup), now);
  });
}

async::Task<std::optional<std::pair<crypto::Bytes, std::string>>> PeerDirectory::fetch_certificate(std::string device) {
  using Answer = std::optional<std::pair<crypto::Bytes, std::string>>;
  // The entry is copied out of the map, so nothing points into the cache while the request below
  // is awaited. A hit also comes before the failure check, so a kept certificate wins over an
  // earlier noted failure.
  if (Answer cached = certs_.with([&device](const CheckedDevices& checked) -> Answer {
        const auto found = checked.find(device);
        if (found == checked.end()) return std::nullopt;
        return found->second;
      })) {
    co_return cached;
  }
  // The id comes from a record or a commit and goes into the path as it is.
  if (!account::is_path_id(device)) co_return Answer{};
  // The prefix keeps certificate failures apart from the "link:" ones in the same map.
  const std::string lookup = "cert:" + device;
  if (failed_lately(lookup)) co_return Answer{};
  auto answer = co_await get(*transport_, "/devices/" + device + "/certificate");
  std::optional<groupbase::SignedCertificate> certificate;
  if (answer && answer->ok()) {
    if (auto read = parse_answer<groupbase::SignedCertificate>(answer->body)) certificate = std::move(*read);
  }
  // Stays empty when there is no certificate, which lets the next test dereference certificate
  // only after signature_key is known to be set.
  std::optional<crypto::Bytes> signature_key =
      certificate ? keys::from_b64url(certificate->cert.signature_key) : std::nullopt;
  // A failed request, a refused status, an unreadable body, a key that is not base64url and a
  // certificate that does not check out all end here, and each starts the same wait before the
  // next request.
  if (!signature_key || !certificate_checks_out(*certificate, authority_, device, *signature_key)) {
    note_failure(lookup);
    co_return Answer{};
  }

  std::pair<crypto::Bytes, std::string> entry{std::move(*signature_key), certificate->cert.user};
  certs_.with([&device, &entry](CheckedDevices& checked) { checked.insert_or_assign(device, entry); });
  co_return entry;
}

async::Task<bool> PeerDirectory::link_confirmed(std::string device, std::string user, std::string signature_key) {
  // Built before the arguments are moved into device_linked, because it is needed again afterwards
  // to note the outcome.
  const std::string link = device + ":" + signature_key;
  if (links_.with([&link](const std::set<std::string, std::less<>>& links) { return links.contains(link); })) {
    co_return true;
  }
  if (failed_lately("link:" + link)) co_return false;
  auto linked = co_await account_->device_linked(std::move(device), std::move(user), std::move(signature_key));
  // An error and a plain "no" are treated alike: neither enters links_, and both are asked again
  // once the failure has run out.
  if (linked && *linked) {
    links_.with([&link](std::set<std::string, std::less<>>& links) { links.insert(link); });
    co_return true;
  }
  note_failure("link:" + link);
  co_return false;
}

// Nothing is verified here: the caller must already have checked the certificate, since
// fetch_certificate returns this entry without looking further. An existing entry for the device
// is replaced.
void PeerDirectory::keep_checked(std::string device, std::pair<crypto::Bytes, std::string> entry) {
  certs_.with(
      [&device, &entry](CheckedDevices& checked) { checked.insert_or_assign(std::move(device), std::move(entry)); });
}

// The text must have the same form as the one link_confirmed builds, or the kept link would never
// be found.
void PeerDirectory::keep_link(const std::string& device, const std::string& signature_key) {
  links_.with([&](std::set<std::string, std::less<>>& links) { links.insert(device + ":" + signature_key); });
}

async::Task<MemberKeys> PeerDirectory::member_keys(std::string room) {
  auto answer = co_await get(*transport_, "/rooms/" + room + "/member-keys");
  if (!answer || !answer->ok()) co_return MemberKeys{};
  auto published = parse_answer<PublishedKeys>(answer->body);
  if (!published) co_return MemberKeys{};
  // This person's own keys are checked against the held ones; the pins for everyone else are read
  // and written once for the whole answer.
  const std::string own = device_->me().user;
  MemberKeys out;
  std::vector<account::PublishedKey> others;
  for (account::PublishedKey& key : published->keys) {
    if (key.user != own) {
      others.push_back(std::move(key));
      continue;
    }
    // The outer result is an error when the held keys could not be read, which empties the whole
    // answer; an inner none only leaves this person's key out.
    auto trusted = co_await trusted_member_key(std::move(key));
    if (!trusted) co_return MemberKeys{};
    if (*trusted) out.insert_or_assign(own, std::move(**trusted));
  }
  // The verdicts are read by index below, so others must keep its order and size until the loop
  // has ended.
  auto verdicts = account_->verified_members(others);
  if (!verdicts) co_return MemberKeys{};
  for (std::size_t i = 0; i < others.size(); ++i) {
    if (!(*verdicts)[i]) continue;
    auto public_key = account::b64::decode(others[i].public_key, "key");
    // One undecodable key drops only its own entry, unlike the failures above.
    if (!public_key) continue;
    out.insert_or_assign(std::move(others[i].user), MemberKey{others[i].version, std::move(*public_key)});
  }
  co_return out;
}

async::Task<Result<std::optional<MemberKey>>> PeerDirectory::trusted_member_key(account::PublishedKey key) {
  using Answer = std::optional<MemberKey>;
  // Decoded before the account is asked, so a key that cannot be read is answered with none and
  // never reaches verified_member.
  auto public_key = account::b64::decode(key.public_key, "key");
  if (!public_key) co_return Answer{};
  if (key.user == device_->me().user) {
    auto held = account_->memberships();
    if (!held) co_return std::unexpected(Error(std::move(held.error())));
    const auto found = held->find(key.version);
    // Both the version and the bytes must match. If version 3 is held with key A, a published
    // version 3 with key B gives none, and so does a version 4 that is not held.
    if (found == held->end() || found->second.public_key != *public_key) co_return Answer{};
    co_return MemberKey{key.version, std::move(*public_key)};
  }
  auto trusted = account_->verified_member(key);
  if (!trusted) co_return std::unexpected(Error(std::move(trusted.error())));
  if (!*trusted) co_return Answer{};
  co_return MemberKey{key.version, std::move(*public_key)};
}

async::Task<Result<std::vector<std::string>>> PeerDirectory::fetch_members(std::string room) {
  // Read before the request, so a list's age counts from when it was asked for: asked at 5,000 and
  // answered at 7,000, it is reused up to 14,999.
  const std::int64_t now = transport_->now();
  using Users = std::optional<std::vector<std::string>>;
  if (Users fresh = members_.with([&room, now](const MemberLists& lists) -> Users {
        const auto found = lists.find(room);
        if (found == lists.end() || saturating_sub(now, found->second.first) > kMembersFreshFor) return std::nullopt;
        return found->second.second;
      })) {
    co_return std::move(*fresh);
  }
  auto answer = co_await get(*transport_, "/rooms/" + room + "/members");
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  // A refusal is not remembered, so the next call asks again; the same goes for a failed request
  // or an unreadable body.
  if (!answer->ok()) co_return std::unexpected(state("members unavailable (" + std::to_string(answer->status) + ")"));
  auto users = member_ids(answer->body);
  if (!users) co_return std::unexpected(std::move(users.error()));
  // The cache takes a copy, since the list itself is moved to the caller next.
  members_.with([&room, now, &users](MemberLists& lists) { lists.insert_or_assign(room, std::pair{now, *users}); });
  co_return std::move(*users);
}

// Ids are moved out one for one: duplicates stay, and an empty list gives an empty result, not an
// error.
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
  // Must come first, as the key is dereferenced below.
  if (!public_key) return false;
  return keys::verify(*public_key, message, signature);
}

}  // namespace corvane::chat
