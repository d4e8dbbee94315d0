#include "app/bridge/CoreAsync.h"

#include <cstdio>

namespace corvane::app::bridge {

HandleMap<async::Completion<std::int8_t>>& coreContinuations() {
  // Never destroyed: the core may answer a poll while the process exits.
  static auto* const continuations = new HandleMap<async::Completion<std::int8_t>>();
  return *continuations;
}

void resumeCoreContinuation(std::uint64_t data, std::int8_t pollCode) {
  std::optional<async::Completion<std::int8_t>> continuation;
  try {
    continuation.emplace(coreContinuations().remove(data));
  } catch (const BoundaryError&) {
    std::printf("core future: continuation handle %llu is invalid (not waiting for a poll)\n",
                static_cast<unsigned long long>(data));
    std::fflush(stdout);
    return;
  }
  // Posts the resumption to the executor the call awaited on; never polls from here, since the
  // core may be calling inside a poll or under a lock of its own.
  continuation->resolve(pollCode);
}

namespace detail {
namespace {

struct PollStart {
  FutureHandle handle;
  void (*poll)(FutureHandle, FutureContinuation, std::uint64_t);

  void operator()(const async::Completion<std::int8_t>& done) const { pollOnce(handle, poll, done); }
};

}  // namespace

void pollOnce(FutureHandle handle, void (*poll)(FutureHandle, FutureContinuation, std::uint64_t),
              const async::Completion<std::int8_t>& polled) {
  const std::uint64_t data = coreContinuations().insert(polled);
  poll(handle, resumeCoreContinuation, data);
}

async::Task<void> pollUntilReady(FutureHandle handle, void (*poll)(FutureHandle, FutureContinuation, std::uint64_t)) {
  for (;;) {
    const PollStart start{handle, poll};
    const std::int8_t code = co_await async::callback<std::int8_t>(start);
    if (code != CORVANE_FUTURE_MAYBE_READY) co_return;
  }
}

}  // namespace detail

async::Task<void> callCoreAsync(AsyncStart start, FutureKind<void> kind, ErrorLifter lifter) {
  const FutureHandle handle = start();
  const detail::FutureOwner owner{handle, kind.free};
  co_await detail::pollUntilReady(handle, kind.poll);
  callCore(lifter, [handle, complete = kind.complete](CallStatus* status) { complete(handle, status); });
}

}  // namespace corvane::app::bridge
