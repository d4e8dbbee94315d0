/*
 * Turns a thrown exception into a Failure: a kind, a sentence for the person and, where there are
 * any, the service's status and code. Failure::of rethrows the exception and lets the first
 * matching handler choose; nativeKind and apiKind sort the two error types that cover several
 * kinds, and userMessage supplies the sentence. A cancellation skips userMessage and carries no
 * text.
 */
#include "app/kit/service/Failure.h"

#include "app/async/Cancellation.h"
#include "app/bridge/SessionRecords.h"
#include "app/kit/http/TransportError.h"
#include "app/kit/secrets/DeviceStores.h"
#include "app/kit/service/APIError.h"
#include "app/kit/service/UserMessage.h"
#include "app/kit/signin/AuthError.h"

namespace corvane::app::kit {

namespace {

Failure::Kind nativeKind(const bridge::NativeError& error) {
  switch (error.kind()) {
    case bridge::NativeError::Kind::State:
      // The match is on the exact reason text: a State error saying "Not open" becomes notOpen,
      // and one with other wording becomes local.
      return error.reason() == "Not open" ? Failure::Kind::notOpen : Failure::Kind::local;
    case bridge::NativeError::Kind::Http:
      // Status 0 means that no HTTP answer came, so it counts as transport, while 404 or 500
      // counts as refused.
      return error.status() == 0 ? Failure::Kind::transport : Failure::Kind::refused;
    case bridge::NativeError::Kind::Refused:
      return Failure::Kind::refused;
    case bridge::NativeError::Kind::Storage:
      if (isUnreadableStore(error)) return Failure::Kind::unreadableStore;
      return isStoreInUse(error) ? Failure::Kind::storeInUse : Failure::Kind::local;
    case bridge::NativeError::Kind::Crypto:
      return Failure::Kind::local;
  }
  return Failure::Kind::local;
}

Failure::Kind apiKind(const APIError& error) {
  switch (error.kind()) {
    case APIError::Kind::server:
    case APIError::Kind::updateRequired:
      return Failure::Kind::refused;
    case APIError::Kind::transport:
    case APIError::Kind::auth:
      return Failure::Kind::transport;
    case APIError::Kind::decoding:
      return Failure::Kind::decoding;
  }
  return Failure::Kind::local;
}

}  // namespace

Failure Failure::of(const std::exception_ptr& failure) {
  if (!failure) return {Kind::local, userMessage(failure), {}, {}};
  try {
    // The specific handlers must stay above std::exception, which would otherwise take their
    // errors and lose the kind, status and code.
    std::rethrow_exception(failure);
  } catch (const async::CancelledError&) {
    return cancelled();
  } catch (const bridge::NativeError& error) {
    Failure result{nativeKind(error), userMessage(error), {}, {}};
    // Zero stands for no status, so the optional stays empty instead of holding 0.
    if (error.status() != 0) result.status = error.status();
    return result;
  } catch (const APIError& error) {
    return {apiKind(error), userMessage(error), error.status(), error.code()};
  } catch (const AuthError& error) {
    return {Kind::transport, userMessage(error), {}, {}};
  } catch (const TransportError& error) {
    return {Kind::transport, userMessage(error), {}, {}};
  } catch (const std::exception& error) {
    return {Kind::local, userMessage(error), {}, {}};
  } catch (...) {
    // What was thrown is not a std::exception, so the exception_ptr overload is used and gives its
    // general sentence.
    return {Kind::local, userMessage(std::current_exception()), {}, {}};
  }
}

std::string_view kindName(Failure::Kind kind) {
  switch (kind) {
    case Failure::Kind::cancelled: return "cancelled";
    case Failure::Kind::notOpen: return "notOpen";
    case Failure::Kind::refused: return "refused";
    case Failure::Kind::transport: return "transport";
    case Failure::Kind::decoding: return "decoding";
    case Failure::Kind::local: return "local";
    case Failure::Kind::unreadableStore: return "unreadableStore";
    case Failure::Kind::storeInUse: return "storeInUse";
  }
  return "local";
}

}  // namespace corvane::app::kit
