/*
 * Turns a caught exception into one short text by rethrowing it and letting the catch clauses,
 * tried from top to bottom, choose the words. The APIError clause looks at transport, then server,
 * then its own code before falling back to what().
 */
#include <string>

#include "app/kit/service/APIError.h"
#include "app/offline/OfflineQueueState.h"

namespace corvane::app::offline {

std::string failureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const kit::APIError& error) {
    if (const auto* transport = error.transportError()) return transport->isTimeout ? "TIMEOUT" : "NETWORK";
    if (const auto* server = error.serverError()) {
      // A server failure with status 503 and no code gives "HTTP 503".
      return server->code ? *server->code : "HTTP " + std::to_string(server->status);
    }
    if (const auto code = error.code()) return *code;  // ACCOUNT_CHANGED
    return error.what();
  } catch (const SQLiteDatabase::SQLiteError& error) {
    return error.message;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace corvane::app::offline
