/*
 * Keeps all state in one mutex-guarded block that the fake and the coroutines it returns hold
 * through a shared_ptr, so a task can outlive the fake. When a fetch or sleep first runs, its
 * start function stores a Sender in that block, unless a scripted outcome answers the fetch at
 * once. The test's calls later take Senders out under the lock and send after releasing it. The
 * destructor does the same for whatever is still stored.
 */
#include "async/testing/fake_transport.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

#include "async/host_operation.h"
#include "async/oneshot.h"

namespace corvane::async::testing {

struct FakeTransport::Shared {
  struct Sleep {
    // A point on the sleep_time line, while ms keeps the length asked for: a sleep of 300 begun
    // when sleep_time is 100 has due 400 and is reported as 300.
    uint64_t due;
    uint64_t ms;
    Sender<void> done;
  };

  mutable std::mutex mutex;
  int64_t now = 0;
  uint64_t sleep_time = 0;
  std::vector<Sleep> sleeps;  // in the order they began
  std::deque<FetchOutcome> script;
  std::deque<Sender<FetchOutcome>> waiting;
  std::vector<RecordedRequest> requests;
};

namespace {

// Coroutines of the fake: free functions taking values, so the frame owns all it uses. The
// start functions are named locals: see the warning in async/task.h.
Task<FetchOutcome> run_fetch(std::shared_ptr<FakeTransport::Shared> shared, RecordedRequest request) {
  auto start = [shared, request = std::move(request)](Sender<FetchOutcome> done) mutable {
    std::optional<FetchOutcome> scripted;
    {
      std::lock_guard lock(shared->mutex);
      shared->requests.push_back(std::move(request));
      if (shared->script.empty()) {
        shared->waiting.push_back(std::move(done));
      } else {
        scripted = std::move(shared->script.front());
        shared->script.pop_front();
      }
    }
    // The outcome was carried out of the block so that this send, like the one in answer_next(),
    // runs without the mutex.
    if (scripted) done.send(std::move(*scripted));
  };
  auto outcome = co_await host_operation<FetchOutcome>(std::move(start));
  // An empty outcome means the Sender was destroyed without an answer; callers see the same
  // failure that the destructor sends.
  if (!outcome) co_return std::unexpected(HttpFailure{FakeTransport::kGoneReason});
  co_return std::move(*outcome);
}

Task<void> run_sleep(std::shared_ptr<FakeTransport::Shared> shared, uint64_t ms) {
  auto start = [shared, ms](Sender<void> done) {
    std::lock_guard lock(shared->mutex);
    shared->sleeps.push_back({shared->sleep_time + ms, ms, std::move(done)});
  };
  // Closed (the fake went away) ends the sleep as well.
  co_await host_operation<void>(std::move(start));
}

}  // namespace

FakeTransport::FakeTransport() : shared_(std::make_shared<Shared>()) {}

FakeTransport::~FakeTransport() {
  std::deque<Sender<FetchOutcome>> waiting;
  std::vector<Shared::Sleep> sleeps;
  {
    // Swapping empties the shared lists under the lock, so the sends below work on local copies
    // and a woken operation cannot run into a held mutex.
    std::lock_guard lock(shared_->mutex);
    waiting.swap(shared_->waiting);
    sleeps.swap(shared_->sleeps);
  }
  for (auto& done : waiting) done.send(std::unexpected(HttpFailure{kGoneReason}));
  for (auto& sleep : sleeps) sleep.done.send();
}

int64_t FakeTransport::now_ms() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->now;
}

void FakeTransport::set_now_ms(int64_t now) {
  std::lock_guard lock(shared_->mutex);
  shared_->now = now;
}

void FakeTransport::advance_clock(int64_t ms) {
  std::lock_guard lock(shared_->mutex);
  shared_->now += ms;
}

Task<FetchOutcome> FakeTransport::fetch(std::string method, std::string path, std::optional<std::string> body) {
  // The coroutine gets shared_ and not this, so it stays valid if the fake is destroyed before it
  // finishes.
  return run_fetch(shared_, RecordedRequest{std::move(method), std::move(path), std::move(body)});
}

void FakeTransport::script(FetchOutcome outcome) {
  std::lock_guard lock(shared_->mutex);
  shared_->script.push_back(std::move(outcome));
}

bool FakeTransport::answer_next(FetchOutcome outcome) {
  Sender<FetchOutcome> done;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->waiting.empty()) return false;
    done = std::move(shared_->waiting.front());
    shared_->waiting.pop_front();
  }
  // Outside the lock: sending wakes the operation's root, which may poll at once.
  done.send(std::move(outcome));
  return true;
}

size_t FakeTransport::waiting_requests() const {
  std::lock_guard lock(shared_->mutex);
  // A dropped operation leaves its Sender in the queue until answer_next() takes it, so the
  // queue's size could be too high.
  return static_cast<size_t>(std::count_if(shared_->waiting.begin(), shared_->waiting.end(),
                                           [](const Sender<FetchOutcome>& done) { return done.receiver_alive(); }));
}

std::vector<RecordedRequest> FakeTransport::requests() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->requests;
}

Task<void> FakeTransport::sleep(uint64_t ms) { return run_sleep(shared_, ms); }

size_t FakeTransport::advance_sleeps(uint64_t ms) {
  std::vector<Shared::Sleep> due;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->sleep_time += ms;
    const uint64_t now = shared_->sleep_time;
    // Stable, because both halves need their order: pending_sleeps() reports the remaining sleeps
    // as they began, and the sort below relies on it for ties.
    auto first_pending = std::stable_partition(shared_->sleeps.begin(), shared_->sleeps.end(),
                                               [now](const Shared::Sleep& sleep) { return sleep.due <= now; });
    due.assign(std::make_move_iterator(shared_->sleeps.begin()), std::make_move_iterator(first_pending));
    shared_->sleeps.erase(shared_->sleeps.begin(), first_pending);
  }
  // One step can pass several due times: from 0, a step of 300 over sleeps due at 300 and 100 must
  // end the 100 first.
  std::stable_sort(due.begin(), due.end(),
                   [](const Shared::Sleep& a, const Shared::Sleep& b) { return a.due < b.due; });
  size_t ended = 0;
  for (auto& sleep : due) {
    // A sleep whose operation was dropped is taken off the list like the others, but its send
    // returns false and it is not counted.
    if (sleep.done.send()) ++ended;
  }
  return ended;
}

std::vector<uint64_t> FakeTransport::pending_sleeps() const {
  std::lock_guard lock(shared_->mutex);
  std::vector<uint64_t> pending;
  for (const auto& sleep : shared_->sleeps) {
    if (sleep.done.receiver_alive()) pending.push_back(sleep.ms);
  }
  return pending;
}

}  // namespace corvane::async::testing
