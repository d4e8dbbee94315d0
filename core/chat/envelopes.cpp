// Room keys between people: opening the envelopes the service keeps for this person, and sealing
// the generations this device holds to the people the service says lack them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "account/b64.h"
#include "chat/chat_client.h"
#include "chat/records_missing.h"
#include "chat/requests.h"
#include "crypto/hash.h"
#include "keys/frame.h"

namespace corvane::chat {
namespace {

// The most envelopes one POST carries.
constexpr std::size_t kEnvelopesPerBody = 500;

// The largest envelope answer read: about 20,000 post-quantum envelopes, far more than one person is
// sealed in a room, while the transport takes answers of up to 256 MiB. Anyone can seal keys to a
// person, and the service could answer with any number of them.
constexpr std::size_t kMaxEnvelopeAnswerBytes = 32 * 1024 * 1024;

// What an envelope answer opens depends on it and on the key pairs it is opened with, nothing else.
crypto::Bytes answer_digest(crypto::ByteView body, const std::vector<room::MembershipPair>& pairs) {
  const crypto::Bytes body_hash = crypto::sha256(body);
  std::vector<keys::FramePart> parts{keys::FramePart(body_hash)};
  for (const room::MembershipPair& pair : pairs) {
    parts.emplace_back(pair.version);
    parts.emplace_back(pair.public_key);
  }
  return crypto::sha256(keys::frame(parts));
}

// The answer of "/rooms/{room}/envelopes".
struct EnvelopeList {
  std::vector<WireEnvelope> envelopes;
  static constexpr auto json_record() { return json::record("E", json::field("envelopes", &EnvelopeList::envelopes)); }
};

// The answer of "/rooms/{room}/envelopes/missing".
struct MissingList {
  std::vector<Missing> missing;
  static constexpr auto json_record() { return json::record("L", json::field("missing", &MissingList::missing)); }
};

// The generations of `wanted` that `held` holds, each once, in the order of `wanted`.
std::vector<std::uint64_t> held_of(const std::vector<std::uint64_t>& wanted, const std::set<std::uint64_t>& held) {
  std::vector<std::uint64_t> kept;
  std::set<std::uint64_t> taken;
  for (const std::uint64_t generation : wanted) {
    if (held.contains(generation) && taken.insert(generation).second) kept.push_back(generation);
  }
  return kept;
}

// {"envelopes":[…]} with the envelopes [first, last).
json::Value envelope_body(const std::vector<WireEnvelope>& envelopes, std::size_t first, std::size_t last) {
  json::Value::Array list;
  list.reserve(last - first);
  for (std::size_t index = first; index < last; ++index) {
    const WireEnvelope& envelope = envelopes[index];
    json::Value::Object object;
    object.emplace("user", envelope.user);
    object.emplace("version", envelope.version);
    object.emplace("generation", envelope.generation);
    object.emplace("sealed", envelope.sealed);
    list.emplace_back(std::move(object));
  }
  json::Value::Object body;
  body.emplace("envelopes", std::move(list));
  return body;
}

}  // namespace

async::Task<Result<std::uint64_t>> ChatClient::open_envelopes(std::shared_ptr<LockedEngine> room) {
  auto secrets = account_->memberships();
  if (!secrets) co_return std::unexpected(Error(std::move(secrets.error())));
  if (secrets->empty()) co_return 0;
  std::vector<room::MembershipPair> pairs;
  pairs.reserve(secrets->size());
  for (auto& [version, secret] : *secrets) {
    pairs.push_back({version, std::move(secret.private_key), std::move(secret.public_key)});
  }

  RoomEngine& engine = room->engine;
  auto answer = co_await get("/rooms/" + engine.room_id() + "/envelopes");
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if (!answer->ok()) co_return 0;
  if (answer->body.size() > kMaxEnvelopeAnswerBytes) {
    Error too_large = state("the envelopes of room " + engine.room_id() + " were not read: the answer of " +
                            std::to_string(answer->body.size()) + " bytes is larger than " +
                            std::to_string(kMaxEnvelopeAnswerBytes));
    emit(ClientEvent{ClientEvent::Error{too_large.message()}});
    co_return std::unexpected(std::move(too_large));
  }
  // The same answer again, with the same key pairs, opens nothing new: not even read.
  crypto::Bytes digest = answer_digest(answer->body, pairs);
  if (engine.opened_answer(digest)) co_return 0;
  auto list = parse_answer<EnvelopeList>(answer->body);
  if (!list) co_return std::unexpected(std::move(list.error()));
  auto opened = engine.open_envelopes(list->envelopes, pairs);
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  engine.note_opened_answer(std::move(digest));
  co_return *opened;
}

async::Task<Result<void>> ChatClient::note_lacked_generations(std::shared_ptr<LockedEngine> room) {
  RoomEngine& engine = room->engine;
  auto answer = co_await get("/rooms/" + engine.room_id() + "/envelopes/missing");
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if (!answer->ok()) co_return Result<void>{};
  auto list = parse_answer<MissingList>(answer->body);
  if (!list) co_return std::unexpected(std::move(list.error()));
  std::vector<std::uint64_t> generations;
  for (const Missing& entry : list->missing) {
    generations.insert(generations.end(), entry.generations.begin(), entry.generations.end());
  }
  co_return engine.note_generations(generations);
}

async::Task<Result<void>> ChatClient::fill_envelopes(std::shared_ptr<LockedEngine> room) {
  auto newest = account_->membership();
  if (!newest) co_return std::unexpected(Error(std::move(newest.error())));
  if (!*newest) co_return Result<void>{};

  RoomEngine& engine = room->engine;
  const std::string room_id = engine.room_id();
  auto answer = co_await get("/rooms/" + room_id + "/envelopes/missing");
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if (!answer->ok()) co_return Result<void>{};
  auto list = parse_answer<MissingList>(answer->body);
  if (!list) co_return std::unexpected(std::move(list.error()));
  if (list->missing.empty()) co_return Result<void>{};

  const std::vector<std::uint64_t> held_list = engine.held_generations();
  const std::set<std::uint64_t> held(held_list.begin(), held_list.end());
  const bool full = engine.history_mode().first == "full";
  const std::string me = device_->me().user;
  // Room keys go only to people with a device in the group, whoever the service names.
  std::set<std::string, std::less<>> roster;
  for (RoomEngine::DeviceLeaf& leaf : engine.devices()) roster.insert(std::move(leaf.user));
  // A key named again is looked at once; a person is served once, for the first trusted key.
  std::set<std::tuple<std::string, std::uint64_t, std::string>> named;
  std::vector<const Missing*> wanted;
  for (const Missing& entry : list->missing) {
    // Outside a "full" room only this person's own other devices are served.
    if (!full && entry.key.user != me) continue;
    // This person's own devices are served only with the keys this device holds (checked below),
    // with or without a group here.
    if (entry.key.user != me && !roster.contains(entry.key.user)) continue;
    if (held_of(entry.generations, held).empty()) continue;
    if (!named.emplace(entry.key.user, entry.key.version, entry.key.public_key).second) continue;
    wanted.push_back(&entry);
  }
  // The pins for everyone but this person are read and written once for the whole answer.
  std::vector<account::PublishedKey> others;
  for (const Missing* entry : wanted) {
    if (entry->key.user != me) others.push_back(entry->key);
  }
  auto verdicts = account_->verified_members(others);
  if (!verdicts) co_return std::unexpected(Error(std::move(verdicts.error())));
  std::set<std::string, std::less<>> served;
  std::vector<WireEnvelope> collected;
  std::size_t other = 0;
  for (const Missing* entry : wanted) {
    std::optional<MemberKey> key;
    if (entry->key.user == me) {
      auto trusted = co_await peers_->trusted_member_key(entry->key);
      if (!trusted) co_return std::unexpected(std::move(trusted.error()));
      key = std::move(*trusted);
    } else if ((*verdicts)[other++]) {
      auto public_key = account::b64::decode(entry->key.public_key, "key");
      if (!public_key) co_return std::unexpected(Error(std::move(public_key.error())));
      key = MemberKey{entry->key.version, std::move(*public_key)};
    }
    if (!key || !served.insert(entry->key.user).second) continue;
    const MemberKeys member{{entry->key.user, std::move(*key)}};
    auto sealed = engine.envelopes(member, held_of(entry->generations, held));
    if (!sealed) co_return std::unexpected(std::move(sealed.error()));
    collected.insert(collected.end(), std::make_move_iterator(sealed->begin()), std::make_move_iterator(sealed->end()));
  }

  // Each body goes after the one before; the answers are not looked at.
  for (std::size_t first = 0; first < collected.size(); first += kEnvelopesPerBody) {
    const std::size_t last = std::min(collected.size(), first + kEnvelopesPerBody);
    json::Value body = envelope_body(collected, first, last);
    auto posted = co_await send_json("POST", "/rooms/" + room_id + "/envelopes", std::move(body));
    if (!posted) co_return std::unexpected(std::move(posted.error()));
  }
  co_return Result<void>{};
}

}  // namespace corvane::chat
