#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>

#include "app/async/Task.h"
#include "app/bridge/SessionRecords.h"
#include "ffi/corvane_chat_ffi.h"

// The pieces the host callback tables are built from: taking the core's argument buffers,
// answering through a CallStatus, and running an asynchronous entry as a host task that completes
// exactly once.
namespace corvane::app::bridge {

// One argument buffer the core handed over; freed when this goes, whatever happened meanwhile.
class TakenBuffer {
 public:
  explicit TakenBuffer(CoreBuffer buffer) noexcept : buffer_(buffer) {}
  ~TakenBuffer();
  TakenBuffer(const TakenBuffer&) = delete;
  TakenBuffer& operator=(const TakenBuffer&) = delete;

  [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept;
  // A string passed directly: its bare UTF-8 bytes.
  [[nodiscard]] std::string string() const;

 private:
  CoreBuffer buffer_;
};

// The text a failure is reported with: a BoundaryError's description, an exception's what().
[[nodiscard]] std::string describeFailure(const std::exception_ptr& failure);

// Code 2 with the text as message.
void reportUnexpected(CallStatus& status, const std::string& text) noexcept;
// Code 1 with the encoded error (code 2 with its description should the encoding fail).
void reportDeclared(CallStatus& status, const NativeError& error) noexcept;

// Runs one synchronous entry: a failure escaping `body` becomes code 2 with its description, and
// with `declaresNativeError` a NativeError becomes code 1. Nothing escapes into the core.
template <class Body>
void answerSynchronously(CallStatus* status, bool declaresNativeError, Body&& body) noexcept {
  try {
    try {
      body();
    } catch (const NativeError& error) {
      if (!declaresNativeError) throw;
      reportDeclared(*status, error);
    }
  } catch (...) {
    reportUnexpected(*status, describeFailure(std::current_exception()));
  }
}

// A task that fails with `failure`, for an entry whose handle or arguments were already bad.
[[nodiscard]] async::Task<HttpResponse> failedResponse(std::exception_ptr failure);
[[nodiscard]] async::Task<void> failedWait(std::exception_ptr failure);

// Starts `work` as a host task on the bridge's pool, keeping `keepAlive` (the host object) until
// it ends, enters it in the map of running tasks and fills `out` with its handle and the free
// function that cancels it. The completion is called exactly once when the task ends: the encoded
// response with code 0, a NativeError with code 1, any other failure with code 2.
void startHostCall(std::shared_ptr<void> keepAlive, async::Task<HttpResponse> work, HostFutureComplete complete,
                   std::uint64_t data, HostFuture* out);
void startHostCall(std::shared_ptr<void> keepAlive, async::Task<void> work, HostFutureCompleteVoid complete,
                   std::uint64_t data, HostFuture* out);

// The host's free function of a running task: removes it from its map and cancels it; an unknown
// handle prints one line.
void freeHostCall(std::uint64_t handle);

}  // namespace corvane::app::bridge
