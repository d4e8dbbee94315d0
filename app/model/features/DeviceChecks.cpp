/*
 * Runs the core's checks against the session they were asked in, each wait guarded by a scope
 * copied at the start. Failures of the core's calls go through printedFailure with a label, while
 * an ended delay or an absent session returns without one.
 */
#include "app/model/features/DeviceChecks.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "app/model/ModelLog.h"

namespace corvane::app::model {

namespace {

// The longest wait a recheck takes: what the timers can count.
constexpr std::uint64_t kLongestRecheckMs = std::numeric_limits<std::int32_t>::max();

// Holds the timers until the sleep ends, even past the model.
async::Task<void> sleepFor(std::shared_ptr<async::TimerSource> timers, std::chrono::milliseconds delay) {
  co_await async::sleep(*timers, delay);
}

}  // namespace

async::Task<Done> DeviceChecks::recheckRoom(std::string room, std::uint64_t afterMs) {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  // Capped before the cast, so a huge unsigned value cannot turn negative: 5000000000 becomes
  // 2147483647 ms, about 24.8 days.
  const auto delay = std::chrono::milliseconds(static_cast<std::int64_t>(std::min(afterMs, kLongestRecheckMs)));
  if (delay.count() > 0) {
    Done slept = co_await asOutcome(scope->guard(sleepFor(timers_, delay)));
    if (!slept) co_return slept;
  }
  // Read after the delay, not before it: the guard has just shown the scope to be current, so this
  // object and its owner's fields can still be used.
  const std::shared_ptr<bridge::ChatSessionProtocol> session = access_.session;
  if (!session) co_return std::unexpected(Failure::cancelled());
  Done checked = co_await asOutcome(scope->guard(session->recheck(room)));
  if (!checked) co_return std::unexpected(printedFailure("recheck " + room, std::move(checked.error())));
  co_return Done{};
}

async::Task<Done> DeviceChecks::readKeys() {
  const std::shared_ptr<SessionScope> scope = access_.scope;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = access_.session;
  if (!session) co_return std::unexpected(Failure::cancelled());
  Outcome<bridge::KeysNeed> keys = co_await asOutcome(scope->guard(session->need()));
  if (!keys) co_return std::unexpected(printedFailure("keys", std::move(keys.error())));
  // Reached only when the guard found the scope current, so the callback never gets an ended
  // session's answer.
  noteKeys_(*keys);
  co_return Done{};
}

}  // namespace corvane::app::model
