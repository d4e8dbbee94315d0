/*
 * Decides whether a failed request is worth repeating, by rethrowing the failure and sorting it by
 * type. Server answers are checked against the policy's own codes and statuses before the built-in
 * statuses, so a policy can add temporary cases but not remove the built-in ones.
 */
#include "app/kit/service/FailurePolicy.h"

#include "app/kit/http/JSONValue.h"
#include "app/kit/service/APIDecoding.h"
#include "app/kit/service/APIError.h"

namespace corvane::app::kit {

const FailurePolicy& FailurePolicy::standard() {
  static const FailurePolicy policy{{"REQUEST_IN_PROGRESS", "ACCOUNT_CHANGED"}, {}};
  return policy;
}

bool FailurePolicy::isTemporary(const std::exception_ptr& failure) const {
  try {
    std::rethrow_exception(failure);
  } catch (const APIError& error) {
    switch (error.kind()) {
      case APIError::Kind::server: {
        const auto& server = *error.serverError();
        // The code outranks the status: a 409 with REQUEST_IN_PROGRESS is temporary under the
        // standard policy, whereas a 409 with an unlisted code is final.
        if (server.code && temporaryCodes.contains(*server.code)) return true;
        if (temporaryStatuses.contains(server.status)) return true;
        return server.status == 401 || server.status == 408 || server.status == 429 || server.status >= 500;
      }
      case APIError::Kind::transport: return true;
      case APIError::Kind::auth: {
        const auto kind = error.authError()->kind();
        return kind == AuthError::Kind::refreshUnavailable || kind == AuthError::Kind::accountChanged;
      }
      case APIError::Kind::decoding:
      case APIError::Kind::updateRequired: return false;
    }
    return false;
  } catch (const DecodingError&) {
    return false;
  } catch (const JSONError&) {
    return false;
  } catch (...) {
    return true;
  }
}

}  // namespace corvane::app::kit
