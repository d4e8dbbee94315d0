#pragma once
// A help service for tests: every request the model's help desk sends is recorded, and answered at
// once by the responder, or held until the test answers it (the gate). The desk goes through a
// session of its own (a scope the test may end, and the chat transport over this service), as the
// program's goes through the model's. Everything runs on the one StepExecutor that the test drains;
// nothing is threaded.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/async/Callback.h"
#include "app/async/Executor.h"
#include "app/async/Run.h"
#include "app/model/features/HelpDesk.h"
#include "app/model/testing/StandAloneSession.h"

namespace corvane::app::help::testing {

// Runs posted jobs only when the test drains it.
class StepExecutor final : public async::Executor {
 public:
  void post(async::Job job) override { jobs_.push_back(std::move(job)); }
  bool empty() const { return jobs_.empty(); }
  // Runs the oldest job; false when there is none.
  bool runOne() {
    if (jobs_.empty()) return false;
    async::Job job = std::move(jobs_.front());
    jobs_.pop_front();
    job();
    return true;
  }
  void drain() {
    while (!jobs_.empty()) {
      async::Job job = std::move(jobs_.front());
      jobs_.pop_front();
      job();
    }
  }

 private:
  std::deque<async::Job> jobs_;
};

// What the service answers: a status and a body, or a transport failure.
struct FakeAnswer {
  int status = 200;
  std::string body;
  bool offline = false;

  static FakeAnswer ok(std::string body) { return {200, std::move(body), false}; }
  static FakeAnswer error(int status, std::string body) { return {status, std::move(body), false}; }
  static FakeAnswer unreachable() { return {0, {}, true}; }
};

struct FakeCall {
  std::string method;
  std::string path;
  std::optional<std::string> body;  // compact JSON
};

class FakeHelpService {
 public:
  // Answers a call at once, or nullopt to hold it for `answer`.
  using Responder = std::function<std::optional<FakeAnswer>(const FakeCall&)>;

  FakeHelpService();

  // A desk over this service's session; it must not outlive the service. `pool` decodes its
  // answers (none: where the answer comes).
  model::HelpDesk desk(async::Executor* pool = nullptr, std::string appVersion = "2.1 (40)");
  // The session the desk asks through: a test ends its scope as a reset would.
  model::testing::StandAloneSession& session();

  void respond(Responder responder);
  // Holds every call from now on.
  void holdAll();

  // Each call by its path below the service's API root ("/help/tickets?scope=mine").
  const std::vector<FakeCall>& calls() const;
  std::size_t held() const;  // calls waiting for an answer
  // Answers the oldest held call whose path starts with `pathPrefix` (any call when empty); false
  // when none waits.
  bool answer(FakeAnswer answer, std::string_view pathPrefix = {});
  // Forgets every held call unanswered: their requests fail as abandoned.
  void dropHeld();
  // Answers the newest held call with that prefix.
  bool answerNewest(FakeAnswer answer, std::string_view pathPrefix = {});

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Runs `task` to its end on `executor` (which must need nothing but draining) and gives its value.
template <class T>
T runNow(StepExecutor& executor, async::Task<T> task) {
  std::optional<T> result;
  std::exception_ptr failure;
  async::start<T>(executor, std::move(task), [&](async::detail::Outcome<T> outcome) {
    if (outcome.failure) failure = outcome.failure;
    else result.emplace(std::move(*outcome.value));
  });
  executor.drain();
  if (failure) std::rethrow_exception(failure);
  if (!result) throw std::logic_error("the task did not end: a call is held");
  return std::move(*result);
}

}  // namespace corvane::app::help::testing
