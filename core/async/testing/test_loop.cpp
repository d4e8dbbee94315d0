/*
 * Moves each spawned future through the states of its Entry: a Due entry is polled and becomes
 * Waiting, and its answer makes it Ready or Due again. The entry's address travels through the
 * poll as the data value, which leads an answer back to its loop. Answers are only queued under
 * the mutex; drain_answers() applies them when the loop next runs.
 */
#include "async/testing/test_loop.h"

#include <utility>

namespace corvane::async::testing {

struct LoopFutureBase::Entry {
  enum class State { Due, Waiting, Ready, Gone };

  TestLoop* loop;
  FutureBase* future;
  State state = State::Due;
  size_t polls = 0;
};

LoopFutureBase::LoopFutureBase(TestLoop& loop, FutureBase& future) : loop_(&loop), entry_(&loop.add(future)) {}

// Clearing the source's entry keeps its destructor from marking as Gone the entry that now belongs
// to the new object.
LoopFutureBase::LoopFutureBase(LoopFutureBase&& other) noexcept
    : loop_(other.loop_), entry_(std::exchange(other.entry_, nullptr)) {}

LoopFutureBase::~LoopFutureBase() {
  if (entry_ != nullptr) loop_->forget(*entry_);
}

bool LoopFutureBase::ready() const noexcept { return entry_ != nullptr && entry_->state == Entry::State::Ready; }

size_t LoopFutureBase::polls() const noexcept { return entry_ != nullptr ? entry_->polls : 0; }

TestLoop::TestLoop() = default;
TestLoop::~TestLoop() = default;

TestLoop::Entry& TestLoop::add(FutureBase& future) {
  entries_.push_back(std::make_unique<Entry>(Entry{this, &future}));
  return *entries_.back();
}

void TestLoop::forget(Entry& entry) noexcept {
  entry.future = nullptr;
  entry.state = Entry::State::Gone;
}

void TestLoop::answer(uint64_t data, int8_t code) {
  auto* entry = reinterpret_cast<Entry*>(data);
  entry->loop->deliver(*entry, code);
}

void TestLoop::deliver(Entry& entry, int8_t code) {
  {
    std::lock_guard lock(answers_mutex_);
    answers_.emplace_back(&entry, code);
  }
  answers_arrived_.notify_all();
}

void TestLoop::drain_answers() {
  std::vector<std::pair<Entry*, int8_t>> answers;
  {
    std::lock_guard lock(answers_mutex_);
    answers.swap(answers_);
  }
  for (const auto& [entry, code] : answers) {
    // An answer may still be queued when its future is freed; that is no breach.
    if (entry->state == Entry::State::Gone) continue;
    // Only a Waiting entry has a poll outstanding, so the second of two answers to one poll finds
    // Ready or Due and is counted.
    if (entry->state != Entry::State::Waiting || (code != kPollReady && code != kPollMaybeReady)) {
      ++breaches_;
      continue;
    }
    entry->state = code == kPollReady ? Entry::State::Ready : Entry::State::Due;
  }
}

size_t TestLoop::run_until_idle() {
  size_t polls = 0;
  // A round that polled is followed by another, since an answer given inside a poll takes effect
  // only at the next drain.
  for (bool polled = true; polled;) {
    polled = false;
    drain_answers();
    // By index: a poll may free nothing of ours, but keep the walk safe against growth.
    for (size_t i = 0; i < entries_.size(); ++i) {
      Entry& entry = *entries_[i];
      if (entry.state != Entry::State::Due) continue;
      entry.state = Entry::State::Waiting;
      ++entry.polls;
      ++polls;
      polled = true;
      entry.future->poll(&TestLoop::answer, reinterpret_cast<uint64_t>(&entry));
    }
  }
  return polls;
}

bool TestLoop::run_until_ready(const LoopFutureBase& future, std::chrono::milliseconds limit) {
  // Fixed once, so answers that leave the future unfinished do not extend the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    run_until_idle();
    if (future.ready()) return true;
    std::unique_lock lock(answers_mutex_);
    // The predicate checks the queue under its mutex, so an answer that came after the run but
    // before this wait is not missed.
    if (!answers_arrived_.wait_until(lock, deadline, [this] { return !answers_.empty(); })) {
      return false;
    }
  }
}

}  // namespace corvane::async::testing
