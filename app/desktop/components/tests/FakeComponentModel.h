#pragma once
// The components' model for tests: the shared fake facts, photo versions, rooms and their logs as
// set, and loads that wait until the test answers them, on a main executor the test drains.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/async/Callback.h"
#include "app/desktop/components/ComponentModel.h"
#include "app/desktop/components/PictureViews.h"
#include "app/desktop/components/tests/FakeSignedInFacts.h"

namespace corvane::app::desktop::testing {

// Runs posted jobs only when the test drains it, on the test's thread.
class DrainedExecutor final : public async::Executor {
 public:
  void post(async::Job job) override {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  void drain() {
    while (true) {
      async::Job job;
      {
        const std::lock_guard lock(mutex_);
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

 private:
  std::mutex mutex_;
  std::deque<async::Job> jobs_;
};

// A load the test answers later: each call is kept with its argument until answered.
template <class T>
struct PendingLoads {
  struct Call {
    std::string argument;
    async::Completion<T> done;
  };
  std::vector<std::string> asked;
  std::deque<Call> waiting;

  async::Task<T> ask(std::string argument) {
    asked.push_back(argument);
    PendingLoads* self = this;
    auto start = [self, argument](async::Completion<T> done) { self->waiting.push_back({argument, done}); };
    T value = co_await async::callback<T>(std::move(start));
    co_return value;
  }
  // Answers the oldest waiting call; false when none waits.
  bool answer(T value) {
    if (waiting.empty()) return false;
    Call call = std::move(waiting.front());
    waiting.pop_front();
    call.done.resolve(std::move(value));
    return true;
  }
  // Answers the oldest waiting call for `argument`.
  bool answerFor(const std::string& argument, T value) {
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
      if (it->argument != argument) continue;
      Call call = std::move(*it);
      waiting.erase(it);
      call.done.resolve(std::move(value));
      return true;
    }
    return false;
  }
  bool fail(std::exception_ptr failure) {
    if (waiting.empty()) return false;
    Call call = std::move(waiting.front());
    waiting.pop_front();
    call.done.fail(std::move(failure));
    return true;
  }
};

// Thrown into a waiting load by `refuse`: the fake answers it as the load's failure.
struct RefusedLoad {
  model::Failure failure;
};

// Fails the oldest waiting call of the loads with `failure`, as the model answers it.
template <class T>
bool refuse(PendingLoads<T>& loads, model::Failure failure) {
  return loads.fail(std::make_exception_ptr(RefusedLoad{std::move(failure)}));
}

// The load's answer as an outcome: `refuse` makes it a failure.
template <class T>
async::Task<model::Outcome<T>> outcomeOf(PendingLoads<T>& loads, std::string argument = {}) {
  try {
    co_return co_await loads.ask(std::move(argument));
  } catch (const RefusedLoad& refused) {
    co_return std::unexpected(refused.failure);
  }
}

class FakeComponentModel final : public ComponentModel {
 public:
  explicit FakeComponentModel(std::shared_ptr<FakeSignedInFacts> shared = std::make_shared<FakeSignedInFacts>())
      : facts_(std::move(shared)) {}

  std::map<std::string, std::int64_t> versions;
  std::map<std::string, model::RoomLog> logs;
  std::map<std::string, std::string> partners;
  std::map<std::string, std::string> assistants;

  PendingLoads<std::optional<QImage>> avatars;
  PendingLoads<std::optional<QImage>> images;
  PendingLoads<std::optional<QByteArray>> gifs;
  PendingLoads<std::vector<model::GifRef>> searches;

  const SignedInFacts& facts() const override { return *facts_; }
  // The same facts, to set.
  FakeSignedInFacts& fakeFacts() const { return *facts_; }
  std::optional<std::int64_t> avatarVersion(const std::string& user) const override {
    const auto found = versions.find(user);
    return found == versions.end() ? std::nullopt : std::optional<std::int64_t>(found->second);
  }
  const model::RoomLog* roomLog(const std::string& room) const override {
    const auto found = logs.find(room);
    return found == logs.end() ? nullptr : &found->second;
  }
  std::optional<std::string> dmPartner(const std::string& room) const override { return lookup(partners, room); }
  std::optional<std::string> aiMember(const std::string& room) const override { return lookup(assistants, room); }
  async::Task<std::optional<QImage>> avatarImage(std::string user) override { return avatars.ask(std::move(user)); }
  async::Task<std::optional<QImage>> image(std::string room, model::FileRef file) override {
    return images.ask(room + "/" + file.fileId);
  }
  async::Task<std::optional<QByteArray>> gifData(std::string url) override { return gifs.ask(std::move(url)); }
  async::Task<model::Outcome<std::vector<model::GifRef>>> searchGifs(std::string query) override {
    return outcomeOf(searches, std::move(query));
  }
  bool anyWaiting() const {
    return !avatars.waiting.empty() || !images.waiting.empty() || !gifs.waiting.empty() || !searches.waiting.empty();
  }
  void dropWaiting() {
    avatars.waiting.clear();
    images.waiting.clear();
    gifs.waiting.clear();
    searches.waiting.clear();
  }

 private:
  static std::optional<std::string> lookup(const std::map<std::string, std::string>& map, const std::string& key) {
    const auto found = map.find(key);
    return found == map.end() ? std::nullopt : std::optional<std::string>(found->second);
  }
  std::shared_ptr<FakeSignedInFacts> facts_;
};

// A fake model and the executor its views run their loads on. Loads still waiting at the end are
// dropped (they fail) and their tasks run to their end, before the executor goes.
struct ComponentHarness {
  DrainedExecutor main;
  std::shared_ptr<FakeSignedInFacts> facts = std::make_shared<FakeSignedInFacts>();
  std::shared_ptr<FakeComponentModel> model = std::make_shared<FakeComponentModel>(facts);
  look::CurrentAppearance appearance;

  ComponentHarness() = default;
  ComponentHarness(const ComponentHarness&) = delete;
  ComponentHarness& operator=(const ComponentHarness&) = delete;
  ~ComponentHarness() {
    // A dropped load may let a task go on to its next load: repeat until nothing waits.
    do {
      model->dropWaiting();
      drain();
    } while (model->anyWaiting());
  }

  ComponentContext context() { return {model, &main, &appearance}; }
  void drain() { main.drain(); }
};

// A GIF of `frames` frames of width × height pixels, each one colour (black, then white, then
// black…), `delayHundredths` apart, looping forever; written with 3-bit codes only.
QByteArray gifBytesForTesting(int width, int height, int frames, int delayHundredths = 2);

}  // namespace corvane::app::desktop::testing
