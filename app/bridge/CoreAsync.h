#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "app/async/Callback.h"
#include "app/async/Task.h"
#include "app/bridge/CoreCall.h"
#include "app/bridge/HandleMap.h"
#include "ffi/corvane_chat_ffi.h"

// Asynchronous calls into the core: the operation's export returns a future at once, and the
// calling task polls it on its own executor until the core answers `ready`, then completes and
// frees it. The core may answer a poll inside the poll, or later from whichever thread made
// progress possible; the answer only posts the task's resumption to its executor, and the next
// poll runs from there.
//
// The application never cancels a core operation: cancelling the awaiting task leaves it running
// until the core reports `ready`.
namespace corvane::app::bridge {

// The future functions of one result kind (buffer, u32, pointer, void, ...).
template <class Direct>
struct FutureKind {
  void (*poll)(FutureHandle handle, FutureContinuation continuation, std::uint64_t data) = nullptr;
  Direct (*complete)(FutureHandle handle, CallStatus* status) = nullptr;
  void (*free)(FutureHandle handle) = nullptr;
};

// The continuations waiting for the answer to a poll, by the data word handed to the poll.
[[nodiscard]] HandleMap<async::Completion<std::int8_t>>& coreContinuations();

// The continuation callback of every poll: takes the continuation out of coreContinuations and
// posts its resumption with the poll's code. An unknown handle prints one line and does nothing.
void resumeCoreContinuation(std::uint64_t data, std::int8_t pollCode);

// Starts one operation: the receiver already cloned and the arguments encoded, it lowers them and
// calls the asynchronous export, once. Dropped uncalled (the task never ran), it gives the clone
// back.
using AsyncStart = std::move_only_function<FutureHandle()>;

namespace detail {

// Polls once; the poll's code comes to `polled`, perhaps before this returns.
void pollOnce(FutureHandle handle, void (*poll)(FutureHandle, FutureContinuation, std::uint64_t),
              const async::Completion<std::int8_t>& polled);

// Polls until the core answers `ready`.
async::Task<void> pollUntilReady(FutureHandle handle, void (*poll)(FutureHandle, FutureContinuation, std::uint64_t));

// Frees the future when the call ends, however it ends.
struct FutureOwner {
  FutureOwner(FutureHandle owned, void (*freeFuture)(FutureHandle)) noexcept : handle(owned), free(freeFuture) {}
  FutureHandle handle;
  void (*free)(FutureHandle);
  FutureOwner(const FutureOwner&) = delete;
  FutureOwner& operator=(const FutureOwner&) = delete;
  ~FutureOwner() { free(handle); }
};

// Lifting in an operation without a declared error: a malformed result stops the application.
template <class Direct, class Lifted>
Lifted liftOrStop(Lifted (*lift)(Direct), Direct direct, ErrorLifter lifter) {
  if (lifter != nullptr) return lift(std::move(direct));
  try {
    return lift(std::move(direct));
  } catch (const BoundaryError& error) {
    stopOnBoundaryError(error);
  }
}

}  // namespace detail

// One asynchronous operation with a result: start, poll until ready, complete (the status checked
// with `lifter`, absent when the operation declares no error), lift, and free the future once.
template <class Direct, class Lifted>
async::Task<Lifted> callCoreAsync(AsyncStart start, FutureKind<Direct> kind, Lifted (*lift)(Direct),
                                  ErrorLifter lifter) {
  const FutureHandle handle = start();
  const detail::FutureOwner owner{handle, kind.free};
  co_await detail::pollUntilReady(handle, kind.poll);
  Direct direct =
      callCore(lifter, [handle, complete = kind.complete](CallStatus* status) { return complete(handle, status); });
  co_return detail::liftOrStop(lift, std::move(direct), lifter);
}

// The same, for an operation that may only start while something holds: `admit` runs while the
// calling task suspends and is handed `begin`, which calls the export and polls once. It calls
// `begin` (at most once, under whatever lock it holds, so that what the operation does before it
// first waits happens under that lock too) or it does not, and then the operation never starts
// and the answer is nothing.
template <class Direct, class Lifted, class Admit>
async::Task<std::optional<Lifted>> callCoreAsyncIfAdmitted(AsyncStart start, FutureKind<Direct> kind,
                                                           Lifted (*lift)(Direct), ErrorLifter lifter, Admit admit) {
  // Written only before the first poll is made, so the task reads it once it has resumed.
  std::optional<detail::FutureOwner> owner;
  // A named local before the await, as Task.h warns.
  auto firstStep = [&start, &owner, kind, admit = std::move(admit)](const async::Completion<std::int8_t>& polled) mutable {
    bool begun = false;
    admit([&] {
      begun = true;
      try {
        owner.emplace(start(), kind.free);
        detail::pollOnce(owner->handle, kind.poll, polled);
      } catch (...) {
        polled.fail(std::current_exception());
      }
    });
    // The task may already be running again on another thread: only this call's locals here.
    if (!begun) polled.resolve(CORVANE_FUTURE_READY);
  };
  const std::int8_t firstPoll = co_await async::callback<std::int8_t>(std::move(firstStep));
  if (!owner) co_return std::nullopt;
  const FutureHandle handle = owner->handle;
  if (firstPoll == CORVANE_FUTURE_MAYBE_READY) co_await detail::pollUntilReady(handle, kind.poll);
  Direct direct =
      callCore(lifter, [handle, complete = kind.complete](CallStatus* status) { return complete(handle, status); });
  co_return detail::liftOrStop(lift, std::move(direct), lifter);
}

// The same for an operation without a result.
async::Task<void> callCoreAsync(AsyncStart start, FutureKind<void> kind, ErrorLifter lifter);

}  // namespace corvane::app::bridge
