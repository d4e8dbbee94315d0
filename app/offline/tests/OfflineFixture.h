/*
 * Builds an OfflineQueue in a temporary folder around the real API client, with fakes for the
 * sign-in, the clock and the service that a test can steer. A request goes from the queue through
 * the client to PathTransport, which records it and answers by path. The test thread waits for
 * each task with run(), or starts one with Background when it must act while the task is still
 * going. To catch a request midway, call hold(), start the task, call waitUntilHeld(), act, then
 * release() and wait(). Pool threads read the transport, clock and principal while a test changes
 * them, so these use a mutex or an atomic.
 */
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <thread>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/async/Callback.h"
#include "app/async/ManualTimerSource.h"
#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/async/tests/TestSupport.h"
#include "app/kit/http/HTTPTransport.h"
#include "app/kit/http/TransportError.h"
#include "app/kit/service/APIClient.h"
#include "app/kit/signin/tests/FakeSignIn.h"
#include "app/offline/OfflineQueue.h"
#include "app/offline/SQLiteDatabase.h"

namespace corvane::app::offline::testing {

// A whole number of this size is exact in a double, so tests can compare stored and returned times
// with plain equality.
inline constexpr double kNow = 1741338300.0;
// The client is built with this base and pathOf() strips the same text, so the two must stay
// identical for answers to be found by short paths.
inline constexpr const char* kBase = "https://chat.example/api/chat/v1";

// A clock that stands where the test puts it.
class ManualClock final : public kit::KitClock {
 public:
  kit::Date now() const override { return kit::Date(std::chrono::duration<double>(seconds.load())); }
  std::atomic<double> seconds{kNow};
};

inline kit::Bytes bytes(std::string_view text) { return kit::Bytes(text.begin(), text.end()); }
inline std::string text(const kit::Bytes& data) { return std::string(data.begin(), data.end()); }

// An answer of the fake service: a status and body, or a transport failure.
struct Answer {
  int status = 200;
  std::string body = "{}";
  bool transportFailure = false;
  // Read only when transportFailure is set; an answer with a status ignores it.
  bool timedOut = false;

  static Answer ok(std::string body = "{}") { return Answer{200, std::move(body)}; }
  static Answer error(int status, std::string body = "{}") { return Answer{status, std::move(body)}; }
  // The status 0 is not seen by the client, because send() throws before it would build a
  // response.
  static Answer offline(bool timedOut = false) { return Answer{0, "", true, timedOut}; }
};

// The service as the API client sees it: answers by URL path (without the base and the query),
// each path's queued answers first, then its standing answer, then 200 "{}". Every request is
// recorded. A path can be held: its next request waits until release() (or fails when the
// sending task is cancelled).
class PathTransport final : public kit::HTTPTransport {
 public:
  void queue(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    queued_[path].push_back(std::move(answer));
  }
  void always(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    standing_[path] = std::move(answer);
  }
  void hold(const std::string& path) {
    std::lock_guard lock(mutex_);
    // There is one slot, so a second hold() before the first has caught a request replaces it.
    held_ = path;
  }
  // True once a held request is waiting.
  bool waiting() const {
    std::lock_guard lock(mutex_);
    return parked_.has_value();
  }
  void release() {
    // The completion is taken out under the lock but resolved after it is freed. Resolving may
    // resume send() on this thread, and send() locks the same mutex again in take(), which would
    // deadlock.
    std::optional<async::Completion<void>> parked;
    {
      std::lock_guard lock(mutex_);
      parked.swap(parked_);
    }
    // With nothing parked this does nothing and leaves the hold armed, so a test waits for the
    // request to arrive before it releases.
    if (parked) parked->resolve();
  }
  std::vector<kit::HTTPRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& request : requests()) out.push_back(request.method + " " + pathOf(request.url));
    return out;
  }
  static std::string pathOf(const std::string& url) {
    // For example kBase + "/rooms?tag=a" becomes "/rooms". A URL outside the base keeps its host
    // and loses only the query.
    std::string path = url.starts_with(kBase) ? url.substr(std::string_view(kBase).size()) : url;
    return path.substr(0, path.find('?'));
  }

  async::Task<kit::HTTPResponse> send(kit::HTTPRequest request) override {
    const std::string path = pathOf(request.url);
    bool park = false;
    {
      // The lock covers only this block, because the coroutine may suspend below and resume on
      // another thread. The request is recorded before it is held, so requests() already shows one
      // that is still waiting.
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      if (held_ == path) {
        // A hold catches one request; a later one to the same path passes straight through.
        held_.reset();
        park = true;
      }
    }
    if (park) {
      auto wait = [this](async::Completion<void> done) {
        {
          std::lock_guard lock(mutex_);
          // From here waiting() is true, and release() can find the completion.
          parked_.emplace(done);
        }
        done.onCancel([done] { done.fail(async::CancelledError()); });
      };
      co_await async::callback<void>(std::move(wait));
    }
    // The answer is chosen after the wait, so a test can still queue it while the request is held.
    const Answer answer = take(path);
    // A transport failure is thrown, not returned as a status, so the client sees it as a lost
    // connection and not as an answer of the service.
    if (answer.transportFailure) throw kit::TransportError(answer.timedOut, "no connection");
    co_return kit::HTTPResponse(answer.status, {}, bytes(answer.body));
  }

 private:
  Answer take(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto& list = queued_[path];
    if (!list.empty()) {
      Answer next = list.front();
      list.pop_front();
      return next;
    }
    if (auto standing = standing_.find(path); standing != standing_.end()) return standing->second;
    return Answer::ok();
  }

  mutable std::mutex mutex_;
  std::map<std::string, std::deque<Answer>> queued_;
  std::map<std::string, Answer> standing_;
  std::optional<std::string> held_;
  std::optional<async::Completion<void>> parked_;
  std::vector<kit::HTTPRequest> requests_;
};

// A task started on the pool whose result a test waits for later.
template <class T>
class Background {
 public:
  // The result lives in shared state that the callback also owns, so a task may finish after this
  // object is gone.
  Background(async::Executor& executor, async::Task<T> task, async::CancellationToken token = {})
      : state_(std::make_shared<Shared>()) {
    auto state = state_;
    async::start<T>(
        executor, std::move(task),
        [state](async::detail::Outcome<T> outcome) {
          std::lock_guard lock(state->mutex);
          // The outcome is set under the mutex that wait() checks it with, so a task that ends
          // before wait() is called is not missed.
          state->outcome.emplace(std::move(outcome));
          state->done.notify_all();
        },
        std::move(token));
  }
  T wait() {
    std::unique_lock lock(state_->mutex);
    state_->done.wait(lock, [&] { return state_->outcome.has_value(); });
    if (state_->outcome->failure) std::rethrow_exception(state_->outcome->failure);
    // The value is moved out, so wait() is to be called once. A failed task rethrows its exception
    // here, on the test's thread.
    return std::move(*state_->outcome->value);
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<async::detail::Outcome<T>> outcome;
  };
  std::shared_ptr<Shared> state_;
};

// The principal the queue asks for; tests switch it (or sign out) between operations.
struct SwitchablePrincipal {
  std::mutex mutex;
  std::optional<kit::Principal> current = kit::Principal{"u1", std::string("o1")};

  void set(std::optional<kit::Principal> next) {
    std::lock_guard lock(mutex);
    current = std::move(next);
  }
  std::optional<kit::Principal> get() {
    std::lock_guard lock(mutex);
    return current;
  }
};

// A queue in a temporary folder on a worker pool, with the real API client over PathTransport and
// a fake sign-in of u1 in o1.
class OfflineFixture : public ::testing::Test {
 public:
  OfflineFixture() {
    client = std::make_shared<kit::APIClient>(kBase, signIn, transport, kit::ClientIdentity{"com.corvane.chat", "1.2.3", "45", "linux", "6.1.0"}, timers);
    // The client must exist before this call, since open() passes it to the queue.
    open();
  }
  ~OfflineFixture() override { queue.reset(); }

  std::filesystem::path folder() const { return std::filesystem::path(temp.path().toStdString()) / "CorvaneOffline"; }

  void open() {
    // The function shares the principal instead of capturing the fixture, so it stays valid for as
    // long as the queue keeps it. It asks again on each call, which is how a switch takes effect
    // without reopening.
    std::shared_ptr<SwitchablePrincipal> who = principal;
    OfflineQueue::PrincipalFunction ask = [who]() -> async::Task<std::optional<kit::Principal>> {
      co_return who->get();
    };
    // The new queue opens before the assignment destroys an old one, so a test that reopens the
    // file resets the queue first. If opening throws, the pointer keeps its earlier value.
    queue = OfflineQueue::open({client, &pool, clock}, folder(), kit::FailurePolicy::standard(), ask);
  }

  template <class T>
  T run(async::Task<T> task) {
    return async::blockOn(pool, std::move(task));
  }

  // A request with the given method and path and a JSON body.
  static kit::APIRequest request(kit::HTTPMethod method, std::string path, std::optional<std::string> body = "{}",
                                 std::optional<std::string> contentType = std::nullopt,
                                 std::map<std::string, std::string> headers = {},
                                 std::vector<kit::URLQueryItem> query = {}) {
    std::optional<kit::Bytes> data;
    if (body) data = bytes(*body);
    return kit::APIRequest(method, std::move(path), std::move(query), std::move(data), std::move(contentType),
                           std::move(headers), std::nullopt, 20, std::nullopt, true);
  }

  QueuedItem post(std::string path, std::string key, std::string lane = "default", std::string body = "{}",
                  std::set<std::string> successCodes = {}, std::vector<std::string> requiredNames = {}) {
    // The key is copied, not moved, because the label reads it in the same call and the order of
    // arguments is unspecified.
    return run(queue->enqueue(request(kit::HTTPMethod::post, std::move(path), std::move(body)), "label " + key,
                              std::move(lane), key, std::move(successCodes), std::move(requiredNames)));
  }

  // A file in the temporary folder, to upload.
  std::filesystem::path file(const std::string& name, const std::string& content) {
    // Sources lie outside the queue's folder, so a check that its "files" folder is empty sees
    // only the queue's copies.
    const auto path = std::filesystem::path(temp.path().toStdString()) / "source" / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  QueuedItem upload(const std::string& key, const std::string& name, std::optional<std::string> produces,
                    std::string lane = "files") {
    kit::UploadRequest request(file(name, "bytes of " + name), "application/pdf", name, {}, "/uploads/presign", key,
                               120);
    return run(queue->enqueueUpload(std::move(request), std::move(produces), "upload " + name, std::move(lane)));
  }

  // Waits until the held request has reached the transport.
  void waitUntilHeld() { ASSERT_TRUE(async::testing::waitUntil([this] { return transport->waiting(); })); }

  // A second connection to the queue's file, for looking at what is stored.
  std::vector<SQLiteDatabase::Row> rows(std::string_view sql, const std::vector<SQLiteDatabase::Value>& arguments = {}) {
    // The connection lasts for this call and the rows are returned by value. Tests also use it to
    // change rows behind the queue's back.
    SQLiteDatabase db(folder() / "queue.sqlite");
    return db.query(sql, arguments);
  }
  std::int64_t count(std::string_view sql, const std::vector<SQLiteDatabase::Value>& arguments = {}) {
    // The statement must name its count "n" and give at least one row, as COUNT(*) without
    // grouping does.
    return std::get<std::int64_t>(rows(sql, arguments).front().at("n"));
  }

  // Members are destroyed in reverse order: the queue and client go before the pool and timers,
  // and the folder is removed last.
  QTemporaryDir temp;
  async::ThreadPool pool{2};
  async::ManualTimerSource timers;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<kit::testing::FakeSignIn> signIn = std::make_shared<kit::testing::FakeSignIn>();
  std::shared_ptr<PathTransport> transport = std::make_shared<PathTransport>();
  std::shared_ptr<SwitchablePrincipal> principal = std::make_shared<SwitchablePrincipal>();
  std::shared_ptr<kit::APIClient> client;
  std::unique_ptr<OfflineQueue> queue;
};

}  // namespace corvane::app::offline::testing
