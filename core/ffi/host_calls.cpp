// The asynchronous entries of the host's tables: fetch, sleep_ms and upload. Each call parks the
// waiting operation on a one-shot channel whose sending side waits in the table of pending calls
// under the callback data given to the host; the host's completion takes it out and sends. A
// completion for data that is not pending (a second one, a stray one) is ignored, and its buffers
// are freed. The host's task is freed exactly once: after its answer was read, or at once when the
// operation is dropped before the answer came.
#include <mutex>
#include <unordered_map>

#include "async/host_operation.h"
#include "async/oneshot.h"
#include "ffi/host_answers.h"
#include "ffi/host_tables.h"
#include "ffi/proxies.h"

namespace corvane::ffi {

using ffi_types::HttpResponse;
using ffi_types::NativeError;

namespace {

class PendingHostCalls {
 public:
  std::uint64_t add(async::Sender<HostAnswer> sender) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = next_++;
    senders_.emplace(id, std::move(sender));
    return id;
  }
  std::optional<async::Sender<HostAnswer>> take(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto found = senders_.find(id);
    if (found == senders_.end()) return std::nullopt;
    async::Sender<HostAnswer> sender = std::move(found->second);
    senders_.erase(found);
    return sender;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::uint64_t, async::Sender<HostAnswer>> senders_;
  std::uint64_t next_ = 1;
};

PendingHostCalls& pending_host_calls() {
  // Never destroyed: a host's worker thread may still complete a call while the process exits.
  static PendingHostCalls* const pending = new PendingHostCalls();
  return *pending;
}

void deliver(std::uint64_t data, HostAnswer answer) {
  if (auto sender = pending_host_calls().take(data)) sender->send(std::move(answer));
}

void complete_with_value(std::uint64_t data, HostFutureResult result) {
  deliver(data,
          HostAnswer{OwnedBuffer::adopt(result.value), result.status.code, OwnedBuffer::adopt(result.status.errorBuf)});
}

void complete_without_value(std::uint64_t data, HostFutureResultVoid result) {
  deliver(data, HostAnswer{OwnedBuffer(), result.status.code, OwnedBuffer::adopt(result.status.errorBuf)});
}

void free_nothing(std::uint64_t) {}

// The host's task, freed once when the waiting operation is done with it, however that ends.
struct HostTask {
  HostFuture future{0, &free_nothing};
  HostTask() = default;
  HostTask(const HostTask&) = delete;
  HostTask& operator=(const HostTask&) = delete;
  ~HostTask() {
    if (future.free != nullptr) future.free(future.handle);
  }
};

HostAnswer closed_answer() {
  return HostAnswer{OwnedBuffer(), CORVANE_CALL_UNEXPECTED_ERROR, OwnedBuffer::copy_of("the host dropped the call")};
}

session::NativeResult<HttpResponse> http_answer(const HostAnswer& answer) {
  if (answer.code != CORVANE_CALL_SUCCESS) return std::unexpected(declared_error(answer.code, answer.error));
  try {
    return lift_all(answer.value.bytes(), read_http_response);
  } catch (const LiftError& e) {
    NativeError error;
    error.kind = NativeError::Kind::State;
    error.reason = e.what();
    return std::unexpected(std::move(error));
  }
}

}  // namespace

async::Task<session::NativeResult<HttpResponse>> NativeTransportProxy::fetch(std::string method, std::string path,
                                                                             std::optional<std::string> body) {
  const NativeTransportVTable& table = registered(host_tables().transport, "NativeTransport");
  const std::uint64_t handle = handle_;
  HostTask task;
  HostFuture* out = &task.future;
  Writer encoded_body;
  write_optional(encoded_body, body);
  auto start = [&table, handle, out, &method, &path, &encoded_body](async::Sender<HostAnswer> done) {
    const std::uint64_t data = pending_host_calls().add(std::move(done));
    table.fetch(handle, OwnedBuffer::copy_of(method).release(), OwnedBuffer::copy_of(path).release(),
                OwnedBuffer::copy_of(encoded_body.view()).release(), &complete_with_value, data, out);
  };
  auto answer = co_await async::host_operation<HostAnswer>(std::move(start));
  HostAnswer received = answer ? std::move(*answer) : closed_answer();
  co_return http_answer(received);
}

async::Task<void> NativeTransportProxy::sleep_ms(std::uint64_t ms) {
  const NativeTransportVTable& table = registered(host_tables().transport, "NativeTransport");
  const std::uint64_t handle = handle_;
  HostTask task;
  HostFuture* out = &task.future;
  auto start = [&table, handle, out, ms](async::Sender<HostAnswer> done) {
    const std::uint64_t data = pending_host_calls().add(std::move(done));
    table.sleep_ms(handle, ms, &complete_without_value, data, out);
  };
  auto answer = co_await async::host_operation<HostAnswer>(std::move(start));
  HostAnswer received = answer ? std::move(*answer) : closed_answer();
  CallStatus status{received.code, received.error.release()};
  check_undeclared(status);
}

async::Task<session::NativeResult<HttpResponse>> NativeUploadsProxy::upload(std::string path, crypto::Bytes body) {
  const NativeUploadsVTable& table = registered(host_tables().uploads, "NativeUploads");
  const std::uint64_t handle = handle_;
  HostTask task;
  HostFuture* out = &task.future;
  Writer encoded_body;
  encoded_body.bytes(body);
  auto start = [&table, handle, out, &path, &encoded_body](async::Sender<HostAnswer> done) {
    const std::uint64_t data = pending_host_calls().add(std::move(done));
    table.upload(handle, OwnedBuffer::copy_of(path).release(), OwnedBuffer::copy_of(encoded_body.view()).release(),
                 &complete_with_value, data, out);
  };
  auto answer = co_await async::host_operation<HostAnswer>(std::move(start));
  HostAnswer received = answer ? std::move(*answer) : closed_answer();
  co_return http_answer(received);
}

}  // namespace corvane::ffi
