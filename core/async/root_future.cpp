#include "async/root_future.h"

namespace corvane::async {
namespace detail {

FutureError escaped_failure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return FutureError::failed(e.what());
  } catch (...) {
    return FutureError::failed_without_text();
  }
}

FutureCore::FutureCore() : slot_(std::make_shared<ContinuationSlot>()) {}

FutureCore::~FutureCore() = default;

void FutureCore::poll(Continuation continuation, uint64_t data) {
  bool finished = true;
  {
    std::lock_guard lock(operation_mutex_);
    if (!slot_->cancelled()) {
      slot_->begin_poll();
      finished = run_locked();
    }
  }
  // Answered with no lock held: the continuation may poll again straight away.
  if (finished) {
    continuation(data, kPollReady);
  } else {
    slot_->park(continuation, data);
  }
}

void FutureCore::cancel() { slot_->cancel(); }

void FutureCore::release() noexcept {
  slot_->cancel();
  std::lock_guard lock(operation_mutex_);
  drop_locked();
}

}  // namespace detail

void FutureBase::poll(Continuation continuation, uint64_t data) {
  if (!core_) {
    continuation(data, kPollReady);
    return;
  }
  // The poll holds its own reference: once the continuation is parked, the answer may come from
  // another thread and the host may complete and free the future before this call has returned.
  const std::shared_ptr<detail::FutureCore> core = core_;
  core->poll(continuation, data);
}

void FutureBase::cancel() {
  if (core_) core_->cancel();
}

FutureBase& FutureBase::operator=(FutureBase&& other) noexcept {
  if (this != &other) {
    if (core_) core_->release();
    core_ = std::move(other.core_);
  }
  return *this;
}

FutureBase::~FutureBase() {
  if (core_) core_->release();
}

}  // namespace corvane::async
