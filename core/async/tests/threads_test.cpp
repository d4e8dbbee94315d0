// Roots driven from several threads while other threads complete what they wait for. These are the
// tests to run under ThreadSanitizer.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "async/async_mutex.h"
#include "async/host_operation.h"
#include "async/oneshot.h"
#include "async/root_future.h"

namespace corvane::async {
namespace {

// A host that completes every operation on a thread of its own, in the order they started.
class ThreadedHost {
 public:
  void start(Sender<int> done) {
    {
      std::lock_guard lock(mutex_);
      started_.push_back(std::move(done));
    }
    changed_.notify_all();
  }

  // The completer thread's loop; returns once stop() was called and nothing is left.
  void complete_until_stopped() {
    int next = 0;
    for (;;) {
      Sender<int> done;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || !started_.empty(); });
        if (started_.empty()) return;
        done = std::move(started_.front());
        started_.pop_front();
      }
      done.send(next++);
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Sender<int>> started_;
  bool stop_ = false;
};

Task<std::expected<int, Closed>> call(ThreadedHost* host) {
  auto start = [host](Sender<int> done) { host->start(std::move(done)); };
  co_return co_await host_operation<int>(std::move(start));
}

struct Shared {
  AsyncMutex mutex;
  int counter = 0;  // guarded by `mutex` alone: no atomics, so a broken lock shows as a race
};

Task<int> worker(ThreadedHost* host, Shared* shared, int rounds) {
  int answers = 0;
  for (int i = 0; i < rounds; ++i) {
    if ((co_await call(host)).has_value()) ++answers;
    AsyncMutex::Guard guard = co_await shared->mutex.lock();
    const int before = shared->counter;
    co_await call(host);  // held across an await that another thread completes
    shared->counter = before + 1;
  }
  co_return answers;
}

// Polls roots from a pool of threads, each root again once its last poll was answered maybe-ready,
// and checks that every poll is answered exactly once.
class PollerPool {
 public:
  struct Root {
    explicit Root(Task<int> task) : future(std::move(task)) {}
    RootFuture<int> future;
    PollerPool* pool = nullptr;
    std::atomic<bool> awaiting_answer{false};
  };

  void add(Task<int> task) {
    roots_.push_back(std::make_unique<Root>(std::move(task)));
    roots_.back()->pool = this;
    due_.push_back(roots_.back().get());
  }

  void run(size_t threads) {
    std::vector<std::thread> pollers;
    for (size_t i = 0; i < threads; ++i) pollers.emplace_back([this] { poll_until_all_ready(); });
    for (auto& poller : pollers) poller.join();
  }

  std::vector<std::unique_ptr<Root>>& roots() { return roots_; }
  size_t breaches() const { return breaches_.load(); }

 private:
  static void answer(uint64_t data, int8_t code) {
    Root* root = reinterpret_cast<Root*>(data);
    PollerPool& pool = *root->pool;
    if (!root->awaiting_answer.exchange(false)) ++pool.breaches_;
    {
      std::lock_guard lock(pool.mutex_);
      if (code == kPollReady) {
        ++pool.ready_;
      } else {
        pool.due_.push_back(root);
      }
    }
    pool.changed_.notify_all();
  }

  void poll_until_all_ready() {
    for (;;) {
      Root* root = nullptr;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !due_.empty() || ready_ == roots_.size(); });
        if (due_.empty()) return;
        root = due_.front();
        due_.pop_front();
      }
      root->awaiting_answer = true;
      root->future.poll(&PollerPool::answer, reinterpret_cast<uint64_t>(root));
    }
  }

  std::vector<std::unique_ptr<Root>> roots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Root*> due_;
  size_t ready_ = 0;
  std::atomic<size_t> breaches_{0};
};

TEST(Threads, RootsPolledFromSeveralThreadsWhileAnotherCompletesTheirHostOperations) {
  constexpr int kRoots = 16;
  constexpr int kRounds = 100;
  ThreadedHost host;
  Shared shared;
  PollerPool pool;
  for (int i = 0; i < kRoots; ++i) pool.add(worker(&host, &shared, kRounds));

  std::thread completer([&host] { host.complete_until_stopped(); });
  pool.run(4);
  host.stop();
  completer.join();

  for (auto& root : pool.roots()) EXPECT_EQ(root->future.complete(), kRounds);
  EXPECT_EQ(shared.counter, kRoots * kRounds);
  EXPECT_FALSE(shared.mutex.locked());
  EXPECT_EQ(pool.breaches(), 0u);
}

// Each stretch between two awaits checks that no other thread is inside the operation.
Task<int> checks_for_overlap(ThreadedHost* host, std::atomic<int>* inside, std::atomic<int>* overlaps,
                             std::atomic<bool>* finished, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    if (inside->fetch_add(1) != 0) ++*overlaps;
    std::this_thread::yield();
    inside->fetch_sub(1);
    co_await call(host);
  }
  *finished = true;
  co_return rounds;
}

// A host that breaks the protocol and polls one root from several threads at once: the operation
// lock still lets only one poll run it at a time.
TEST(Threads, ConcurrentPollsOfOneRootNeverRunItTwiceAtOnce) {
  ThreadedHost host;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<bool> finished{false};
  RootFuture<int> future(checks_for_overlap(&host, &inside, &overlaps, &finished, 300));

  std::thread completer([&host] { host.complete_until_stopped(); });
  std::vector<std::thread> pollers;
  for (int i = 0; i < 3; ++i) {
    pollers.emplace_back([&future, &finished] {
      while (!finished) future.poll([](uint64_t, int8_t) {}, 0);
    });
  }
  for (auto& poller : pollers) poller.join();
  host.stop();
  completer.join();

  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(future.complete(), 300);
}

Task<std::expected<int, Closed>> receive(Receiver<int> receiver) { co_return co_await std::move(receiver); }

// Freeing roots on one thread while another completes their host operations: each completion
// either wakes a live root or goes nowhere, and every poll is still answered exactly once.
TEST(Threads, FreeingRootsRacesSafelyWithLateCompletions) {
  constexpr size_t kRoots = 200;
  std::vector<std::atomic<int>> answers(kRoots);
  std::vector<std::optional<RootFuture<std::expected<int, Closed>>>> futures(kRoots);
  std::vector<Sender<int>> senders(kRoots);
  for (size_t i = 0; i < kRoots; ++i) {
    auto [sender, receiver] = make_oneshot<int>();
    senders[i] = std::move(sender);
    futures[i].emplace(receive(std::move(receiver)));
    futures[i]->poll([](uint64_t data, int8_t) { ++*reinterpret_cast<std::atomic<int>*>(data); },
                     reinterpret_cast<uint64_t>(&answers[i]));
  }

  std::thread freer([&futures] {
    for (auto& future : futures) future.reset();
  });
  std::thread completer([&senders] {
    for (size_t i = 0; i < senders.size(); ++i) senders[i].send(static_cast<int>(i));
  });
  freer.join();
  completer.join();

  for (size_t i = 0; i < kRoots; ++i) EXPECT_EQ(answers[i].load(), 1) << "root " << i;
}

}  // namespace
}  // namespace corvane::async
