// Room keys between people: opening the envelopes the service keeps for this person, and sealing
// the generations this device holds to the people the service says lack them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/b64.h"
#include "chat/chat_client.h"
#include "chat/records_missing.h"
#include "chat/requests.h"

namespace corvane::chat {
namespace {

// The most envelopes one POST carries.
constexpr std::size_t kEnvelopesPerBody = 500;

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

// The generations of `wanted` that `held` holds, in the order of `wanted`.
std::vector<std::uint64_t> held_of(const std::vector<std::uint64_t>& wanted, const std::vector<std::uint64_t>& held) {
  std::vector<std::uint64_t> kept;
  for (const std::uint64_t generation : wanted) {
    if (std::find(held.begin(), held.end(), generation) != held.end()) kept.push_back(generation);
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
  auto secrets = shared_->account.memberships();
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
  auto list = parse_answer<EnvelopeList>(answer->body);
  if (!list) co_return std::unexpected(std::move(list.error()));
  auto opened = engine.open_envelopes(list->envelopes, pairs);
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  co_return *opened;
}

async::Task<Result<void>> ChatClient::fill_envelopes(std::shared_ptr<LockedEngine> room) {
  auto newest = shared_->account.membership();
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

  const std::vector<std::uint64_t> held = engine.held_generations();
  const bool full = engine.history_mode().first == "full";
  const std::string me = shared_->me().user;
  std::vector<WireEnvelope> collected;
  for (const Missing& entry : list->missing) {
    // Outside a "full" room only this person's own other devices are served.
    if (!full && entry.key.user != me) continue;
    auto trusted = shared_->account.verified_member(entry.key);
    if (!trusted) co_return std::unexpected(Error(std::move(trusted.error())));
    if (!*trusted) continue;
    std::vector<std::uint64_t> generations = held_of(entry.generations, held);
    if (generations.empty()) continue;
    auto public_key = account::b64::decode(entry.key.public_key, "key");
    if (!public_key) co_return std::unexpected(Error(std::move(public_key.error())));
    const MemberKeys member{{entry.key.user, MemberKey{entry.key.version, std::move(*public_key)}}};
    auto sealed = engine.envelopes(member, std::move(generations));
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
