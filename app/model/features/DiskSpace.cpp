#include "app/model/features/DiskSpace.h"

#include <functional>

#include "app/async/Cancellation.h"
#include "app/model/PoolWork.h"
#include "app/model/StoreWatch.h"

namespace corvane::app::model {

std::shared_ptr<bridge::NativeStore> DiskSpace::watch(std::shared_ptr<bridge::NativeStore> store) {
  const std::weak_ptr<SessionScope> weakScope = access_.scope;
  // Heard on the core's threads: this object hears of it on the main thread, and only while the
  // session lasts (a task of an ended scope does not begin).
  auto report = [this, weakScope](bool full) {
    const std::shared_ptr<SessionScope> scope = weakScope.lock();
    if (!scope) return;
    scope->spawn(*main_, full ? filled(scope) : emptied(), scope->token());
  };
  auto watched = std::make_shared<StoreWatch>(std::move(store), std::move(report));
  watched_ = watched;
  return watched;
}

async::Task<void> DiskSpace::filled(std::shared_ptr<SessionScope> scope) {
  notices_.alert.set(std::string(kFullSentence));
  // Tried until it takes a write; the core's own writes may find room first.
  while (true) {
    try {
      co_await async::sleep(*timers_, kProbeInterval);
    } catch (const async::CancelledError&) {
      co_return;
    }
    const std::shared_ptr<StoreWatch> watched = scope->current() ? watched_.lock() : nullptr;
    if (!watched || !watched->full()) co_return;
    std::function<bool()> probe = [watched] { return watched->probe(); };
    const bool room = co_await onPool(pool_, std::move(probe));
    if (room || !scope->current()) co_return;
  }
}

async::Task<void> DiskSpace::emptied() {
  // What this device could not keep comes again on a new socket.
  if (socket_) socket_->reconnectNow();
  co_return;
}

}  // namespace corvane::app::model
