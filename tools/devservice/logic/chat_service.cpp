/*
 * Answers HTTP requests against one in-memory state, and lets tests sign users in, read that state
 * and queue faults. A request is logged, checked for a status fault, then routed, all under one
 * mutex; callbacks the routing leaves behind run once the mutex is free. The path with delivery,
 * serve(), runs the same steps first and only then decides whether the answer is sent, dropped or
 * held. The free functions near the top are shared helpers for building answers and checking roles
 * or device ownership; they take no lock themselves.
 */
#include "devservice/logic/chat_service.h"

#include <algorithm>
#include <utility>

#include "account/link_ids.h"
#include "crypto/ed25519.h"
#include "crypto/random.h"
#include "devservice/logic/hook_address.h"
#include "devservice/logic/service_state.h"
#include "devservice/logic/wire.h"
#include "json/read.h"
#include "json/write.h"
#include "keys/base64.h"

namespace corvane::devservice {

ServiceState::ServiceState(Authority ca) : ServiceState(std::move(ca), crypto::ed25519_new_seed()) {}

// Members initialise in declaration order, so sender_seed must come before sender_public_key in
// the struct: the key is computed from the member, the parameter having been moved from.
ServiceState::ServiceState(Authority ca, crypto::SecretBytes sender)
    : authority(std::move(ca)),
      sender_seed(std::move(sender)),
      sender_public_key(crypto::ed25519_public_key(sender_seed.view()).value()),
      hook_key(crypto::random_bytes(kHookKeySize)) {}

// Takes the earliest queued fault of this kind for the path and removes it, so each one acts once:
// two status faults queued for "/org" answer two requests, in the order they were queued. The path
// must match exactly, so callers strip the query first.
std::optional<PathFault> ServiceState::take_fault(PathFault::Kind kind, std::string_view path) {
  const auto found = std::find_if(path_faults.begin(), path_faults.end(),
                                  [&](const PathFault& fault) { return fault.kind == kind && fault.path == path; });
  if (found == path_faults.end()) return std::nullopt;
  // Moved out before the erase, which invalidates the iterator.
  PathFault fault = std::move(*found);
  path_faults.erase(found);
  return fault;
}

// Without a "?", find gives npos and the whole path is kept; "/account?device=d1" becomes
// "/account". The result points into the argument's text, which must outlive it.
std::string_view path_only(std::string_view path) { return path.substr(0, path.find('?')); }

HttpResponse refused(std::uint16_t status, std::string_view reason) {
  return {status, json::to_json(wire::Failure{std::string(reason)})};
}

HttpResponse refused_saying(std::uint16_t status, std::string_view sentence) {
  return object_answer(status, {{"error", std::string(sentence)}, {"message", std::string(sentence)}});
}

// A room with no recorded type counts as a "group".
std::string room_type(const ServiceState& state, const RoomEntry& room) {
  const auto type = state.room_types.find(room.id);
  return type == state.room_types.end() ? std::string("group") : type->second;
}

// Roles only count in rooms with a recorded type. In other rooms everyone gets "owner", whether a
// member or not, so manages() is true for them too.
std::string authority_of(const ServiceState& state, const RoomEntry& room, std::string_view user) {
  return state.room_types.contains(room.id) ? room.role_of(user) : "owner";
}

bool manages(const ServiceState& state, const RoomEntry& room, std::string_view user) {
  const std::string role = authority_of(state, room, user);
  return role == "owner" || role == "moderator";
}

HttpResponse done() { return {200, "{}"}; }

HttpResponse object_answer(std::uint16_t status, json::Value::Object object) {
  return {status, json::json_text(json::Value(std::move(object)))};
}

// An absent body and an empty one look the same here. The view is valid only while the request
// lives.
std::string_view body_of(const HttpRequest& request) {
  return request.body ? std::string_view(*request.body) : std::string_view();
}

// An unknown device and another person's device both give false, so a caller cannot tell them
// apart.
bool is_callers_device(const RouteContext& context, std::string_view device) {
  const auto found = context.state.devices.find(device);
  return found != context.state.devices.end() && found->second.user == context.user;
}

ChatService::ChatService(Clock clock, ServiceOptions options)
    : ChatService(std::move(clock), std::move(options), Authority()) {}

ChatService::ChatService(Clock clock, ServiceOptions options, Authority authority)
    : ChatService(std::move(clock), std::move(options), std::move(authority), crypto::ed25519_new_seed()) {}

ChatService::ChatService(Clock clock, ServiceOptions options, Authority authority, crypto::SecretBytes sender_seed)
    : clock_(std::move(clock)),
      options_(std::move(options)),
      state_(std::make_unique<ServiceState>(std::move(authority), std::move(sender_seed))) {
  // Read from options_, since the parameter is already moved from. The state's copy is the one
  // set_certificate_lifetime() changes later; options_ keeps the starting value.
  state_->certificate_lifetime_ms = options_.certificate_lifetime_ms;
}

// Defined here because the header only forward-declares ServiceState, and unique_ptr needs the
// complete type to delete it.
ChatService::~ChatService() = default;

std::string ChatService::room_settings_document(std::string_view room) const {
  const std::lock_guard lock(mutex_);
  const auto& all = state_->app_admin.room_settings;
  const auto found = all.find(std::string(room));
  // A room with nothing saved reads as {"aiContext": ""}.
  return json::json_text(json::Value(found != all.end() ? found->second : json::Value::Object{{"aiContext", std::string()}}));
}

void ChatService::restore_room_settings(std::string_view room, std::string_view document) {
  const auto parsed = json::parse_json_value(document);
  // Text that is not a JSON object is ignored and the stored settings stay as they were.
  if (!parsed || parsed->as_object() == nullptr) return;
  const std::lock_guard lock(mutex_);
  state_->app_admin.room_settings.insert_or_assign(std::string(room), *parsed->as_object());
}

groupbase::CertificateAuthority ChatService::authority() const {
  const std::lock_guard lock(mutex_);
  return state_->authority_view(options_);
}

crypto::Bytes ChatService::sender_public_key() const {
  const std::lock_guard lock(mutex_);
  return state_->sender_public_key;
}

std::optional<std::string> ChatService::sign_in(std::string_view user) {
  if (!account::is_path_id(user)) return std::nullopt;
  // 24 random bytes become 32 base64url characters. The token is the map's key, so a new sign-in
  // leaves the user's earlier tokens working.
  std::string token = keys::to_b64url(crypto::random_bytes(24).view());
  const std::lock_guard lock(mutex_);
  state_->tokens.insert_or_assign(token, std::string(user));
  return token;
}

namespace {

// The user of the request's bearer token; empty without a known one.
std::string signed_in_user(const ServiceState& state, const Headers& headers) {
  const auto token = bearer_token(headers);
  if (!token) return {};
  const auto found = state.tokens.find(*token);
  return found == state.tokens.end() ? std::string() : found->second;
}

}  // namespace

HttpResponse ChatService::handle(std::string_view method, std::string_view path, const Headers& headers,
                                 std::optional<std::string_view> body) {
  HttpRequest request{std::string(method), std::string(path), headers,
                      body ? std::optional<std::string>(*body) : std::nullopt};
  // The clock is the caller's function, so it is read before the lock is taken: the mutex is not
  // recursive, and a clock that called back in would deadlock.
  const std::int64_t now = clock_();
  HttpResponse response;
  Deferred deferred;
  {
    const std::lock_guard lock(mutex_);
    ServiceState& state = *state_;
    std::string user = signed_in_user(state, request.headers);
    // Logged before faults and routing, so requests that are refused or made to fail are counted
    // as well.
    state.seen.push_back({user, request.method, request.path, request.body});
    // A status fault ends the request here: nothing is routed, so the state stays unchanged apart
    // from the log and the used-up fault.
    if (auto fault = state.take_fault(PathFault::Kind::Status, path_only(request.path))) {
      return std::move(fault->response);
    }
    response = route_request(state, options_, now, user, request);
    // Emptying the list under the lock gives each deferred call to exactly one request. The calls
    // run below, after the lock is released, since they may enter the service again.
    deferred = std::exchange(state.after_request, {});
  }
  for (auto& call : deferred) call();
  return response;
}

void ChatService::serve(HttpRequest request, Respond respond) {
  // Carried out in full before delivery is decided, so a cut or held request has still changed the
  // state. handle() locks for itself, so the lock must not be held here.
  HttpResponse response = handle(request.method, request.path, request.headers,
                                 request.body ? std::optional<std::string_view>(*request.body) : std::nullopt);
  {
    const std::lock_guard lock(mutex_);
    const std::string_view path = path_only(request.path);
    // Cut is tried before hold and only one is used per request: with both queued for a path, the
    // first request is dropped and the next one held.
    if (state_->take_fault(PathFault::Kind::Cut, path)) {
      respond = nullptr;
    } else if (state_->take_fault(PathFault::Kind::Hold, path)) {
      state_->held.emplace_back(HeldHttp{std::move(response), std::move(respond)});
      return;
    }
  }
  if (respond) respond(std::move(response));
}

std::optional<std::int64_t> ChatService::avatar_version(std::string_view user) const {
  const std::lock_guard lock(mutex_);
  const auto found = state_->account_features.by_user.find(user);
  // The version is reported only while a photo is present, even if the account has an entry.
  if (found == state_->account_features.by_user.end() || !found->second.avatar) return std::nullopt;
  return found->second.avatar_version;
}

bool ChatService::has_member_key(std::string_view user) const {
  const std::lock_guard lock(mutex_);
  const auto found = state_->accounts.find(user);
  return found != state_->accounts.end() && found->second.membership.has_value();
}

std::optional<DeviceView> ChatService::device(std::string_view id) const {
  const std::lock_guard lock(mutex_);
  const auto found = state_->devices.find(id);
  if (found == state_->devices.end()) return std::nullopt;
  const StoredDeviceEntry& entry = found->second;
  return DeviceView{entry.id,  entry.user, entry.signature_key, entry.certificate, entry.key_packages.size(),
                    entry.push};
}

std::vector<std::string> ChatService::devices_of(std::string_view user) const {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  for (const auto& [id, entry] : state_->devices) {
    // Devices are keyed by id, not by user, so this scans all of them.
    if (entry.user == user) ids.push_back(id);
  }
  return ids;
}

std::vector<crypto::Bytes> ChatService::key_packages(std::string_view device) const {
  const std::lock_guard lock(mutex_);
  const auto found = state_->devices.find(device);
  if (found == state_->devices.end()) return {};
  // Copies the stock and claims nothing, unlike take_key_package().
  return {found->second.key_packages.begin(), found->second.key_packages.end()};
}

std::optional<crypto::Bytes> ChatService::take_key_package(std::string_view device) {
  const std::lock_guard lock(mutex_);
  const auto found = state_->devices.find(device);
  if (found == state_->devices.end() || found->second.key_packages.empty()) return std::nullopt;
  // Moved out before pop_front destroys the element. Taking from the front hands out the oldest
  // package first.
  crypto::Bytes taken = std::move(found->second.key_packages.front());
  found->second.key_packages.pop_front();
  return taken;
}

std::vector<SeenRequest> ChatService::requests() const {
  const std::lock_guard lock(mutex_);
  return state_->seen;
}

std::size_t ChatService::count(std::string_view method, std::string_view path) const {
  const std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(state_->seen.begin(), state_->seen.end(), [&](const SeenRequest& seen) {
    // Compares the path with its query string, unlike the faults: a count for "/account" leaves
    // out "/account?device=d1".
    return seen.method == method && seen.path == path;
  }));
}

void ChatService::fail_next(std::string path, std::uint16_t status, std::string body) {
  const std::lock_guard lock(mutex_);
  // The path must be given without a query, because it is compared with the request's path after
  // the query is cut off.
  state_->path_faults.push_back({PathFault::Kind::Status, std::move(path), {status, std::move(body)}});
}

void ChatService::cut_next(std::string path) {
  const std::lock_guard lock(mutex_);
  // The response stays empty because serve() never reads it for this kind. handle() called
  // directly leaves the fault queued.
  state_->path_faults.push_back({PathFault::Kind::Cut, std::move(path), {}});
}

void ChatService::hold_next(std::string path) {
  const std::lock_guard lock(mutex_);
  state_->path_faults.push_back({PathFault::Kind::Hold, std::move(path), {}});
}

void ChatService::set_certificate_lifetime(std::int64_t ms) {
  const std::lock_guard lock(mutex_);
  state_->certificate_lifetime_ms = ms;
}

void ChatService::set_certificate_expiry(std::optional<std::string> expires_at) {
  const std::lock_guard lock(mutex_);
  state_->certificate_expiry = std::move(expires_at);
}

void ChatService::name_next_device(std::string id) {
  const std::lock_guard lock(mutex_);
  state_->next_device_id = std::move(id);
}

void ChatService::edit_next_certificate(std::function<void(groupbase::SignedCertificate&)> edit) {
  const std::lock_guard lock(mutex_);
  // There is one slot, so a second call before a certificate is issued replaces the first edit.
  state_->edit_certificate = std::move(edit);
}

}  // namespace corvane::devservice
