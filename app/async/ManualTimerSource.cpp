/*
 * Keeps pending timers in a map sorted by due time and id, with a second map from id to due time
 * so that cancel can rebuild the key. Both change together under the mutex, and each change wakes
 * waitForPending. Only advance moves the clock, running due jobs unlocked.
 */
#include "app/async/ManualTimerSource.h"

#include <algorithm>

namespace corvane::app::async {

TimerSource::TimerId ManualTimerSource::schedule(std::chrono::milliseconds delay, Job fire) {
  std::lock_guard lock(mutex_);
  const auto id = nextId_++;
  const auto due = now_ + std::max(delay, std::chrono::milliseconds(0));
  timers_.emplace(Key{due, id}, std::move(fire));
  dueOf_.emplace(id, due);
  changed_.notify_all();
  return id;
}

void ManualTimerSource::cancel(TimerId id) {
  Job dropped;  // destroyed outside the lock: it may own the last reference to a waiting task
  {
    std::lock_guard lock(mutex_);
    auto due = dueOf_.find(id);
    if (due == dueOf_.end()) return;
    auto timer = timers_.find(Key{due->second, id});
    dropped = std::move(timer->second);
    timers_.erase(timer);
    dueOf_.erase(due);
    changed_.notify_all();
  }
}

void ManualTimerSource::advance(std::chrono::milliseconds by) {
  std::unique_lock lock(mutex_);
  const auto target = now_ + by;
  while (!timers_.empty() && timers_.begin()->first.first <= target) {
    auto first = timers_.begin();
    // The clock stands at the timer's own due time while it fires: in an advance from 0 to 100, a
    // job fired at 30 that schedules 50 more is due at 80, within the same step.
    now_ = first->first.first;
    Job fire = std::move(first->second);
    dueOf_.erase(first->first.second);
    timers_.erase(first);
    changed_.notify_all();
    lock.unlock();
    fire();
    // Destroyed before relocking, since what the job owns may call cancel as it goes.
    fire = nullptr;
    lock.lock();
  }
  now_ = target;
}

std::chrono::milliseconds ManualTimerSource::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::size_t ManualTimerSource::pending() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

bool ManualTimerSource::waitForPending(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return timers_.size() >= count; });
}

}  // namespace corvane::app::async
