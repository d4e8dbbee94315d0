/*
 * Adapts ChatSession::open, which yields the concrete session type, to the SessionOpener
 * signature, which hands out the protocol type. Each call of the opener creates one coroutine; it
 * starts the opening on the pool and stays suspended until the completion delivers a session or a
 * failure.
 */
#include "app/model/AppModelServices.h"

#include "app/async/Callback.h"
#include "app/async/Run.h"
#include "app/bridge/ChatSession.h"

namespace corvane::app::model {

namespace {

using OpenedSession = std::shared_ptr<bridge::ChatSessionProtocol>;

async::Task<OpenedSession> openCoreSessionOn(async::Executor* pool, std::string product,
                                             std::shared_ptr<bridge::NativeTransport> transport,
                                             std::shared_ptr<bridge::NativeStore> store,
                                             std::shared_ptr<bridge::NativeEvents> events,
                                             std::shared_ptr<bridge::NativeUploads> uploads, bool cacheHistory) {
  auto start = [pool, product, transport, store, events, uploads, cacheHistory](async::Completion<OpenedSession> done) {
    auto finish = [done](async::detail::Outcome<std::shared_ptr<bridge::ChatSession>> outcome) {
      // Exactly one branch settles `done`; the value is dereferenced only when no failure is set.
      if (outcome.failure) {
        done.fail(outcome.failure);
      } else {
        done.resolve(OpenedSession(std::move(*outcome.value)));
      }
    };
    async::start<std::shared_ptr<bridge::ChatSession>>(
        *pool, bridge::ChatSession::open(product, transport, store, events, uploads, cacheHistory), std::move(finish));
  };
  co_return co_await async::callback<OpenedSession>(std::move(start));
}

}  // namespace

AppModelServices::SessionOpener coreSessionOpener(async::Executor& pool) {
  async::Executor* where = &pool;
  // This lambda is no coroutine: it passes everything by value into openCoreSessionOn, so a task
  // already created does not need the opener to stay alive. It does need the executor, which is
  // held only as a bare pointer.
  return [where](std::string product, std::shared_ptr<bridge::NativeTransport> transport,
                 std::shared_ptr<bridge::NativeStore> store, std::shared_ptr<bridge::NativeEvents> events,
                 std::shared_ptr<bridge::NativeUploads> uploads, bool cacheHistory) {
    return openCoreSessionOn(where, std::move(product), std::move(transport), std::move(store), std::move(events),
                             std::move(uploads), cacheHistory);
  };
}

}  // namespace corvane::app::model
