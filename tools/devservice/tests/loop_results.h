#pragma once

// Results of tasks run on a test loop, for fixture helpers that hand a result back. A helper that
// cannot go on (a task that never ended, a client that did not open) throws FixtureStop:
// GoogleTest reports the exception as the test's failure and ends the test there, as an ASSERT
// would, where an EXPECT would let the test read a result that is not there.
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "async/testing/test_loop.h"

namespace corvane::devservice::testing {

class FixtureStop : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws FixtureStop with the parts of its message streamed together.
template <class... Parts>
[[noreturn]] void stop_fixture(const Parts&... parts) {
  std::ostringstream message;
  (message << ... << parts);
  throw FixtureStop(message.str());
}

// The result of `future`'s task, which must have ended; `what` names the call in the message.
template <class T>
T finished_result(async::testing::LoopFuture<T>& future, const char* what) {
  if (!future.ready()) stop_fixture(what, ": the task did not end (it waits for something the test never gives)");
  auto result = future.take();
  if (!result) stop_fixture(what, ": the task gave no result: ", result.error().message());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace corvane::devservice::testing
