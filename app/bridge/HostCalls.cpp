/*
 * Carries calls from the core into host objects and the answers back. Synchronous entries report
 * failure by filling a CallStatus. Asynchronous ones go through startHostCall, which wraps the
 * work in an answering coroutine, enters a cancellation source in the map of running tasks and
 * spawns the coroutine on the bridge's pool. That coroutine turns the outcome into a result struct
 * and calls the core's completion last; freeHostCall finds the same source by handle and cancels
 * it.
 */
#include "app/bridge/HostCalls.h"

#include <cstdio>
#include <utility>

#include "app/async/Run.h"
#include "app/bridge/BoundaryError.h"
#include "app/bridge/BridgeLog.h"
#include "app/bridge/CoreCall.h"
#include "app/bridge/HostObjects.h"
#include "app/bridge/RecordCodec.h"

namespace corvane::app::bridge {

TakenBuffer::~TakenBuffer() { freeCoreBuffer(buffer_); }

std::span<const std::uint8_t> TakenBuffer::bytes() const noexcept {
  // Null data yields an empty span whatever `len` says, so no view is formed over a null pointer.
  if (buffer_.data == nullptr) return {};
  return {buffer_.data, static_cast<std::size_t>(buffer_.len)};
}

// Copies the bytes, so the string outlives the buffer that the destructor frees.
std::string TakenBuffer::string() const {
  const auto view = bytes();
  return {view.begin(), view.end()};
}

std::string describeFailure(const std::exception_ptr& failure) {
  try {
    // Only a catch clause can tell the type behind an exception_ptr, so it is thrown again here;
    // the last clause covers thrown values that are not a std::exception.
    std::rethrow_exception(failure);
  } catch (const BoundaryError& error) {
    return error.description();
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "an unknown failure in the application";
  }
}

void reportUnexpected(CallStatus& status, const std::string& text) noexcept {
  // Set before anything that may throw, so the code stands even when the text cannot be encoded.
  status.code = CORVANE_CALL_UNEXPECTED_ERROR;
  try {
    qCWarning(lcBridge, "a host call failed unexpectedly: %s", text.c_str());
    status.errorBuf = EncodedArgument::string(text).lower();
  } catch (...) {
    // A message past the boundary's size limit: the code alone still says what happened.
    status.errorBuf = CoreBuffer{0, 0, nullptr};
  }
}

void reportDeclared(CallStatus& status, const NativeError& error) noexcept {
  try {
    // Encoded before the status is touched: if this throws, reportUnexpected starts from an
    // unchanged status and answers with code 2.
    const CoreBuffer encoded = EncodedArgument::value(encode(error)).lower();
    status.code = CORVANE_CALL_ERROR;
    status.errorBuf = encoded;
  } catch (...) {
    reportUnexpected(status, error.errorDescription());
  }
}

async::Task<HttpResponse> failedResponse(std::exception_ptr failure) {
  std::rethrow_exception(failure);
  // Never reached, but the co_return makes this a coroutine, so the failure is kept in the task
  // and surfaces where that is awaited, not in the caller.
  co_return HttpResponse();
}

async::Task<void> failedWait(std::exception_ptr failure) {
  std::rethrow_exception(failure);
  co_return;
}

namespace {

async::Task<void> answerResponse(std::shared_ptr<void> keepAlive, async::Task<HttpResponse> work,
                                 HostFutureComplete complete, std::uint64_t data) {
  HostFutureResult result{CoreBuffer{0, 0, nullptr}, freshCallStatus()};
  std::exception_ptr failure;
  try {
    const HttpResponse response = co_await std::move(work);
    result.value = EncodedArgument::value(encode(response)).lower();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const NativeError& error) {
      reportDeclared(result.status, error);
    } catch (...) {
      reportUnexpected(result.status, describeFailure(failure));
    }
  }
  // The host object is let go before the completion, so this coroutine no longer holds it when the
  // core learns that the call has ended.
  keepAlive.reset();
  complete(data, result);
}

async::Task<void> answerWait(std::shared_ptr<void> keepAlive, async::Task<void> work, HostFutureCompleteVoid complete,
                             std::uint64_t data) {
  HostFutureResultVoid result{freshCallStatus()};
  try {
    co_await std::move(work);
  } catch (...) {
    reportUnexpected(result.status, describeFailure(std::current_exception()));
  }
  keepAlive.reset();
  complete(data, result);
}

void launch(async::Task<void> answer, const async::CancellationSource& cancel, HostFuture* out) {
  HostObjects& objects = hostObjects();
  // Entered before it starts, so that the handle is valid however soon the task completes.
  const std::uint64_t handle = objects.running.insert(cancel);
  // Filled before the spawn, because the task may complete on a pool thread before this function
  // returns.
  if (out != nullptr) {
    out->handle = handle;
    out->free = freeHostCall;
  }
  async::spawnDetached(objects.taskExecutor(), std::move(answer), cancel.token());
}

}  // namespace

void startHostCall(std::shared_ptr<void> keepAlive, async::Task<HttpResponse> work, HostFutureComplete complete,
                   std::uint64_t data, HostFuture* out) {
  const async::CancellationSource cancel;
  launch(answerResponse(std::move(keepAlive), std::move(work), complete, data), cancel, out);
}

void startHostCall(std::shared_ptr<void> keepAlive, async::Task<void> work, HostFutureCompleteVoid complete,
                   std::uint64_t data, HostFuture* out) {
  const async::CancellationSource cancel;
  launch(answerWait(std::move(keepAlive), std::move(work), complete, data), cancel, out);
}

void freeHostCall(std::uint64_t handle) {
  async::CancellationSource cancel;
  try {
    cancel = hostObjects().running.remove(handle);
  } catch (const BoundaryError&) {
    std::printf("host future: handle %llu was missing from the map of running tasks\n",
                static_cast<unsigned long long>(handle));
    std::fflush(stdout);
    return;
  }
  // Cooperative: the task still ends by calling its completion.
  cancel.cancel();
}

}  // namespace corvane::app::bridge
