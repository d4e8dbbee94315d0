/*
 * Obtains tokens through a code the person confirms elsewhere: one coroutine requests the code,
 * the other repeats a token request until it is granted, refused or expired. Both turn refusals
 * into errors with `authorizationError`, and the polling loop reads that error's text to tell
 * waiting from giving up. The expiry is an instant on the clock given to the first coroutine, so
 * the second must be given the same clock. Transport, timers and clock are borrowed pointers that
 * must stay valid until the tasks finish.
 */
#include "app/kit/signin/DeviceAuthorization.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "app/kit/http/JSONValue.h"

namespace corvane::app::kit {
namespace {

std::optional<JSONValue> parsedAnswer(const Bytes& body) {
  return JSONValue::tryParse(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

// A finite, non-negative number of seconds from the answer, held to a day so that no wait or
// expiry overflows.
std::optional<double> secondsMember(const JSONValue::Object& object, const char* key) {
  // A missing, non-numeric or non-finite member gives nothing, which lets the caller apply its
  // default. Numbers out of range are clamped instead: -3 becomes 0 and 100000 becomes 86400.
  auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  auto number = found->second.numberValue();
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return std::clamp(*number, 0.0, 86400.0);
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& word : words) out += (out.empty() ? "" : " ") + word;
  return out;
}

AuthError expired() { return AuthError::authorizationFailed("expired_token", std::nullopt); }

}  // namespace

AuthError authorizationError(int status, const Bytes& body) {
  auto document = parsedAnswer(body);
  const auto* object = document ? document->objectValue() : nullptr;
  std::optional<std::string> error = object ? stringMember(*object, "error") : std::nullopt;
  std::optional<std::string> description = object ? stringMember(*object, "error_description") : std::nullopt;
  // The status stands in when the body is not a JSON object or names no error: a 503 with an HTML
  // page becomes "http_503".
  return AuthError::authorizationFailed(error.value_or("http_" + std::to_string(status)), std::move(description));
}

HTTPRequest formRequest(const std::string& url, const FormEncoding::Pairs& form, const ClientIdentity& identity) {
  HTTPRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                     {"Accept", "application/json"},
                     {"User-Agent", identity.userAgent()},
                     {"X-App-Version", identity.appVersionHeader()}};
  request.body = FormEncoding::encode(form);
  request.timeout = 20;
  return request;
}

async::Task<DeviceCode> startDeviceAuthorization(AuthConfiguration configuration, std::optional<std::string> endpoint,
                                                 HTTPTransport* transport, ClientIdentity identity,
                                                 const MonotonicClock* clock) {
  if (!endpoint) endpoint = configuration.defaultEndpoints().deviceAuthorization;
  if (!endpoint) throw AuthError::invalidResponse("no device endpoint");
  FormEncoding::Pairs form{{"client_id", configuration.clientId},
                           {"scope", joined(configuration.scopes)},
                           {"resource", configuration.resource}};
  HTTPResponse response = co_await transport->send(formRequest(*endpoint, form, identity));

  auto document = parsedAnswer(response.body);
  // Points into `document`, which therefore has to live as long as `object` is used.
  const auto* object = document ? document->objectValue() : nullptr;
  auto deviceCode = object ? stringMember(*object, "device_code") : std::nullopt;
  auto userCode = object ? stringMember(*object, "user_code") : std::nullopt;
  auto verification = object ? stringMember(*object, "verification_uri") : std::nullopt;
  // Passing this test also proves `object` is not null, which the dereferences below rely on. A
  // 200 answer lacking a required member fails too, as "http_200" if it names no error.
  if (response.status != 200 || !deviceCode || !userCode || !verification || !isURL(*verification)) {
    throw authorizationError(response.status, response.body);
  }
  auto complete = stringMember(*object, "verification_uri_complete");
  // The complete address is optional, so a malformed one is dropped and the sign-in goes on with
  // the plain address and user code.
  if (complete && !isURL(*complete)) complete.reset();
  double expiresIn = secondsMember(*object, "expires_in").value_or(600);
  DeviceCode code{*deviceCode,
                  *userCode,
                  *verification,
                  complete,
                  clock->now() + std::chrono::duration_cast<MonotonicInstant::duration>(
                                     std::chrono::duration<double>(expiresIn)),
                  secondsMember(*object, "interval").value_or(5)};
  co_return code;
}

async::Task<HTTPResponse> pollDeviceAuthorization(DeviceCode code, AuthConfiguration configuration,
                                                  PostTokenForm postToken, async::TimerSource* timers,
                                                  const MonotonicClock* clock) {
  double interval = code.interval;
  FormEncoding::Pairs form{{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                           {"device_code", code.deviceCode},
                           {"client_id", configuration.clientId},
                           {"resource", configuration.resource}};
  bool waitFirst = true;  // false right after "slow_down", whose expiry check is already done
  while (true) {
    // Checked before the wait, so a code with a lifetime of 0 fails without a single poll. The
    // exact moment of expiry already counts as expired.
    if (waitFirst && !(clock->now() < code.expiresAt)) throw expired();
    // Rounded to whole milliseconds, so fractional intervals survive: 2.5 seconds waits 2500.
    auto wait = std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(interval * 1000)));
    co_await async::sleep(*timers, wait);
    HTTPResponse response = co_await postToken(form);
    if (response.status == 200) co_return response;
    AuthError refusal = authorizationError(response.status, response.body);
    if (refusal.text() == "authorization_pending") {
      waitFirst = true;
      continue;
    }
    // Pending was handled above, so anything but "slow_down" ends the polling, including a server
    // failure such as "http_500".
    if (refusal.text() != "slow_down") throw refusal;
    if (!(clock->now() < code.expiresAt)) throw expired();
    // The increase lasts for the rest of the loop: starting at 5 seconds, two "slow_down" answers
    // make each later wait 15, even after a pending answer.
    interval += 5;
    waitFirst = false;
  }
}

}  // namespace corvane::app::kit
