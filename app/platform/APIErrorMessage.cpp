#include "app/platform/APIErrorMessage.h"

#include "app/bridge/QuotedText.h"
#include "app/kit/service/APIError.h"
#include "app/platform/ErrorDescription.h"

namespace corvane::app::platform {

namespace {

std::string authCaseName(kit::AuthError::Kind kind) {
  switch (kind) {
    case kit::AuthError::Kind::authorizationFailed: return "authorizationFailed";
    case kit::AuthError::Kind::invalidResponse: return "invalidResponse";
    case kit::AuthError::Kind::notSignedIn: return "notSignedIn";
    case kit::AuthError::Kind::sessionEnded: return "sessionEnded";
    case kit::AuthError::Kind::refreshUnavailable: return "refreshUnavailable";
    case kit::AuthError::Kind::cancelled: return "cancelled";
    case kit::AuthError::Kind::accountChanged: return "accountChanged";
  }
  return "unknown";
}

std::string authValue(const kit::AuthError& error) {
  std::string text = "AuthError." + authCaseName(error.kind());
  if (error.kind() == kit::AuthError::Kind::authorizationFailed) {
    text += "(" + bridge::quotedText(error.text()) + ", " +
            (error.description() ? bridge::quotedText(*error.description()) : "nil") + ")";
  } else if (error.kind() == kit::AuthError::Kind::invalidResponse) {
    text += "(" + bridge::quotedText(error.text()) + ")";
  }
  return text;
}

std::string describe(const kit::APIError& error) {
  switch (error.kind()) {
    case kit::APIError::Kind::server: {
      const auto& server = *error.serverError();
      return serverErrorMessage(server.status, server.code, server.message);
    }
    case kit::APIError::Kind::transport: {
      const auto& transport = *error.transportError();
      return apiErrorMessage("transport", std::string("TransportError(isTimeout: ") +
                                              (transport.isTimeout ? "true" : "false") +
                                              ", message: " + bridge::quotedText(transport.message) + ")");
    }
    case kit::APIError::Kind::auth: return apiErrorMessage("auth", authValue(*error.authError()));
    case kit::APIError::Kind::decoding: return apiErrorMessage("decoding", bridge::quotedText(*error.decodingText()));
    case kit::APIError::Kind::updateRequired: return apiErrorMessage("updateRequired");
  }
  return apiErrorMessage("unknown");
}

}  // namespace

std::optional<std::string> describeAPIError(const std::exception_ptr& error) {
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const kit::APIError& failure) {
    return describe(failure);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace corvane::app::platform
