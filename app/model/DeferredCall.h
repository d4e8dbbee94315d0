#pragma once
// A call that gives a task, made inside a task of its own: when the call throws before it gives
// one (some of the core's calls do), the failure is the task's, and reaches whoever awaits it the
// same way as a failure the task ends with. `make` runs while the caller awaits the task, so it
// captures the caller's locals by reference and owns nothing itself: with GCC 12 a capture that
// owns a value, passed within the awaited expression, was released twice.
#include <utility>

namespace corvane::app::model {

template <class Make>
auto deferredCall(Make make) -> decltype(make()) {
  co_return co_await make();
}

}  // namespace corvane::app::model
