// The account API: the keys a person publishes, their membership list, the member keys others
// look up, and each device's link to its person. The service stores what it is given; the
// devices check the signatures.
#include <algorithm>
#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include "account/account_status.h"
#include "account/link_ids.h"
#include "devservice/logic/account_wire.h"
#include "devservice/logic/service_state.h"
#include "json/read.h"
#include "json/write.h"

namespace corvane::devservice {
namespace {

// Answers 200 with the record's JSON, for any record that json::to_json can write.
template <class T>
HttpResponse answer_with(const T& record) {
  return {200, json::to_json(record)};
}

// Reports on the caller's account as seen from one device. A person with no account yet still gets
// 200, with the personal and membership parts left unset.
HttpResponse status(const RouteContext& context, const HttpRequest& request) {
  const std::optional<std::string> device = query_value(request.path, "device");
  if (!device) return refused(400, "device is required");
  account::AccountStatus out;
  out.stage = "final";
  out.person = context.user;
  if (const auto found = context.state.accounts.find(context.user); found != context.state.accounts.end()) {
    out.personal = found->second.personal;
    out.membership = found->second.membership;
  }
  const auto own = context.state.devices.find(*device);
  // All three must hold: the device is known, it belongs to the caller and it has a link. Naming
  // another person's device is no error here; it just reads as not linked.
  out.linked = own != context.state.devices.end() && own->second.user == context.user && own->second.link;
  out.recovery_delay.hours = 72;
  return answer_with(out);
}

// Replaces the caller's current personal key and remembers which versions came before it. The
// service keeps only whether a recovery-locked copy came along in the status; the copy itself goes
// to keep_recovery_copy.
HttpResponse put_personal(const RouteContext& context, const HttpRequest& request) {
  const auto body = json::read<wire::PutPersonal>(body_of(request));
  if (!body) return refused(400, body.error().message());
  // Reached only once the body has been read, as operator[] creates the account on a person's
  // first key.
  AccountEntry& account = context.state.accounts[context.user];
  account::PersonalStatus next{body->version, body->public_key, body->locked_by_recovery.has_value(), {}};
  if (account.personal) {
    next.old_versions = account.personal->old_versions;
    // Sending the current version again must not list it as an old one. Publishing 1 and then 2
    // leaves old versions [1]; sending 2 once more leaves [1] as well.
    if (account.personal->version != next.version) next.old_versions.push_back(account.personal->version);
  }
  account.personal = std::move(next);
  keep_recovery_copy(context.state, context.user, body->version, body->locked_by_recovery);
  // Noted only when the request brings a recovery-locked copy; a plain key change makes no such
  // event.
  if (body->locked_by_recovery) note_security_event(context.state, context.now, context.user, "recovery-key.set", {});
  return done();
}

// Writes one publication to three places that are read separately: the current membership for
// status, the key by version for member_key, and the list for memberships. They have to be updated
// together. All checks come before the first write, so a refused request changes nothing.
HttpResponse put_membership(const RouteContext& context, const HttpRequest& request) {
  const auto body = json::read<wire::PutMembership>(body_of(request));
  if (!body) return refused(400, body.error().message());
  // The body names its person and organisation as well, and both must match the caller and this
  // service.
  if (body->user != context.user) return refused(403, "not your membership");
  if (body->org != context.options.org) return refused(400, "another organisation");
  AccountEntry& account = context.state.accounts[context.user];
  account.membership = account::MembershipStatus{
      body->version, body->public_key,         body->signing_key,      body->signed_by,
      body->sig,     body->locked_to_personal, body->personal_version, body->org_recovery_version};
  // Assigning replaces a version sent twice, while keys of other versions stay available to those
  // who ask for them by number.
  account.member_keys.insert_or_assign(
      body->version, account::PublishedKey{context.user, body->version, body->public_key, body->signing_key,
                                           body->signed_by, body->sig});
  const account::MembershipRecord record{body->org, body->version, body->personal_version, body->locked_to_personal};
  auto& list = account.memberships;
  // The list holds one record per version. Publishing 1, 2 and then 2 again leaves two records,
  // the second with the latest values.
  const auto same = std::find_if(
      list.begin(), list.end(), [&](const account::MembershipRecord& entry) { return entry.version == body->version; });
  if (same == list.end()) {
    list.push_back(record);
  } else {
    *same = record;
  }
  return done();
}

HttpResponse memberships(const RouteContext& context) {
  json::Value::Array list;
  if (const auto found = context.state.accounts.find(context.user); found != context.state.accounts.end()) {
    for (const account::MembershipRecord& entry : found->second.memberships) {
      // A record is written to JSON text and parsed back to get a value that can be nested in the
      // answer's array.
      list.push_back(json::parse_json_value(json::to_json(entry)).value());
    }
  }
  json::Value::Object out;
  out.emplace("memberships", std::move(list));
  return {200, json::json_text(out)};
}

// Records that a membership key is now locked to another personal key version. The membership key
// and its signatures stay as they are; only the lock and the personal version change.
HttpResponse relock(const RouteContext& context, const HttpRequest& request) {
  const auto body = json::read<wire::Relock>(body_of(request));
  if (!body) return refused(400, body.error().message());
  AccountEntry& account = context.state.accounts[context.user];
  bool found = false;
  for (account::MembershipRecord& entry : account.memberships) {
    // Both the organisation and the version must match; when no record does, the answer is not
    // found.
    if (entry.org != body->org || entry.version != body->version) continue;
    entry.personal_version = body->personal_version;
    entry.locked_to_personal = body->locked_to_personal;
    found = true;
  }
  if (!found) return not_found();
  // The current membership has its own copy of these two fields, so it must follow when it is the
  // version relocked. Relocking version 2 while version 3 is current changes only the list.
  if (account.membership && account.membership->version == body->version) {
    account.membership->personal_version = body->personal_version;
    account.membership->locked_to_personal = body->locked_to_personal;
  }
  return done();
}

// GET "/account/member-key?user={}&version={}": the key of that version, or the current one.
HttpResponse member_key(const RouteContext& context, const HttpRequest& request) {
  // The user comes from the query, not from the caller, because people look up each other's keys.
  const std::optional<std::string> user = query_value(request.path, "user");
  if (!user) return refused(400, "user is required");
  const auto account = context.state.accounts.find(*user);
  if (account == context.state.accounts.end() || account->second.member_keys.empty()) return not_found();
  const auto& keys = account->second.member_keys;
  const std::optional<std::string> version_text = query_value(request.path, "version");
  // Without a version the answer is the last entry in the map's key order.
  if (!version_text) return answer_with(keys.rbegin()->second);
  std::uint64_t version = 0;
  const char* end = version_text->data() + version_text->size();
  const auto [stop, fault] = std::from_chars(version_text->data(), end, version);
  // The whole text must be a number. "12x" stops at the x, "-1" and empty text don't parse as
  // unsigned, and a number too large for 64 bits sets the fault; each of them is refused.
  if (fault != std::errc() || stop != end) return refused(400, "version must be a number");
  const auto found = keys.find(version);
  return found == keys.end() ? not_found() : answer_with(found->second);
}

}  // namespace

// Recovery paths are tried first, and an empty result from there means that the path was not one
// of them. parts[0] is the prefix that led here, so a single part asks for the status. A known
// path with the wrong method is told so, and anything else is not found.
HttpResponse route_account(const RouteContext& context, const HttpRequest& request,
                           const std::vector<std::string_view>& parts) {
  const std::string_view method = request.method;
  if (auto recovery = route_account_recovery(context, request, parts)) return std::move(*recovery);
  if (parts.size() == 1) return method == "GET" ? status(context, request) : wrong_method();
  if (parts.size() == 2 && parts[1] == "personal")
    return method == "PUT" ? put_personal(context, request) : wrong_method();
  if (parts.size() == 2 && parts[1] == "membership") {
    return method == "PUT" ? put_membership(context, request) : wrong_method();
  }
  if (parts.size() == 2 && parts[1] == "memberships") return method == "GET" ? memberships(context) : wrong_method();
  if (parts.size() == 2 && parts[1] == "member-key")
    return method == "GET" ? member_key(context, request) : wrong_method();
  if (parts.size() == 3 && parts[1] == "membership" && parts[2] == "relock") {
    return method == "POST" ? relock(context, request) : wrong_method();
  }
  return not_found();
}

// Reads a device's link, or stores the one it posts. Reading has no owner check, so others can see
// how a device is tied to its person; storing is for the device's own person. An action other than
// "link" is handled as a posting, so the caller must pass only those two.
HttpResponse device_link(const RouteContext& context, const HttpRequest& request, StoredDeviceEntry& device,
                         std::string_view action) {
  if (action == "link") {
    if (request.method != "GET") return wrong_method();
    if (!device.link) return not_found();
    return answer_with(*device.link);
  }
  if (request.method != "POST") return wrong_method();
  if (device.user != context.user) return refused(403, "not your device");
  const auto body = json::read<wire::PostLinks>(body_of(request));
  if (!body) return refused(400, body.error().message());
  // The body names the device too, and it must be the one in the path.
  if (body->device != device.id) return refused(400, "the link names another device");
  for (const wire::PostedLink& link : body->links) {
    // Links for other organisations are skipped without an error. If several name this one, the
    // last is kept. The person is taken from the stored device, not from the body.
    if (link.org == context.options.org) device.link = account::Link{device.user, link.version, link.sig};
  }
  // A device linked another way (its recovery key) asks no one to approve it any more.
  if (device.link) end_pending_links(context.state, device.user, device.id);
  return done();
}

}  // namespace corvane::devservice
