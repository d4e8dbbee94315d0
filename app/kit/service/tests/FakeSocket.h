#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/async/Callback.h"
#include "app/async/Executor.h"
#include "app/async/ManualTimerSource.h"
#include "app/bridge/SessionRecords.h"
#include "app/bridge/SocketSessionProtocol.h"
#include "app/kit/http/SocketTask.h"
#include "app/kit/http/TransportError.h"
#include "app/kit/signin/AuthError.h"

// Fakes for the chat socket: an executor the test drains, scripted web-socket connections, a
// request source and the core session's socket side.
namespace corvane::app::kit::testing {

// Runs posted jobs only when the test drains it, on the test's thread.
class ManualExecutor final : public async::Executor {
 public:
  void post(async::Job job) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    posted_.notify_all();
  }
  // Waits (at most `limit`) until a job is waiting to run, posted from another thread; true when
  // one is.
  bool waitForJob(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, limit, [this] { return !jobs_.empty(); });
  }
  // Runs the oldest job, one turn of the executor; false when none was left.
  bool runOne() {
    async::Job job;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) return false;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
    return true;
  }
  // Runs jobs, including the ones they post, until none is left.
  void drain() {
    while (runOne()) {
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<async::Job> jobs_;
};

// One scripted connection. Single-threaded: the test and the drained executor share a thread.
class FakeSocketTask final : public SocketTask {
 public:
  enum class Open { accept, refuse, hold };

  FakeSocketTask(HTTPRequest made, std::size_t largest, Open how)
      : request(std::move(made)), limit(largest), mode(how) {}

  async::Task<void> open() override {
    FakeSocketTask* self = this;
    auto start = [self](async::Completion<void> done) {
      if (self->ended) {
        done.fail(TransportError(false, "cancelled"));
      } else if (self->mode == Open::accept) {
        self->opened = true;
        done.resolve();
      } else if (self->mode == Open::refuse) {
        self->ended = true;
        done.fail(TransportError(false, "handshake refused"));
      } else {
        self->opener = done;
      }
    };
    co_await async::callback<void>(std::move(start));
  }
  async::Task<SocketMessage> receive() override {
    FakeSocketTask* self = this;
    auto start = [self](async::Completion<SocketMessage> done) {
      if (!self->inbox.empty()) {
        SocketMessage next = std::move(self->inbox.front());
        self->inbox.pop_front();
        done.resolve(std::move(next));
      } else if (self->ended) {
        done.fail(TransportError(false, "closed"));
      } else {
        self->reader = done;
      }
    };
    co_return co_await async::callback<SocketMessage>(std::move(start));
  }
  void send(std::string text) override {
    if (!ended) sent.push_back(std::move(text));
  }
  void cancel(std::uint16_t code) override {
    if (!closeCode) closeCode = code;
    end();
  }

  // The handshake of a held open completes (or fails).
  void finishOpen(bool ok) {
    auto done = std::exchange(opener, std::nullopt);
    if (ok && !ended) {
      opened = true;
      done->resolve();
    } else {
      ended = true;
      done->fail(TransportError(false, "handshake failed"));
    }
  }
  void push(SocketMessage message) {
    if (auto waiting = std::exchange(reader, std::nullopt)) {
      waiting->resolve(std::move(message));
    } else {
      inbox.push_back(std::move(message));
    }
  }
  // The service closes, or the network drops.
  void end() {
    ended = true;
    if (auto done = std::exchange(opener, std::nullopt)) done->fail(TransportError(false, "cancelled"));
    if (auto waiting = std::exchange(reader, std::nullopt)) waiting->fail(TransportError(false, "closed"));
  }
  bool isOpen() const { return opened && !ended; }

  HTTPRequest request;
  std::size_t limit;
  Open mode;
  bool opened = false;
  bool ended = false;
  std::optional<std::uint16_t> closeCode;
  std::vector<std::string> sent;
  std::deque<SocketMessage> inbox;
  std::optional<async::Completion<SocketMessage>> reader;
  std::optional<async::Completion<void>> opener;
};

class FakeSocketTasks final : public SocketTaskFactory {
 public:
  explicit FakeSocketTasks(const async::ManualTimerSource& timers) : timers_(timers) {}

  std::shared_ptr<SocketTask> make(HTTPRequest request, std::size_t limit) override {
    auto task = std::make_shared<FakeSocketTask>(std::move(request), limit, mode);
    made.push_back(task);
    madeAt.push_back(timers_.now());
    return task;
  }
  std::size_t openCount() const {
    std::size_t open = 0;
    for (const auto& task : made) open += task->isOpen() ? 1u : 0u;
    return open;
  }

  FakeSocketTask::Open mode = FakeSocketTask::Open::accept;
  std::vector<std::shared_ptr<FakeSocketTask>> made;
  std::vector<std::chrono::milliseconds> madeAt;

 private:
  const async::ManualTimerSource& timers_;
};

// The chat transport's side: the request for a query, or a sign-in failure, or held until the test
// lets it go.
class FakeSocketRequests final : public SocketRequestSource {
 public:
  async::Task<HTTPRequest> socketRequest(std::string query) override {
    queries.push_back(query);
    if (fail) throw AuthError::sessionEnded();
    if (hold) {
      FakeSocketRequests* self = this;
      auto start = [self](async::Completion<void> done) { self->held.push_back(done); };
      co_await async::callback<void>(std::move(start));
    }
    HTTPRequest request;
    request.url = "wss://chat.example/api/chat/v1/connect?" + query;
    request.headers = {{"Authorization", "Bearer t"}};
    co_return request;
  }
  void release() {
    auto waiting = std::exchange(held, {});
    for (auto& done : waiting) done.resolve();
  }
  async::Task<bool> reachable() override {
    ++probes;
    co_return answers;
  }

  bool fail = false;
  bool hold = false;
  bool answers = true;  // what a probe finds
  int probes = 0;
  std::vector<std::string> queries;
  std::vector<async::Completion<void>> held;
};

// The core session's socket side: connected between a successful onOpen and the next onClose,
// the frames it was given, and whether a frame queued work (texts beginning with "work").
class FakeSocketSession final : public bridge::SocketSessionProtocol {
 public:
  bool connected() override {
    std::lock_guard lock(mutex);
    return isConnected;
  }
  async::Task<std::string> connectQuery() override { co_return "device=d1&ts=1&sig=abc"; }
  async::Task<std::optional<std::string>> onOpen(std::shared_ptr<bridge::NativeSocket> socket, bool records) override {
    bool hold = false;
    {
      std::lock_guard lock(mutex);
      ++openCalls;
      lastRecords = records;
      hold = holdOpen;
    }
    if (hold) {
      FakeSocketSession* self = this;
      auto start = [self](async::Completion<void> done) {
        std::lock_guard lock(self->mutex);
        self->openGate = done;
      };
      co_await async::callback<void>(std::move(start));
    }
    std::vector<std::string> flush;
    {
      std::lock_guard lock(mutex);
      if (failOpen) throw bridge::NativeError::state("cannot open");
      flush = flushOnOpen;
    }
    for (const auto& text : flush) socket->send(text);
    std::lock_guard lock(mutex);
    isConnected = true;
    co_return "[]";
  }
  void onClose(const bridge::NativeSocket&) override {
    std::lock_guard lock(mutex);
    ++closeCalls;
    isConnected = false;
  }
  bool receive(const std::string& text) override {
    std::lock_guard lock(mutex);
    received.push_back(text);
    return text.starts_with("work");
  }
  async::Task<void> process() override {
    std::lock_guard lock(mutex);
    ++processCalls;
    co_return;
  }
  void releaseOpen() {
    std::optional<async::Completion<void>> gate;
    {
      std::lock_guard lock(mutex);
      gate = std::exchange(openGate, std::nullopt);
    }
    gate->resolve();
  }
  // Reads the fake's state under its lock, for tests whose socket runs on other threads.
  template <class Read>
  auto read(Read reader) {
    std::lock_guard lock(mutex);
    return reader(*this);
  }

  std::mutex mutex;
  bool isConnected = false;
  bool failOpen = false;
  bool holdOpen = false;
  bool lastRecords = true;
  std::vector<std::string> flushOnOpen;
  std::optional<async::Completion<void>> openGate;
  int openCalls = 0;
  int closeCalls = 0;
  int processCalls = 0;
  std::vector<std::string> received;
};

}  // namespace corvane::app::kit::testing
