#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/task.h"

// Test fake for the host's transport: HTTP requests, sleeps and the clock, each under the test's
// control, and independent of each other:
// - the clock (now_ms) moves only when the test sets or advances it;
// - sleeps wait on a virtual timeline of their own that only advance_sleeps() moves, so a test can
//   let a sleep end without the clock changing, or move the clock while sleeps keep waiting;
// - each request is recorded; it is answered at once from the scripted answers if one is queued,
//   otherwise it waits until the test answers it, from any thread.
// It knows nothing of the account client's interface; a module wraps it in a few lines.
// All methods may be called from any thread. Answers and sleep ends only wake the waiting
// operation; they never run it.
namespace corvane::async::testing {

struct HttpAnswer {
  uint16_t status = 200;
  std::string body;
  friend bool operator==(const HttpAnswer&, const HttpAnswer&) = default;
};

// The host got no answer at all (no connection, time-out); `reason` says why.
struct HttpFailure {
  std::string reason;
  friend bool operator==(const HttpFailure&, const HttpFailure&) = default;
};

using FetchOutcome = std::expected<HttpAnswer, HttpFailure>;

struct RecordedRequest {
  std::string method;
  std::string path;
  std::optional<std::string> body;
  friend bool operator==(const RecordedRequest&, const RecordedRequest&) = default;
};

class FakeTransport {
 public:
  // The reason of the failure that a request still waiting gets when the fake goes away.
  static constexpr const char* kGoneReason = "the fake transport went away";

  FakeTransport();
  FakeTransport(const FakeTransport&) = delete;
  FakeTransport& operator=(const FakeTransport&) = delete;
  // Requests still waiting fail with kGoneReason; sleeps still waiting end.
  ~FakeTransport();

  // The clock, Unix milliseconds; starts at 0.
  [[nodiscard]] int64_t now_ms() const;
  void set_now_ms(int64_t now);
  void advance_clock(int64_t ms);

  // An HTTP request; recorded and answered when the task first runs, not when it is made.
  [[nodiscard]] Task<FetchOutcome> fetch(std::string method, std::string path, std::optional<std::string> body);
  // Queues an answer for a future request: requests take scripted answers in order, at once.
  void script(FetchOutcome outcome);
  // Answers the oldest request that waits (its operation may have been dropped meanwhile). False
  // when none waits.
  bool answer_next(FetchOutcome outcome);
  // Requests that wait for an answer and whose operation is still there.
  [[nodiscard]] size_t waiting_requests() const;
  // Every request made so far, in order.
  [[nodiscard]] std::vector<RecordedRequest> requests() const;

  // Ends after `ms` on the virtual sleep timeline; started when the task first runs.
  [[nodiscard]] Task<void> sleep(uint64_t ms);
  // Moves the sleep timeline on by `ms` and ends every sleep that is due, earliest first (in the
  // order they began when due together). Returns how many ended with an operation still waiting.
  size_t advance_sleeps(uint64_t ms);
  // The durations of the sleeps that have not ended and whose operation is still there, in the
  // order they began.
  [[nodiscard]] std::vector<uint64_t> pending_sleeps() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace corvane::async::testing
