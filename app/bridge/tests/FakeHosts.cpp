/*
 * Plays the host side for tests: an in-memory store, a scripted transport, recorders for sent text
 * and events, and a log of completions. A pending fetch or sleep parks its completion in a slot
 * and signals changed_; the test calls waitPending, then answerPending or finishSleep to resume
 * it. Each object guards its records with its own mutex and returns copies, while the completion
 * log is one for the whole process.
 */
#include "app/bridge/tests/FakeHosts.h"

#include <chrono>

namespace corvane::app::bridge::fake {

std::optional<Bytes> Store::get(const std::string& key) {
  if (readsFail.load()) throw std::runtime_error("the disk vanished");
  const std::lock_guard lock(mutex_);
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

void Store::put(const std::string& key, const Bytes& value) {
  // Thrown before the write, so a failed put keeps the old value. failPut is read without the
  // mutex: set it before other threads call put.
  if (failPut) std::rethrow_exception(failPut);
  const std::lock_guard lock(mutex_);
  values_[key] = value;
}

void Store::deleteKey(const std::string& key) {
  const std::lock_guard lock(mutex_);
  values_.erase(key);
}

std::vector<std::string> Store::list(const std::string& prefix) {
  if (readsFail.load()) throw std::runtime_error("the disk vanished");
  const std::lock_guard lock(mutex_);
  std::vector<std::string> keys;
  // The map is ordered, so the keys come out sorted; an empty prefix matches every key.
  for (const auto& [key, value] : values_) {
    if (key.starts_with(prefix)) keys.push_back(key);
  }
  return keys;
}

namespace {

struct ParkFetch {
  std::mutex* mutex;
  std::condition_variable* changed;
  std::optional<async::Completion<HttpResponse>>* slot;
  void operator()(const async::Completion<HttpResponse>& done) const {
    // Cancelling ends the wait with CancelledError, without an answer from the test.
    done.onCancel([done] { done.fail(async::CancelledError()); });
    const std::lock_guard lock(*mutex);
    // A completion already parked is replaced, so only the latest pending fetch can be answered.
    slot->emplace(done);
    changed->notify_all();
  }
};

struct ParkSleep {
  std::mutex* mutex;
  std::condition_variable* changed;
  std::optional<async::Completion<void>>* slot;
  void operator()(const async::Completion<void>& done) const {
    done.onCancel([done] { done.fail(async::CancelledError()); });
    const std::lock_guard lock(*mutex);
    slot->emplace(done);
    changed->notify_all();
  }
};

}  // namespace

async::Task<HttpResponse> Transport::fetch(std::string method, std::string path, std::optional<std::string> body) {
  {
    // Recorded before the script is looked at, so failed and pending fetches show up in requests()
    // too.
    const std::lock_guard lock(mutex_);
    requests_.push_back(Request{method, path, body});
  }
  switch (script) {
    case FetchScript::answer: co_return response;
    case FetchScript::nativeError: throw error;
    case FetchScript::otherFailure: throw std::runtime_error("socket on fire");
    case FetchScript::pending: break;
  }
  const ParkFetch park{&mutex_, &changed_, &pendingFetch_};
  co_return co_await async::callback<HttpResponse>(park);
}

async::Task<void> Transport::sleepMs(std::uint64_t) {
  const ParkSleep park{&mutex_, &changed_, &pendingSleep_};
  co_await async::callback<void>(park);
}

async::Task<HttpResponse> Transport::upload(std::string path, Bytes body) {
  {
    const std::lock_guard lock(mutex_);
    // Uploads ignore the script and are listed under the method UPLOAD, with the body's bytes as a
    // string.
    requests_.push_back(Request{"UPLOAD", path, std::string(body.begin(), body.end())});
  }
  co_return response;
}

bool Transport::answerPending(HttpResponse answer) {
  std::optional<async::Completion<HttpResponse>> pending;
  {
    const std::lock_guard lock(mutex_);
    // Taking the completion out of the slot makes a second answer return false. It is resolved
    // after the lock is released, since code resumed by it may call fetch, which locks the same
    // mutex.
    pending.swap(pendingFetch_);
  }
  return pending && pending->resolve(std::move(answer));
}

bool Transport::finishSleep() {
  std::optional<async::Completion<void>> pending;
  {
    const std::lock_guard lock(mutex_);
    pending.swap(pendingSleep_);
  }
  return pending && pending->resolve();
}

void Transport::waitPending() {
  std::unique_lock lock(mutex_);
  // After ten seconds this returns even with nothing pending; answerPending or finishSleep then
  // gives false.
  changed_.wait_for(lock, std::chrono::seconds(10), [this] { return pendingFetch_ || pendingSleep_; });
}

std::vector<Transport::Request> Transport::requests() {
  const std::lock_guard lock(mutex_);
  return requests_;
}

void Socket::send(const std::string& text) {
  const std::lock_guard lock(mutex_);
  sent_.push_back(text);
}

std::vector<std::string> Socket::sent() {
  const std::lock_guard lock(mutex_);
  return sent_;
}

void Events::event(const ChatEvent& event) {
  const std::lock_guard lock(mutex_);
  events_.push_back(event);
}

std::vector<ChatEvent> Events::received() {
  const std::lock_guard lock(mutex_);
  return events_;
}

namespace {

struct Log {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Completed> completed;
};

Log& log() {
  static Log instance;
  return instance;
}

void add(Completed completed) {
  Log& l = log();
  const std::lock_guard lock(l.mutex);
  l.completed.push_back(completed);
  l.arrived.notify_all();
}

}  // namespace

void CompletionLog::complete(std::uint64_t data, HostFutureResult result) {
  add(Completed{data, true, result.value, result.status});
}

void CompletionLog::completeVoid(std::uint64_t data, HostFutureResultVoid result) {
  add(Completed{data, false, CoreBuffer{0, 0, nullptr}, result.status});
}

std::vector<Completed> CompletionLog::waitFor(std::size_t count, std::chrono::milliseconds patience) {
  Log& l = log();
  std::unique_lock lock(l.mutex);
  // Counts everything since the last clear, not since this call: with 2 logged already, waitFor(3)
  // waits for one more. On timeout the caller gets the fewer entries there are.
  l.arrived.wait_for(lock, patience, [&l, count] { return l.completed.size() >= count; });
  return l.completed;
}

void CompletionLog::clear() {
  Log& l = log();
  const std::lock_guard lock(l.mutex);
  l.completed.clear();
}

}  // namespace corvane::app::bridge::fake
