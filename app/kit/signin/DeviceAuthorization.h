#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/async/Task.h"
#include "app/async/TimerSource.h"
#include "app/kit/http/FormEncoding.h"
#include "app/kit/http/MonotonicClock.h"
#include "app/kit/signin/AuthConfiguration.h"
#include "app/kit/signin/AuthError.h"

// The device authorization grant (RFC 8628): a code the person enters elsewhere while this client
// polls the token endpoint.
namespace corvane::app::kit {

struct DeviceCode {
  std::string deviceCode;
  std::string userCode;
  std::string verificationURI;
  std::optional<std::string> verificationURIComplete;
  // On the monotonic clock: the code lasts a while from its answer, whatever the wall clock does.
  MonotonicInstant expiresAt;
  double interval = 5;

  bool operator==(const DeviceCode&) const = default;
};

// The refusal an answer of the sign-in service stands for: its "error" (or "http_" and the status)
// and its "error_description".
AuthError authorizationError(int status, const Bytes& body);

// The POST of a form to the sign-in service, with the identity headers.
HTTPRequest formRequest(const std::string& url, const FormEncoding::Pairs& form, const ClientIdentity& identity);

// Asks for a device code at `endpoint` (absent: AuthError "no device endpoint"). A refusal or an
// unreadable answer is authorizationFailed; transport failures pass unchanged.
async::Task<DeviceCode> startDeviceAuthorization(AuthConfiguration configuration, std::optional<std::string> endpoint,
                                                 HTTPTransport* transport, ClientIdentity identity,
                                                 const MonotonicClock* clock);

// Sends one token form and gives the answer (the session's token request).
using PostTokenForm = std::function<async::Task<HTTPResponse>(FormEncoding::Pairs form)>;

// Polls until the grant completes and gives the 200 answer holding the tokens. Fails with
// authorizationFailed "expired_token" once the code expires, with the service's refusal, or with
// CancelledError when the caller is cancelled during a wait.
async::Task<HTTPResponse> pollDeviceAuthorization(DeviceCode code, AuthConfiguration configuration,
                                                  PostTokenForm postToken, async::TimerSource* timers,
                                                  const MonotonicClock* clock);

}  // namespace corvane::app::kit
