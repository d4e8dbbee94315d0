/*
 * Answers the HTTP requests of a signed-in user. route_request splits the path and picks a handler
 * by its leading segments; device paths go on to device_request, which chooses by action and
 * method and decides which actions need the device's owner. Handlers share one context and change
 * the service state in place. Registration and renewal both get their certificates from
 * ServiceState::issue, so settings held there affect either one. The path segments are views into
 * the request, which has to outlive them.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/link_ids.h"
#include "crypto/ed25519.h"
#include "devservice/logic/proofs.h"
#include "devservice/logic/service_state.h"
#include "devservice/logic/utc_text.h"
#include "devservice/logic/wire.h"
#include "json/read.h"
#include "json/write.h"
#include "keys/base64.h"
#include "service/check_key_package.h"

namespace corvane::devservice {
namespace {

template <class T>
HttpResponse answer_with(std::uint16_t status, const T& record) {
  return {status, json::to_json(record)};
}

// Adds without wrapping, stopping at the limit that was crossed: the maximum plus 10 stays the
// maximum. A very long certificate lifetime therefore cannot wrap round to an expiry in the past.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum can overflow only when both numbers have the same sign, so the sign of b tells which
  // limit was passed.
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

using Context = RouteContext;

HttpResponse org(const Context& context) {
  return answer_with(200, wire::Org{context.options.org, keys::to_b64url(context.state.authority.public_key()),
                                    keys::to_b64url(context.state.sender_public_key)});
}

// The body and key are checked before the counter moves, so a refused request uses up no
// registration number.
HttpResponse register_device(const Context& context, std::string_view body) {
  const auto request = json::read<wire::Register>(body);
  if (!request) return refused(400, request.error().message());
  auto key = keys::from_b64url(request->signature_key);
  if (!key || key->size() != crypto::kEd25519PublicKeySize) {
    return refused(400, "signatureKey must be base64url of 32 bytes");
  }
  ServiceState& state = context.state;
  // The number is taken even when the id is set from outside, because list_devices sorts by it.
  const std::uint64_t registration = state.next_device++;
  std::string id = "device-" + std::to_string(registration);
  // A preset id serves one registration, as the exchange clears it. With the counter at 7 and a
  // preset name, the device gets that name and number 7, and the one after it is "device-8".
  if (state.next_device_id) id = *std::exchange(state.next_device_id, std::nullopt);
  // Has to come before the key is moved into the stored entry, since the certificate is signed
  // over it.
  groupbase::SignedCertificate certificate = state.issue(context.options, context.now, context.user, id, *key);
  state.removed_devices.erase(id);  // an id named again by a test
  state.devices.emplace(id, StoredDeviceEntry{id, context.user, std::move(*key), certificate, {}, std::nullopt,
                                              std::nullopt, certificate.cert.issued_at, registration});
  note_security_event(state, context.now, context.user, "device.registered", id);
  return answer_with(201, wire::Registered{std::move(id), std::move(certificate)});
}

HttpResponse device_record(const StoredDeviceEntry& device) {
  return answer_with(200, wire::DeviceRecord{device.id, device.user, device.key_packages.size()});
}

// The device proves it holds its registered key by signing the product, its id and a time. The key
// stays the same and only the certificate is replaced. device_request has already checked that the
// caller owns the device.
HttpResponse renew(const Context& context, StoredDeviceEntry& device, std::string_view body) {
  const auto request = json::read<wire::Renew>(body);
  if (!request) return refused(400, request.error().message());
  // The time is part of the signed text, so an old proof cannot be given a new time, and outside
  // the window it is refused.
  if (!proof_time_ok(request->ts, context.now, context.options.proof_window_ms)) {
    return refused(401, "proof time out of range");
  }
  const auto signature = keys::from_b64url(request->sig);
  if (!signature || !crypto::ed25519_verify(device.signature_key,
                                            renew_proof(context.options.product, device.id, request->ts), *signature)) {
    return refused(401, "bad proof");
  }
  device.certificate = context.state.issue(context.options, context.now, device.user, device.id, device.signature_key);
  return answer_with(200, wire::Renewed{device.certificate});
}

// Each package is judged alone, so a bad one does not stop the rest, and the answer is 200 even
// when all are refused. Of three packages with the second not base64url, up to two are accepted
// and the refusal carries index 1, its place in the request.
HttpResponse upload_key_packages(const Context& context, StoredDeviceEntry& device, std::string_view body) {
  if (const std::optional<std::uint16_t> refusal = context.state.hostile.refuse_stocking) {
    return refused(*refusal, "key packages are not taken now");
  }
  const auto request = json::read<wire::Upload>(body);
  if (!request) return refused(400, request.error().message());
  const service::ServiceRules rules{context.state.authority_view(context.options), context.state.sender_public_key,
                                    context.now, context.options.suite};
  wire::Uploaded outcome;
  for (std::size_t i = 0; i < request->key_packages.size(); ++i) {
    auto posted = keys::from_b64url(request->key_packages[i]);
    if (!posted) {
      outcome.refused.push_back({i, "not base64url"});
      continue;
    }
    // Checked against this device's id and key, and stored only once it passes.
    auto checked = service::check_key_package(*posted, device.id, device.signature_key, rules);
    if (!checked) {
      outcome.refused.push_back({i, std::move(checked.error().reason)});
      continue;
    }
    device.key_packages.push_back(std::move(*posted));
    ++outcome.accepted;
  }
  return answer_with(200, outcome);
}

// The device's push registration: PUT keeps the body as it is, DELETE forgets it. Another person's
// device is not found, so that a caller learns nothing of devices that are not theirs.
HttpResponse push_registration(const HttpRequest& request, StoredDeviceEntry& device, const std::string& user) {
  if (device.user != user) return not_found();
  if (request.method == "PUT") {
    const std::string_view body = request.body ? std::string_view(*request.body) : std::string_view();
    // Parsed only to see that it is JSON; the text is stored as it came. A PUT without a body is
    // tried as empty text.
    if (!json::parse_json_value(body)) return refused(400, "push registration is not JSON");
    device.push = std::string(body);
    return {204, ""};
  }
  if (request.method == "DELETE") {
    // Deleting when nothing is registered also answers 204.
    device.push.reset();
    return {204, ""};
  }
  return wrong_method();
}

// A removed device answers only what checks its past: its certificate and its link.
HttpResponse removed_device_request(const HttpRequest& request, const RemovedDeviceEntry& device,
                                    std::string_view action) {
  // The action is tested before the method, so an unknown action is not found whatever the method.
  if (action != "certificate" && action != "link") return not_found();
  if (request.method != "GET") return wrong_method();
  if (action == "certificate") return answer_with(200, device.certificate);
  if (!device.link) return not_found();
  return answer_with(200, *device.link);
}

// Registered devices are looked up before removed ones, so a name in use again answers as the live
// device. The order of the tests below decides who may do what: an action handled above the owner
// test is open to other users unless its handler checks for itself.
HttpResponse device_request(const Context& context, const HttpRequest& request, std::string_view id,
                            std::string_view action) {
  if (!account::is_path_id(id)) return not_found();
  const auto found = context.state.devices.find(id);
  if (found == context.state.devices.end()) {
    const auto removed = context.state.removed_devices.find(id);
    return removed == context.state.removed_devices.end() ? not_found()
                                                          : removed_device_request(request, removed->second, action);
  }
  StoredDeviceEntry& device = found->second;
  const std::string_view body = request.body ? std::string_view(*request.body) : std::string_view();

  // Any signed-in user may read a certificate, not just the device's owner.
  if (action == "certificate") {
    if (request.method != "GET") return wrong_method();
    return answer_with(200, device.certificate);
  }
  // Passed on before the owner test, with the context, so which callers are allowed is left to
  // device_link.
  if (action == "link" || action == "links") return device_link(context, request, device, action);
  if (action == "push") return push_registration(request, device, context.user);
  // Unknown actions are turned away first, so they give 404 to owner and stranger alike. From the
  // next line on, only the owner gets through.
  if (action != "" && action != "renew" && action != "key-packages") return not_found();
  if (device.user != context.user) return refused(403, "not your device");
  // An empty action comes from "/devices/x" and also from "/devices/x/", whose last segment is
  // empty.
  if (action.empty()) return request.method == "GET" ? device_record(device) : wrong_method();
  if (request.method != "POST") return wrong_method();
  return action == "renew" ? renew(context, device, body) : upload_key_packages(context, device, body);
}

}  // namespace

HttpResponse not_found() { return refused(404, "not found"); }
HttpResponse wrong_method() { return refused(405, "method not allowed"); }

// Splits at each slash and keeps empty parts: "/devices/a/" gives "devices", "a" and "", and "/"
// gives one empty part. A path without a leading slash gives none. The parts are not
// percent-decoded.
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> parts;
  path = path_only(path);
  if (path.empty() || path.front() != '/') return parts;
  path.remove_prefix(1);
  while (true) {
    const size_t slash = path.find('/');
    // At the last part slash is npos, and substr then takes all that remains.
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// Turns "%41" into "A", as 4 * 16 + 1 is 65. A cut-off or non-hex escape fails the whole text, and
// a plus sign stays a plus.
std::optional<std::string> percent_decoded(std::string_view text) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // The escape needs three characters counting the percent sign. "%4" at the end has two and
    // fails here, before the reads below could run past the text.
    if (text.size() - i < 3) return std::nullopt;
    const int high = digit(text[i + 1]);
    const int low = digit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

// The first pair with the name wins, so "?scope=org&scope=me" gives "org". Names are compared
// undecoded, and a name without "=" is skipped. An absent name and a badly escaped value both give
// nullopt.
std::optional<std::string> query_value(std::string_view path, std::string_view name) {
  const std::size_t mark = path.find('?');
  if (mark == std::string_view::npos) return std::nullopt;
  std::string_view query = path.substr(mark + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return percent_decoded(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// An empty user is refused before the path is looked at, so the handlers can count on a caller.
// The tests run in order and the first match answers.
HttpResponse route_request(ServiceState& state, const ServiceOptions& options, std::int64_t now,
                           const std::string& user, const HttpRequest& request) {
  if (user.empty()) return refused(401, "sign-in required");
  const Context context{state, options, now, user};
  const std::vector<std::string_view> parts = segments(path_only(request.path));
  if (parts.size() == 1 && parts[0] == "org") return request.method == "GET" ? org(context) : wrong_method();
  if (!parts.empty() && parts[0] == "account") return route_account(context, request, parts);
  if (!parts.empty() && parts[0] == "rooms") return route_rooms(context, request, parts);
  if (!parts.empty() && parts[0] == "uploads") return route_uploads(context, request, parts);
  if (!parts.empty() && parts[0] == "link-sessions") return route_link_sessions(context, request, parts);
  if (!parts.empty() && parts[0] == "recovery-requests") return route_recovery_requests(context, request, parts);
  if (parts.size() == 2 && parts[0] == "security" && parts[1] == "events") return security_events(context, request);
  // An empty answer means the path is not one of its own, and the search goes on below.
  if (auto answer = route_account_features(context, request, parts)) return std::move(*answer);
  if (!parts.empty() && (parts[0] == "assistants" || parts[0] == "ai-connections"))
    return route_assistants(context, request, parts);
  if (!parts.empty() && parts[0] == "push") return route_push_registrations(context, request, parts);
  if (parts.empty() || parts[0] != "devices") return not_found();
  // Removal is taken out here because device_request answers a DELETE without an action with 405.
  if (parts.size() == 2 && request.method == "DELETE") return remove_device(context, parts[1]);
  if (parts.size() == 1) {
    if (request.method == "GET") return list_devices(context);
    if (request.method != "POST") return wrong_method();
    return register_device(context, request.body ? std::string_view(*request.body) : std::string_view());
  }
  if (parts.size() > 3) return not_found();
  return device_request(context, request, parts[1], parts.size() == 3 ? parts[2] : std::string_view());
}

// Signs a certificate for the device's key, valid from now. A fixed expiry, when set, replaces the
// computed one and stays in force for later certificates, while an edit applies to one certificate
// only.
groupbase::SignedCertificate ServiceState::issue(const ServiceOptions& options, std::int64_t now,
                                                 const std::string& user, const std::string& device,
                                                 const crypto::Bytes& signature_key) {
  const std::string expires =
      certificate_expiry ? *certificate_expiry : utc_text(saturating_add(now, certificate_lifetime_ms));
  groupbase::SignedCertificate signed_certificate = authority.sign(groupbase::DeviceCertificate{
      1, options.product, options.org, user, device, "user", keys::to_b64url(signature_key), utc_text(now), expires});
  // The edit runs after signing, so unless it signs anew, the signature still covers the
  // certificate as it was before the edit.
  if (edit_certificate) {
    auto edit = std::move(edit_certificate);
    // Cleared before the call: a moved-from function may still test as set, and an edit that sets
    // a following one would lose it if the clearing came afterwards.
    edit_certificate = nullptr;
    edit(signed_certificate);
  }
  return signed_certificate;
}

}  // namespace corvane::devservice
