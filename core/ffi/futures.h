#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <variant>

#include "async/root_future.h"
#include "async/task.h"
#include "ffi/boundary.h"

// The futures behind the asynchronous exports. A FutureHandle is the address of an ExportedFuture;
// the operation runs only inside polls, and finishes with its outcome already lowered to the
// direct form of its kind, so completing only hands it over.
namespace corvane::ffi {

// An object reference held by a finished operation until it is completed (then it is the host's)
// or freed (then it is given up).
class OwnedObject {
 public:
  OwnedObject() noexcept = default;
  OwnedObject(void* handle, void (*release)(void*)) noexcept : handle_(handle), release_(release) {}
  OwnedObject(OwnedObject&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)), release_(other.release_) {}
  OwnedObject& operator=(OwnedObject&&) = delete;
  ~OwnedObject() {
    if (handle_ != nullptr) release_(handle_);
  }
  [[nodiscard]] void* take() noexcept { return std::exchange(handle_, nullptr); }

 private:
  void* handle_ = nullptr;
  void (*release_)(void*) = nullptr;
};

// What a finished operation of each direct form keeps: numbers as they are, a buffer or an object
// reference owned until it is handed over, nothing for void.
template <class Direct>
struct Kept {
  using type = Direct;
};
template <>
struct Kept<void> {
  using type = std::monostate;
};
template <>
struct Kept<CoreBuffer> {
  using type = OwnedBuffer;
};
template <>
struct Kept<void*> {
  using type = OwnedObject;
};
template <class Direct>
using KeptValue = typename Kept<Direct>::type;

class ExportedFuture {
 public:
  ExportedFuture() = default;
  ExportedFuture(const ExportedFuture&) = delete;
  ExportedFuture& operator=(const ExportedFuture&) = delete;
  virtual ~ExportedFuture() = default;

  virtual void poll(async::Continuation continuation, std::uint64_t data) = 0;
  virtual void cancel() = 0;
};

template <class Direct>
class TypedFuture final : public ExportedFuture {
 public:
  explicit TypedFuture(async::Task<Outcome<KeptValue<Direct>>> task) : root_(std::move(task)) {}

  void poll(async::Continuation continuation, std::uint64_t data) override { root_.poll(continuation, data); }
  void cancel() override { root_.cancel(); }

  // The finished operation's outcome: its value, or its failure into `status`; code 3 when there is
  // none (cancelled before it finished, completed already).
  Outcome<KeptValue<Direct>> complete() {
    auto outcome = root_.complete();
    if (outcome) return std::move(*outcome);
    const async::FutureError& error = outcome.error();
    if (error.kind() == async::FutureError::Kind::NoResult) {
      return std::unexpected(CallFailure{CORVANE_CALL_CANCELLED, OwnedBuffer()});
    }
    return std::unexpected(unexpected_failure(error.text().value_or("Unknown panic!")));
  }

 private:
  async::RootFuture<Outcome<KeptValue<Direct>>> root_;
};

template <class Direct>
FutureHandle make_future(async::Task<Outcome<KeptValue<Direct>>> task) {
  auto* future = new TypedFuture<Direct>(std::move(task));
  return reinterpret_cast<FutureHandle>(static_cast<ExportedFuture*>(future));
}

namespace detail {

template <class Value>
async::Task<Outcome<Value>> fail_at_first_poll(CallFailure failure) {
  co_return std::unexpected(std::move(failure));
}

template <class Value, class Call, class Lower>
async::Task<Outcome<Value>> run_and_lower(Call call, Lower lower) {
  auto operation = call();
  auto result = co_await std::move(operation);
  co_return lower(std::move(result));
}

}  // namespace detail

// An asynchronous export: `lift` lifts the arguments and gives the operation's call (a callable
// returning the operation's task, which runs nothing until awaited); `lower` turns its result into
// the kept outcome. A failure to lift is kept and reported by the first poll; nothing else runs
// before the first poll.
template <class Direct, class Lift, class Lower>
FutureHandle start_future(Lift lift, Lower lower) noexcept {
  using Value = KeptValue<Direct>;
  try {
    try {
      auto call = lift();
      return make_future<Direct>(detail::run_and_lower<Value>(std::move(call), std::move(lower)));
    } catch (...) {
      CallFailure failure = unexpected_failure(caught_failure_text(std::current_exception()));
      return make_future<Direct>(detail::fail_at_first_poll<Value>(std::move(failure)));
    }
  } catch (...) {
    std::terminate();  // memory exhausted
  }
}

}  // namespace corvane::ffi
