// Getting back into an account: the recovery copy a new device opens with the person's recovery
// key, the lockdown that shuts out every other device of the person, retiring the copy of an old
// personal key, and cancelling an administrator's recovery request that is still waiting.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/link_ids.h"
#include "account/records_account.h"
#include "devservice/logic/chat_service.h"
#include "devservice/logic/service_state.h"
#include "devservice/logic/utc_text.h"
#include "json/read.h"
#include "json/record.h"
#include "json/write.h"

namespace corvane::devservice {
namespace {

struct LockdownBody {
  std::optional<std::string> device;  // the device that got in; null when the person cannot tell
  std::string keep;
  std::optional<json::Value> proof;
  static constexpr auto json_record() {
    return json::record("Lockdown", json::field("device", &LockdownBody::device),
                        json::field("keep", &LockdownBody::keep), json::field("proof", &LockdownBody::proof));
  }
};

struct RetireBody {
  std::uint64_t version = 0;
  static constexpr auto json_record() { return json::record("Retire", json::field("version", &RetireBody::version)); }
};

// Anything refused, a missing copy included, returns before the alert and the event, so both stand
// for a copy that was really handed out. Each further fetch warns again. The locked copy is passed
// on as stored; opening it is left to the device.
HttpResponse recovery_copy(const RouteContext& context, const HttpRequest& request) {
  const std::optional<std::string> device = query_value(request.path, "device");
  if (!device) return refused(400, "device is required");
  if (!is_callers_device(context, *device)) return refused(403, "not your device");
  const auto found = context.state.recovery_copies.find(context.user);
  if (found == context.state.recovery_copies.end()) return refused(404, "no recovery copy");
  // The copy is fetched to be opened with the recovery key: the person's other devices are warned.
  const std::string alert = json::json_text(json::Value::Object{
      {"at", utc_text(context.now)}, {"device", *device}, {"kind", "recovery-key-used"}, {"type", "security-alert"}});
  send_to_user(context.state, context.user, alert, context.state.after_request, *device);
  note_security_event(context.state, context.now, context.user, "recovery-key.used", *device);
  return {200, json::to_json(account::RecoveryCopy{found->second.version, found->second.locked, context.user})};
}

// Every other device of the person is removed and its connections closed; the kept one stays.
HttpResponse lockdown(const RouteContext& context, const HttpRequest& request) {
  // All checks come before the first removal, so a refused lockdown leaves every device and
  // connection as it was.
  const auto body = json::read<LockdownBody>(body_of(request));
  if (!body) return refused(400, body.error().message());
  if (!is_callers_device(context, body->keep)) return refused(403, "keep must be one of your devices");
  if (!body->proof || !body->proof->as_object()) return refused(400, "proof is required");
  const std::string* signer = body->proof->find_text("device");
  if (signer == nullptr || *signer != body->keep) return refused(400, "the proof names another device");
  ServiceState& state = context.state;
  // With devices a, b and c and keep b, a and c go. The loop steps forward itself only past
  // entries that stay, because erase already returns the next one.
  for (auto entry = state.devices.begin(); entry != state.devices.end();) {
    if (entry->second.user != context.user || entry->first == body->keep) {
      ++entry;
      continue;
    }
    // Must run before the erase, which destroys the device id compared here. The connections are
    // only marked as closed; their entries stay in the map.
    for (auto& [id, connection] : state.connections) {
      if (connection.device == entry->first) connection.open = false;
    }
    entry = state.devices.erase(entry);
  }
  note_security_event(state, context.now, context.user, "lockdown", body->keep);
  return done();
}

// Removes the copy only if it still belongs to the version named. If version 3 is stored and the
// request names 2, the newer copy stays. The answer is the same whether or not something was
// removed, so a client can repeat the call without harm.
HttpResponse retire_recovery(const RouteContext& context, const HttpRequest& request) {
  const auto body = json::read<RetireBody>(body_of(request));
  if (!body) return refused(400, body.error().message());
  ServiceState& state = context.state;
  const auto copy = state.recovery_copies.find(context.user);
  if (copy != state.recovery_copies.end() && copy->second.version == body->version) {
    state.recovery_copies.erase(copy);
    AccountEntry& account = state.accounts[context.user];
    // The account's personal key may have another version than the retired copy; its flag then
    // says nothing about this copy and is left alone.
    if (account.personal && account.personal->version == body->version) account.personal->has_recovery_copy = false;
    note_security_event(state, context.now, context.user, "recovery-key.retired", {});
  }
  return done();
}

}  // namespace

// Keeps at most one copy for a person. A call without a locked copy removes the stored one, so a
// copy of an earlier key does not outlive the change to a key that has none.
void keep_recovery_copy(ServiceState& state, const std::string& user, std::uint64_t version,
                        const std::optional<std::string>& locked) {
  if (locked) {
    state.recovery_copies.insert_or_assign(user, RecoveryCopyEntry{version, *locked});
  } else {
    state.recovery_copies.erase(user);
  }
}

// No value means that the path is none of these three, which leaves the caller free to try other
// routes. A known path with the wrong method is answered here and does not fall through.
std::optional<HttpResponse> route_account_recovery(const RouteContext& context, const HttpRequest& request,
                                                   const std::vector<std::string_view>& parts) {
  if (parts.size() != 2) return std::nullopt;
  const std::string_view method = request.method;
  if (parts[1] == "recovery-copy") return method == "GET" ? recovery_copy(context, request) : wrong_method();
  if (parts[1] == "lockdown") return method == "POST" ? lockdown(context, request) : wrong_method();
  if (parts[1] == "retire-recovery") return method == "POST" ? retire_recovery(context, request) : wrong_method();
  return std::nullopt;
}

HttpResponse route_recovery_requests(const RouteContext& context, const HttpRequest& request,
                                     const std::vector<std::string_view>& parts) {
  if (parts.size() != 3 || parts[2] != "cancel") return not_found();
  if (request.method != "POST") return wrong_method();
  const auto found = context.state.recovery_requests.find(parts[1]);
  // A request of another person looks the same as one that does not exist.
  if (found == context.state.recovery_requests.end() || found->second.user != context.user) return not_found();
  // Only a waiting request can be cancelled, so a second cancel gets 409 and records no second
  // event.
  if (found->second.state != "waiting") return refused(409, "the recovery request is no longer waiting");
  found->second.state = "cancelled";
  note_security_event(context.state, context.now, context.user, "admin-recovery.cancelled", {});
  return done();
}

// The id later stands as a path segment in the cancel route, so one that cannot be a segment is
// refused before anything is sent or stored.
bool ChatService::add_recovery_request(std::string user, std::string id) {
  if (!account::is_path_id(id)) return false;
  const std::int64_t now = clock_();
  // Collects the calls that send_to_user puts off while the lock is held, to be run after it is
  // released.
  Deferred deferred;
  {
    const std::lock_guard lock(mutex_);
    const std::string alert = json::json_text(json::Value::Object{
        {"at", utc_text(now)}, {"kind", "admin-recovery-pending"}, {"request", id}, {"type", "security-alert"}});
    send_to_user(*state_, user, alert, deferred);
    note_security_event(*state_, now, user, "admin-recovery.requested", {});
    // Comes last because it moves the id and the user away, and the alert and the event above
    // still read them. An id used before is overwritten and is waiting again.
    state_->recovery_requests.insert_or_assign(std::move(id), RecoveryRequestEntry{std::move(user), "waiting"});
  }
  // Runs outside the lock: a call that came back into the service would otherwise wait for the
  // mutex this thread holds.
  for (auto& call : deferred) call();
  return true;
}

// Returns a copy of the state, which stays valid after the lock is released even if the request
// then changes.
std::optional<std::string> ChatService::recovery_request_state(std::string_view id) const {
  const std::lock_guard lock(mutex_);
  const auto found = state_->recovery_requests.find(id);
  if (found == state_->recovery_requests.end()) return std::nullopt;
  return found->second.state;
}

}  // namespace corvane::devservice
