/*
 * Chooses the sentence by the failure's dynamic type, testing the core's error, then the API
 * error, then bare sign-in and transport errors, and falls back to what(). The exception_ptr
 * overload rethrows and hands over to the reference overload, so both give the same sentence for
 * the same std::exception.
 */
#include "app/kit/service/UserMessage.h"

#include "app/bridge/SessionRecords.h"
#include "app/kit/http/TransportError.h"
#include "app/kit/service/CoreFailureText.h"
#include "app/kit/service/APIError.h"
#include "app/kit/signin/AuthError.h"

namespace corvane::app::kit {

namespace {
constexpr const char* logInAgain = "Log in again.";
constexpr const char* loginCancelled = "Logging in was cancelled.";
}  // namespace

std::string userMessage(const std::exception& failure) {
  if (const auto* native = dynamic_cast<const bridge::NativeError*>(&failure)) {
    return coreFailureSentence(native->reason());
  }
  if (const auto* api = dynamic_cast<const APIError*>(&failure)) {
    if (api->kind() == APIError::Kind::updateRequired) return tooOldSentence;
    // Two wrapped sign-in kinds get fixed sentences. A wrapped notSignedIn falls through to the
    // wrapper's what(), though a bare one below gives "Log in again."
    if (const auto* auth = api->authError()) {
      if (auth->kind() == AuthError::Kind::sessionEnded) return logInAgain;
      if (auth->kind() == AuthError::Kind::cancelled) return loginCancelled;
    }
    return api->what();
  }
  if (const auto* auth = dynamic_cast<const AuthError*>(&failure)) {
    if (auth->kind() == AuthError::Kind::notSignedIn || auth->kind() == AuthError::Kind::sessionEnded) {
      return logInAgain;
    }
    if (auth->kind() == AuthError::Kind::cancelled) return loginCancelled;
    return auth->what();
  }
  if (const auto* transport = dynamic_cast<const TransportError*>(&failure)) {
    return transport->isTimeout ? "That took too long. Check your connection and try again."
                                : "You're offline, or Corvane Chat can't be reached. Try again.";
  }
  return failure.what();
}

std::string userMessage(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    // Caught by reference, so the object keeps its real type and the dynamic_casts in the other
    // overload still work.
    return userMessage(error);
  } catch (...) {
    return "Something went wrong. Try again.";
  }
}

}  // namespace corvane::app::kit
