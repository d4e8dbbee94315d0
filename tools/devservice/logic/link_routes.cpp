// Link sessions: a new device of a person asks to be linked, one of the person's other devices
// claims the request with a challenge, the new device reveals its link key, and the claiming
// device approves (sending the personal key sealed to that key) or denies. The service only keeps
// and passes on what the devices send; they check each other.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/link_records.h"
#include "devservice/logic/service_state.h"
#include "devservice/logic/utc_text.h"
#include "json/read.h"
#include "json/write.h"

namespace corvane::devservice {
namespace {

struct StartBody {
  std::string device;
  std::string commitment;
  static constexpr auto json_record() {
    return json::record("Start", json::field("device", &StartBody::device),
                        json::field("commitment", &StartBody::commitment));
  }
};

struct ChallengeBody {
  std::string challenge;
  static constexpr auto json_record() {
    return json::record("Challenge", json::field("challenge", &ChallengeBody::challenge));
  }
};

struct RevealBody {
  std::string public_key;
  std::string nonce;
  static constexpr auto json_record() {
    return json::record("Reveal", json::field("publicKey", &RevealBody::public_key),
                        json::field("nonce", &RevealBody::nonce));
  }
};

struct ApproveBody {
  std::string sealed;
  std::uint64_t personal_version = 0;
  std::string method;
  std::optional<std::string> pins;
  static constexpr auto json_record() {
    using A = ApproveBody;
    return json::record("Approve", json::field("sealed", &A::sealed),
                        json::field("personalVersion", &A::personal_version), json::field("method", &A::method),
                        json::field("pins", &A::pins));
  }
};

// Checks the body and the device first, so a refused request leaves the device's earlier session
// pending. The old sessions must end before the new entry is inserted: end_pending_links matches
// on person, device and "pending", and would otherwise cancel the new one too.
HttpResponse start(const RouteContext& context, const HttpRequest& request) {
  const auto body = json::read<StartBody>(body_of(request));
  if (!body) return refused(400, body.error().message());
  if (!is_callers_device(context, body->device)) return refused(403, "not your device");
  ServiceState& state = context.state;
  // The device's earlier request can no longer be completed: the new one takes its place.
  end_pending_links(state, context.user, body->device);
  char id[40];
  // Pads the counter to at least four digits: 7 gives link-session-0007 and 12345 gives
  // link-session-12345. The prefix is 13 characters and a 64-bit number at most 20, so with the
  // closing zero 34 of the 40 bytes can be used.
  std::snprintf(id, sizeof id, "link-session-%04llu", static_cast<unsigned long long>(state.next_link_session++));
  LinkSessionEntry entry;
  entry.user = context.user;
  entry.shown.session = id;
  entry.shown.device = body->device;
  entry.shown.created_at = utc_text(context.now);
  entry.shown.commitment = body->commitment;
  entry.shown.status = "pending";
  entry.shown.browser = "Corvane Chat";
  entry.shown.os = "Linux";
  state.link_session_entries.insert_or_assign(id, std::move(entry));
  // The person's other devices are asked; the new device is the one asking.
  const std::string asked = json::json_text(json::Value::Object{{"session", std::string(id)}, {"type", "link-request"}});
  send_to_user(state, context.user, asked, state.after_request, body->device);
  return {200, json::to_json(account::StartedSession{id})};
}

// Can be asked at any stage, also after the session has ended. In act only an approval fills in
// sealed and pins, so until then the answer carries just the progress: the status, the challenge
// once a device has claimed, and whether the key has been revealed.
HttpResponse result(const LinkSessionEntry& entry) {
  account::LinkResult out;
  out.status = entry.shown.status;
  out.sealed = entry.sealed;
  out.pins = entry.pins;
  out.challenge = entry.shown.challenge;
  out.revealed = entry.revealed;
  return {200, json::to_json(out)};
}

// Moves one session a step forward. While it is pending the steps must come in order: challenge,
// reveal, approve; deny may come at any point before the end. A step out of order changes nothing.
// Notices and security events are left to route_link_sessions, which compares the session before
// and after this call.
HttpResponse act(const HttpRequest& request, LinkSessionEntry& entry, std::string_view action) {
  account::LinkSession& shown = entry.shown;
  const bool pending = shown.status == "pending";
  if (action == "challenge") {
    const auto body = json::read<ChallengeBody>(body_of(request));
    if (!body) return refused(400, body.error().message());
    // The first claim wins. If two devices send a challenge, the first is answered true and the
    // second false, both with status 200, and the stored challenge stays the first one. A claim on
    // an ended session is also answered false.
    const bool take = pending && !shown.challenge;
    if (take) shown.challenge = body->challenge;
    return {200, json::to_json(account::ChallengeAccepted{take})};
  }
  if (action == "reveal") {
    const auto body = json::read<RevealBody>(body_of(request));
    if (!body) return refused(400, body.error().message());
    // The new device must not show its key and nonce before a challenge is fixed; its commitment
    // has been on record since the start, so each side is bound before it sees what the other
    // holds.
    if (!pending || !shown.challenge) return refused(409, "nobody has claimed the link yet");
    shown.public_key = body->public_key;
    shown.nonce = body->nonce;
    entry.revealed = true;
    return done();
  }
  if (action == "approve") {
    const auto body = json::read<ApproveBody>(body_of(request));
    if (!body) return refused(400, body.error().message());
    // The personal key is sealed to the revealed link key, so there is nothing to approve before
    // the reveal. A second approval finds the status no longer pending and gets 409, which keeps
    // the first sealed key in place.
    if (!pending || !entry.revealed) return refused(409, "the link is not waiting for approval");
    shown.status = "approved";
    entry.sealed = body->sealed;
    entry.pins = body->pins;
    return done();
  }
  if (action == "deny") {
    // Needs neither a challenge nor a reveal, so a person can turn down a request that no device
    // has claimed.
    if (!pending) return refused(409, "the link is not waiting for an answer");
    shown.status = "denied";
    return done();
  }
  return not_found();
}

// Joins two sources: the requests stored for the person in link_requests, then the sessions still
// pending. Sessions that were approved, denied or cancelled drop out through their status,
// although their entries stay in the map.
HttpResponse listing(const RouteContext& context) {
  json::Value::Array requests;
  if (const auto found = context.state.link_requests.find(context.user); found != context.state.link_requests.end()) {
    requests.assign(found->second.begin(), found->second.end());
  }
  for (const auto& [id, entry] : context.state.link_session_entries) {
    if (entry.user != context.user || entry.shown.status != "pending") continue;
    requests.emplace_back(json::Value::Object{{"session", id}, {"type", "link-request"}});
  }
  json::Value::Object out;
  out.emplace("requests", std::move(requests));
  return {200, json::json_text(json::Value(std::move(out)))};
}

}  // namespace

// Marks the sessions as cancelled instead of erasing them, so the loop's iterators stay valid and
// a device that still asks for the result of its old session reads "cancelled" rather than 404.
// The frame goes to the person's devices with none left out, unlike the one in start.
void end_pending_links(ServiceState& state, std::string_view user, std::string_view device) {
  for (auto& [id, entry] : state.link_session_entries) {
    if (entry.user != user || entry.shown.device != device || entry.shown.status != "pending") continue;
    entry.shown.status = "cancelled";
    const std::string ended =
        json::json_text(json::Value::Object{{"session", id}, {"status", entry.shown.status}, {"type", "link-result"}});
    send_to_user(state, user, ended, state.after_request);
  }
}

HttpResponse route_link_sessions(const RouteContext& context, const HttpRequest& request,
                                 const std::vector<std::string_view>& parts) {
  const std::string_view method = request.method;
  if (parts.size() == 1) {
    if (method == "GET") return listing(context);
    return method == "POST" ? start(context, request) : wrong_method();
  }
  if (parts.size() > 3) return not_found();
  const auto found = context.state.link_session_entries.find(parts[1]);
  // Another person's session is answered exactly like an unknown one, so a caller cannot learn
  // which ids exist.
  if (found == context.state.link_session_entries.end() || found->second.user != context.user) return not_found();
  LinkSessionEntry& entry = found->second;
  if (parts.size() == 2) return method == "GET" ? HttpResponse{200, json::to_json(entry.shown)} : wrong_method();
  if (parts[2] == "result") return method == "GET" ? result(entry) : wrong_method();
  // "result" is the one third part read with GET and is handled above. Other names are only
  // checked in act, so an unknown action gives 404 for a POST but a wrong-method answer for
  // anything else.
  if (method != "POST") return wrong_method();
  // A copy, not a reference: act changes the entry in place, and a reference would show the new
  // values on both sides of the comparisons below.
  const account::LinkSession before = entry.shown;
  const bool revealed = entry.revealed;
  HttpResponse answer = act(request, entry, parts[2]);
  // Looks at the change of status and not at the action's name, so an approval or denial that was
  // refused leaves no security event.
  if (before.status == "pending" && entry.shown.status == "approved") {
    note_security_event(context.state, context.now, context.user, "device.linked", entry.shown.device);
  } else if (before.status == "pending" && entry.shown.status == "denied") {
    note_security_event(context.state, context.now, context.user, "device.link-denied", entry.shown.device);
  }
  // A lost claim or a refused step changes none of these three, so nothing is sent for it.
  if (entry.shown.status != before.status || entry.shown.challenge != before.challenge || entry.revealed != revealed) {
    // Every device of the person hears of the change: the new one and those that show the request.
    const std::string changed = json::json_text(
        json::Value::Object{{"session", found->first}, {"status", entry.shown.status}, {"type", "link-result"}});
    send_to_user(context.state, context.user, changed, context.state.after_request);
  }
  return answer;
}

}  // namespace corvane::devservice
