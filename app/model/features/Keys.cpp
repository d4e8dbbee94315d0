/*
 * Passes key operations to the session that is open when they are called. The asynchronous ones
 * share askSession, which starts the session's call and awaits it through the session scope, while
 * linkDigits and newRecoveryCode ask the session directly and answer at once. Those given a
 * recovery key also overwrite their own copy of it once the answer is in.
 */
#include "app/model/features/Keys.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace corvane::app::model {

namespace {

// One call of the open session.
template <class T>
using Ask = std::function<async::Task<T>(bridge::ChatSessionProtocol&)>;

// `ask`'s answer through the scope, with the failure it threw as an outcome; a cancellation
// without a session.
template <class T>
async::Task<Outcome<T>> askSession(std::shared_ptr<SessionScope> scope,
                                   std::shared_ptr<bridge::ChatSessionProtocol> session, Ask<T> ask) {
  if (!session) co_return std::unexpected(Failure::cancelled());
  // The session's call can throw before it hands back a task, and that is caught here; a failure
  // during the await is left to asOutcome. The optional carries the task out of the try block.
  std::optional<async::Task<T>> asked;
  try {
    asked.emplace(ask(*session));
  } catch (...) {
    co_return std::unexpected(Failure::of(std::current_exception()));
  }
  co_return co_await asOutcome(scope->guard(std::move(*asked)));
}

// Overwrites a recovery key's text once it went to the core.
void forget(std::string& code) { std::fill(code.begin(), code.end(), '\0'); }

}  // namespace

// askSession takes scope and session by value, so a call under way keeps both alive and stays with
// the pair it began with.
async::Task<Outcome<bridge::LinkStart>> Keys::startLink() {
  return askSession<bridge::LinkStart>(access_.scope, access_.session,
                                       [](bridge::ChatSessionProtocol& session) { return session.startLink(); });
}

async::Task<Outcome<bridge::LinkState>> Keys::checkLink() {
  return askSession<bridge::LinkState>(access_.scope, access_.session,
                                       [](bridge::ChatSessionProtocol& session) { return session.checkLink(); });
}

std::optional<std::string> Keys::linkDigits() const {
  if (!access_.session) return std::nullopt;
  return access_.session->linkDigits();
}

async::Task<Done> Keys::linkWithRecoveryKey(std::string code) {
  // Named, not a lambda in the awaiting expression: GCC 12 would destroy that twice.
  Ask<void> link = [&code](bridge::ChatSessionProtocol& session) { return session.linkWithRecoveryKey(code); };
  Done answer = co_await askSession<void>(access_.scope, access_.session, std::move(link));
  // Wiped only now because the lambda reads `code` by reference when askSession runs it: earlier,
  // the session would get zeros. A failed answer or a missing session reaches this line too.
  forget(code);
  co_return answer;
}

Outcome<std::string> Keys::newRecoveryCode() const {
  if (!access_.session) return std::unexpected(Failure::cancelled());
  try {
    return access_.session->newRecoveryCode();
  } catch (...) {
    return std::unexpected(Failure::of(std::current_exception()));
  }
}

async::Task<Done> Keys::saveRecoveryKey(std::string code) {
  Ask<void> save = [&code](bridge::ChatSessionProtocol& session) { return session.saveRecoveryKey(code); };
  Done answer = co_await askSession<void>(access_.scope, access_.session, std::move(save));
  forget(code);
  co_return answer;
}

async::Task<Done> Keys::upgrade(std::string code) {
  Ask<void> upgrading = [&code](bridge::ChatSessionProtocol& session) { return session.upgrade(code); };
  Done answer = co_await askSession<void>(access_.scope, access_.session, std::move(upgrading));
  forget(code);
  co_return answer;
}

}  // namespace corvane::app::model
