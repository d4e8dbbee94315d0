// Room key envelopes: the service keeps those posted on their own and with commits, gives each
// person theirs, and tells members which people lack which generations. Also the pending adds a
// test announces through the Welcome answer.
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "devservice/logic/service_state.h"
#include "json/read.h"
#include "json/write.h"

namespace corvane::devservice {
namespace {

// Writes the four names that read_envelope looks for, so an envelope comes back to a client in the
// shape it was posted in.
json::Value envelope_value(const KeptEnvelope& envelope) {
  return json::Value::Object{{"generation", envelope.generation},
                             {"sealed", envelope.sealed},
                             {"user", envelope.user},
                             {"version", envelope.version}};
}

// Returns null both when the key is absent and when as_unsigned gives nothing, so callers need one
// test. The pointer reaches into `value` and lasts no longer than it does.
const std::uint64_t* number_member(const json::Value& value, std::string_view key) {
  const json::Value* member = value.find(key);
  return member ? member->as_unsigned() : nullptr;
}

std::optional<KeptEnvelope> read_envelope(const json::Value& value) {
  const std::string* user = value.find_text("user");
  const std::uint64_t* version = number_member(value, "version");
  const std::uint64_t* generation = number_member(value, "generation");
  const std::string* sealed = value.find_text("sealed");
  // All four members must be there; what they hold is not looked into. The copies below let the
  // result outlive the parsed body.
  if (user == nullptr || version == nullptr || generation == nullptr || sealed == nullptr) return std::nullopt;
  KeptEnvelope envelope;
  envelope.user = *user;
  envelope.version = *version;
  envelope.generation = *generation;
  envelope.sealed = *sealed;
  return envelope;
}

// Keeps `envelope`, replacing one of the same person, key version and generation.
void keep(std::vector<KeptEnvelope>& kept, KeptEnvelope envelope) {
  // User, key version and generation together identify an envelope. Keeping (ann, 2, 5) twice
  // leaves the later one in the earlier one's place, while (ann, 3, 5) is added beside it.
  const auto same = std::find_if(kept.begin(), kept.end(), [&](const KeptEnvelope& old) {
    return old.user == envelope.user && old.version == envelope.version && old.generation == envelope.generation;
  });
  if (same == kept.end()) {
    kept.push_back(std::move(envelope));
  } else {
    *same = std::move(envelope);
  }
}

HttpResponse own_envelopes(const RouteContext& context, const RoomEntry& room) {
  json::Value::Array list;
  // Uses find rather than operator[], so that reading a room without envelopes adds no entry for
  // it; the answer is then an empty list, still with 200.
  if (const auto found = context.state.envelopes.find(room.id); found != context.state.envelopes.end()) {
    for (const KeptEnvelope& envelope : found->second) {
      if (envelope.user == context.user) list.push_back(envelope_value(envelope));
    }
  }
  return object_answer(200, {{"envelopes", std::move(list)}});
}

HttpResponse post_envelopes(const RouteContext& context, const HttpRequest& request, const RoomEntry& room) {
  const auto body = json::parse_json_value(request.body.value_or(""));
  const json::Value* list = body ? body->find("envelopes") : nullptr;
  const json::Value::Array* items = list ? list->as_array() : nullptr;
  if (items == nullptr) return refused(400, "envelopes are required");
  // Everything is read before anything is kept: one malformed envelope refuses the whole post and
  // leaves the room's envelopes as they were.
  std::vector<KeptEnvelope> posted;
  for (const json::Value& value : *items) {
    std::optional<KeptEnvelope> envelope = read_envelope(value);
    if (!envelope) return refused(400, "malformed envelope");
    posted.push_back(std::move(*envelope));
  }
  std::vector<KeptEnvelope>& kept = context.state.envelopes[room.id];
  // Kept in posting order, so if one post repeats a user, version and generation, the last of them
  // stays.
  for (KeptEnvelope& envelope : posted) keep(kept, std::move(envelope));
  return object_answer(200, {});
}

// Each member whose newest published key lacks an envelope of a generation the room keeps one
// of, with that key laid out flat beside the generations lacked.
HttpResponse missing(const RouteContext& context, const RoomEntry& room) {
  // An answer set through set_missing_answer goes out word for word, and nothing is worked out
  // from the envelopes while it is set.
  if (const auto set = context.state.missing_answers.find(room.id); set != context.state.missing_answers.end()) {
    return {200, set->second};
  }
  std::vector<KeptEnvelope> kept;
  if (const auto found = context.state.envelopes.find(room.id); found != context.state.envelopes.end()) {
    kept = found->second;
  }
  // The set drops repeats and sorts, so each member's lacked generations come out in rising order.
  // With (ann, 1, 3), (ann, 1, 4) and (bob, 2, 3) kept it holds 3 and 4; if ann's newest key is
  // version 2 she lacks both, and bob, still on version 2, lacks only 4.
  std::set<std::uint64_t> generations;
  for (const KeptEnvelope& envelope : kept) generations.insert(envelope.generation);

  json::Value::Array entries;
  for (const std::string& user : room.members) {
    const auto account = context.state.accounts.find(user);
    // A member without an account or a published key is left out, as there is no key to lay out in
    // the entry.
    if (account == context.state.accounts.end() || account->second.member_keys.empty()) continue;
    const account::PublishedKey& key = account->second.member_keys.rbegin()->second;
    json::Value::Array lacked;
    for (const std::uint64_t generation : generations) {
      const bool held = std::any_of(kept.begin(), kept.end(), [&](const KeptEnvelope& envelope) {
        // The version must match too: an envelope sealed for an older key does not count, so
        // publishing a new key makes a member lack every generation again until new envelopes are
        // kept.
        return envelope.user == user && envelope.version == key.version && envelope.generation == generation;
      });
      if (!held) lacked.emplace_back(generation);
    }
    // Members who lack nothing do not appear, so an empty list means that no member with a key is
    // waiting.
    if (lacked.empty()) continue;
    json::Value::Object entry{{"user", key.user}, {"version", key.version}, {"publicKey", key.public_key}};
    // The three optional members are written only when set; a reader must take their absence as
    // "not given" rather than expect a null.
    if (key.signing_key) entry.emplace("signingKey", *key.signing_key);
    if (key.signed_by) entry.emplace("signedBy", *key.signed_by);
    if (key.sig) entry.emplace("sig", *key.sig);
    entry.emplace("generations", std::move(lacked));
    entries.emplace_back(std::move(entry));
  }
  return object_answer(200, {{"missing", std::move(entries)}});
}

}  // namespace

// Three path parts mean the room's envelopes themselves, and a fourth may only be "missing". A
// known path with another method gets wrong_method, an unknown path not_found.
HttpResponse route_envelopes(const RouteContext& context, const HttpRequest& request,
                             const std::vector<std::string_view>& parts, RoomEntry& room) {
  const std::string_view method = request.method;
  if (parts.size() == 3) {
    if (method == "GET") return own_envelopes(context, room);
    if (method == "POST") return post_envelopes(context, request, room);
    return wrong_method();
  }
  if (parts.size() == 4 && parts[3] == "missing") return method == "GET" ? missing(context, room) : wrong_method();
  return not_found();
}

// More lenient than post_envelopes: a commit without a list is passed over, and an unreadable
// envelope is skipped while the others are kept, since there is no answer here to refuse with. It
// takes no lock itself, unlike the ChatService methods below.
void keep_commit_envelopes(ServiceState& state, const std::string& room, const json::Value* body) {
  const json::Value* list = body ? body->find("envelopes") : nullptr;
  const json::Value::Array* items = list ? list->as_array() : nullptr;
  if (items == nullptr) return;
  std::vector<KeptEnvelope>& kept = state.envelopes[room];
  for (const json::Value& value : *items) {
    if (std::optional<KeptEnvelope> envelope = read_envelope(value)) keep(kept, std::move(*envelope));
  }
}

bool awaiting_add(const ServiceState& state, std::string_view room, std::string_view device) {
  return state.awaiting_adds.contains({std::string(room), std::string(device)});
}

// Gives everybody's envelopes in the room, where the route gives only the caller's own. The copy
// is made under the lock, so it can be read after later posts change the state.
std::vector<KeptEnvelope> ChatService::envelopes(std::string_view room) const {
  const std::lock_guard lock(mutex_);
  const auto found = state_->envelopes.find(room);
  return found == state_->envelopes.end() ? std::vector<KeptEnvelope>{} : found->second;
}

// No body goes back to the worked-out answer, and does nothing if none was set. An empty body
// still counts as an answer.
void ChatService::set_missing_answer(std::string_view room, std::optional<std::string> body) {
  const std::lock_guard lock(mutex_);
  if (body) {
    state_->missing_answers.insert_or_assign(std::string(room), std::move(*body));
  } else if (const auto found = state_->missing_answers.find(room); found != state_->missing_answers.end()) {
    state_->missing_answers.erase(found);
  }
}

// The pairs form a set, so announcing one twice is the same as once, and a single call with false
// takes it back.
void ChatService::set_awaiting_add(std::string_view room, std::string_view device, bool awaiting) {
  const std::lock_guard lock(mutex_);
  std::pair<std::string, std::string> entry{std::string(room), std::string(device)};
  if (awaiting) {
    state_->awaiting_adds.insert(std::move(entry));
  } else {
    state_->awaiting_adds.erase(entry);
  }
}

}  // namespace corvane::devservice
