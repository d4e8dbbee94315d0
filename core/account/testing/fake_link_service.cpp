/*
 * Plays the chat service in memory for device linking, with several devices talking to one shared
 * state. A transport from transport_for tags each request with its device id and passes it to
 * answer, which logs it, serves the account and device paths, and hands existing link sessions to
 * session_request. A session starts pending, takes one challenge, then a reveal from the new
 * device, and ends approved or denied. One mutex guards this state, so requests are handled one at
 * a time.
 */
#include "account/testing/fake_link_service.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "async/testing/fake_transport.h"
#include "json/read.h"
#include "json/write.h"

namespace corvane::account::testing {
namespace {

using Answer = FakeLinkService::Answer;

Answer not_found() { return {404, R"({"error":"not found"})"}; }
// The text goes into the JSON unescaped, so callers must pass plain words without quotes or
// backslashes.
Answer bad_request(std::string_view what) { return {400, R"({"message":")" + std::string(what) + R"("})"}; }
Answer empty_object() { return {200, "{}"}; }

// The text under `key` of a JSON object body; none when the body or the key is not there.
std::optional<std::string> text_of(const std::optional<std::string>& body, std::string_view key) {
  if (!body) return std::nullopt;
  auto value = json::parse_json_value(*body);
  if (!value) return std::nullopt;
  const json::Value::Object* object = value->as_object();
  if (!object) return std::nullopt;
  const auto found = object->find(key);
  if (found == object->end() || !found->second.as_text()) return std::nullopt;
  return *found->second.as_text();
}

// Works like text_of for an unsigned number: a missing body, a body that is not an object, an
// absent key or a value of another type all give none.
std::optional<std::uint64_t> number_of(const std::optional<std::string>& body, std::string_view key) {
  if (!body) return std::nullopt;
  auto value = json::parse_json_value(*body);
  if (!value || !value->as_object()) return std::nullopt;
  const auto found = value->as_object()->find(key);
  if (found == value->as_object()->end() || !found->second.as_unsigned()) return std::nullopt;
  return *found->second.as_unsigned();
}

// Answered when the task first runs, as a host's request is sent; the service itself answers at once.
async::Task<Result<Response>> serve(std::shared_ptr<FakeLinkService> service, std::string device, std::string method,
                                    std::string path, std::optional<std::string> body) {
  // The coroutine takes its arguments by value, so its frame owns them and the shared pointer
  // keeps the service alive until the answer is built.
  const FakeLinkService::Answer answer = service->answer(device, method, path, body);
  Response response;
  response.status = answer.status;
  response.body.assign(answer.body.begin(), answer.body.end());
  co_return response;
}

// One device's connection to the shared service. All devices read the same clock, but sleeps
// belong to each transport, and advance_clock does not reach them.
class ServiceTransport final : public Transport {
 public:
  ServiceTransport(std::shared_ptr<FakeLinkService> service, std::string device)
      : service_(std::move(service)), device_(std::move(device)) {}

  async::Task<Result<Response>> fetch(std::string method, std::string path, std::optional<std::string> body) override {
    return serve(service_, device_, std::move(method), std::move(path), std::move(body));
  }
  async::Task<void> sleep(std::uint64_t ms) override { return sleeps_.sleep(ms); }
  std::int64_t now() override { return service_->now(); }

 private:
  std::shared_ptr<FakeLinkService> service_;
  std::string device_;
  async::testing::FakeTransport sleeps_;
};

}  // namespace

// shared_from_this requires that a shared_ptr already owns the service. The transport then shares
// that ownership.
std::shared_ptr<Transport> FakeLinkService::transport_for(std::string device) {
  return std::make_shared<ServiceTransport>(shared_from_this(), std::move(device));
}

void FakeLinkService::set_status(AccountStatus status) {
  const std::lock_guard lock(mutex_);
  status_ = std::move(status);
}

void FakeLinkService::mark_linked(std::string device) {
  const std::lock_guard lock(mutex_);
  linked_.insert(std::move(device));
}

bool FakeLinkService::linked(const std::string& device) const {
  const std::lock_guard lock(mutex_);
  return linked_.contains(device);
}

void FakeLinkService::withhold_sealed(bool withhold) {
  const std::lock_guard lock(mutex_);
  withhold_sealed_ = withhold;
}

void FakeLinkService::refuse_claims(bool refuse) {
  const std::lock_guard lock(mutex_);
  refuse_claims_ = refuse;
}

void FakeLinkService::advance_clock(std::int64_t ms) {
  const std::lock_guard lock(mutex_);
  now_ += ms;
}

std::int64_t FakeLinkService::now() const {
  const std::lock_guard lock(mutex_);
  return now_;
}

std::optional<ServiceSession> FakeLinkService::session(const std::string& id) const {
  const std::lock_guard lock(mutex_);
  const auto found = sessions_.find(id);
  if (found == sessions_.end()) return std::nullopt;
  return found->second;
}

// Runs edit with the mutex held, so edit should change only the session it is given and not call
// back into the service. An unknown id is ignored.
void FakeLinkService::edit_session(const std::string& id, const std::function<void(ServiceSession&)>& edit) {
  const std::lock_guard lock(mutex_);
  const auto found = sessions_.find(id);
  if (found != sessions_.end()) edit(found->second);
}

std::vector<ServiceRequest> FakeLinkService::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

// Matches the whole path, query string included. Refused requests count too, because answer logs
// each one before routing it.
std::size_t FakeLinkService::count(std::string_view method, std::string_view path) const {
  const std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(), [&](const ServiceRequest& r) {
    return r.method == method && r.path == path;
  }));
}

FakeLinkService::Answer FakeLinkService::answer(const std::string& device, const std::string& method,
                                                const std::string& path, const std::optional<std::string>& body) {
  const std::lock_guard lock(mutex_);
  requests_.push_back({device, method, path, body});

  if (method == "GET" && path.starts_with("/account?device=")) {
    if (!status_) return not_found();
    // Changes a copy, so the stored status stays as set. The linked flag follows the device whose
    // transport sent the request, not the id in the query string.
    AccountStatus status = *status_;
    status.linked = linked_.contains(device);
    return {200, json::to_json(status)};
  }
  if (method == "POST" && path.starts_with("/devices/") && path.ends_with("/links")) {
    // Cuts off the 9 characters of "/devices/" and the 6 of "/links": "/devices/abc/links" has 18,
    // so 3 remain and the id is "abc".
    const std::string id = path.substr(9, path.size() - 9 - 6);
    // An absent text never equals a string, so a body without a device is refused like one naming
    // another device.
    if (text_of(body, "device") != id) return bad_request("device");
    linked_.insert(id);
    return empty_object();
  }

  constexpr std::string_view kSessions = "/link-sessions";
  if (!path.starts_with(kSessions)) return not_found();
  std::string rest = path.substr(kSessions.size());
  if (rest.empty()) {
    if (method != "POST") return not_found();
    const std::optional<std::string> new_device = text_of(body, "device");
    const std::optional<std::string> commitment = text_of(body, "commitment");
    if (!new_device || !commitment) return bad_request("device and commitment");
    char id[32];
    // The number is padded to four digits, so a counter of 7 gives link-session-0007.
    std::snprintf(id, sizeof id, "link-session-%04zu", next_session_++);
    ServiceSession created;
    created.shown.session = id;
    created.shown.device = *new_device;
    created.shown.created_at = kCreatedAt;
    created.shown.commitment = *commitment;
    created.shown.status = "pending";
    created.shown.browser = "Firefox";
    created.shown.os = "Linux";
    created.shown.city = "Lyon";
    created.shown.country = "FR";
    sessions_.emplace(id, std::move(created));
    return {200, R"({"session":")" + std::string(id) + R"("})"};
  }
  // The prefix test above also admits a path such as "/link-sessionsx"; this turns it away.
  if (rest.front() != '/') return not_found();
  rest.erase(0, 1);
  // From "s1/reveal" come the id "s1" and the action "reveal". With no slash, find returns npos,
  // so the id is the whole rest and the action stays empty, which selects the plain read of the
  // session.
  const std::size_t slash = rest.find('/');
  const std::string id = rest.substr(0, slash);
  const std::string action = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
  return session_request(device, method, id, action, body);
}

// Runs under the lock that answer holds, so it takes none itself, and the session reference cannot
// be changed by another thread meanwhile.
FakeLinkService::Answer FakeLinkService::session_request(const std::string& device, const std::string& method,
                                                         const std::string& id, const std::string& action,
                                                         const std::optional<std::string>& body) {
  const auto found = sessions_.find(id);
  if (found == sessions_.end()) return not_found();
  ServiceSession& session = found->second;
  LinkSession& shown = session.shown;

  if (method == "GET" && action.empty()) return {200, json::to_json(shown)};
  if (method == "GET" && action == "result") {
    // Only the device named when the session was created may read the result; others get the same
    // 404 as for an unknown session.
    if (device != shown.device) return not_found();
    LinkResult result;
    result.status = shown.status;
    result.challenge = shown.challenge;
    result.revealed = session.revealed;
    if (!withhold_sealed_) {
      result.sealed = session.sealed;
      result.pins = session.pins;
    }
    return {200, json::to_json(result)};
  }
  if (method != "POST") return not_found();
  if (action == "challenge") {
    const std::optional<std::string> challenge = text_of(body, "challenge");
    if (!challenge) return bad_request("challenge");
    // The first challenge on a pending session wins. A later one still gets status 200, so the
    // caller must read accepted to learn whether its claim was taken.
    const bool take = !refuse_claims_ && shown.status == "pending" && !shown.challenge;
    if (take) shown.challenge = challenge;
    return {200, take ? R"({"accepted":true})" : R"({"accepted":false})"};
  }
  if (action == "reveal") {
    if (device != shown.device || !shown.challenge) return bad_request("reveal");
    // As the service: a request answered meanwhile takes no key.
    if (shown.status != "pending") return {409, R"({"message":"nobody has claimed the link yet"})"};
    shown.public_key = text_of(body, "publicKey");
    shown.nonce = text_of(body, "nonce");
    session.revealed = true;
    return empty_object();
  }
  if (action == "approve") {
    // Approval needs an earlier reveal. Once the status leaves pending, a second approve or a late
    // deny gets 400.
    if (shown.status != "pending" || !session.revealed) return bad_request("approve");
    shown.status = "approved";
    session.sealed = text_of(body, "sealed");
    session.pins = text_of(body, "pins");
    session.personal_version = number_of(body, "personalVersion");
    session.method = text_of(body, "method");
    return empty_object();
  }
  if (action == "deny") {
    // Unlike approve, a denial needs neither a challenge nor a reveal, only a session that is
    // still pending.
    if (shown.status != "pending") return bad_request("deny");
    shown.status = "denied";
    return empty_object();
  }
  return not_found();
}

}  // namespace corvane::account::testing
