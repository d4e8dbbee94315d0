/*
 * Asks the open chat session and hands back its answer, decoding the text of the two reading
 * calls. Each method copies the scope and the session before it waits, so a reset meanwhile ends
 * the call as cancelled instead of mixing two sessions.
 */
#include "app/model/features/Devices.h"

#include "app/model/ServiceRequest.h"

namespace corvane::app::model {

async::Task<Outcome<std::vector<MyDevice>>> Devices::list() {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  // Owning the session here keeps it alive until its call finishes, even if the owner replaces its
  // field during the wait.
  const std::shared_ptr<bridge::ChatSessionProtocol> session = access_.session;
  if (!session) co_return std::unexpected(Failure::cancelled());
  Outcome<std::string> text = co_await asOutcome(scope->guard(session->myDevices()));
  if (!text) co_return std::unexpected(std::move(text.error()));
  co_return decodedAnswer(decodeMyDevices(*text));
}

async::Task<Done> Devices::remove(std::string device) {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = access_.session;
  if (!session) co_return std::unexpected(Failure::cancelled());
  // Nothing is listed again after a removal; the caller has to call list() to see the result.
  co_return co_await asOutcome(scope->guard(session->removeDevice(std::move(device))));
}

async::Task<Outcome<std::vector<SecurityEvent>>> Devices::securityEvents() {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = access_.session;
  if (!session) co_return std::unexpected(Failure::cancelled());
  Outcome<std::string> text = co_await asOutcome(scope->guard(session->securityEvents("me")));
  if (!text) co_return std::unexpected(std::move(text.error()));
  co_return decodedAnswer(decodeSecurityEvents(*text));
}

}  // namespace corvane::app::model
