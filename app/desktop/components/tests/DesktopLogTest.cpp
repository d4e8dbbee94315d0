// The desktop's log: a failure that a component catches is one line naming the operation and the
// failure's kind, status and sentence; a cancellation is no line at all.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/async/Cancellation.h"
#include "app/async/ManualTimerSource.h"
#include "app/bridge/SessionRecords.h"
#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/components/GifPickerView.h"
#include "app/desktop/components/PictureViews.h"
#include "app/desktop/components/tests/FakeComponentModel.h"
#include "app/desktop/testing/DesktopLogCapture.h"

namespace corvane::app::desktop {
namespace {

using Lines = std::vector<std::string>;

// Status and code stand in the parentheses only if the failure has them: 403 with "forbidden"
// gives both, while the transport failure gives its kind alone. The first argument opens the line
// as the operation's name.
TEST(DesktopLog, AFailureIsOneLineWithItsKindStatusAndSentence) {
  struct Case {
    model::Failure failure;
    Lines logged;
  };
  const Case cases[] = {
      {{model::Failure::Kind::refused, "You can't post here.", 403, "forbidden"},
       {"posting failed (refused, status 403, code forbidden): You can't post here."}},
      {{model::Failure::Kind::transport, "You're offline.", {}, {}}, {"posting failed (transport): You're offline."}},
      {model::Failure::notOpen(), {"posting failed (notOpen): Not open"}},
      {model::Failure::cancelled(), {}},
  };
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    SCOPED_TRACE(index);
    // A new capture for each case, so lines from an earlier one can't be counted.
    testing::DesktopLogCapture log;
    logFailure("posting", cases[index].failure);
    EXPECT_EQ(log.lines(), cases[index].logged);
  }
}

// An exception is first turned into a failure with a kind. An HTTP error with status 503 becomes
// refused, status 0 becomes transport with no status printed, and another standard exception
// becomes local with its own text. A cancellation and a null pointer both leave the log empty.
TEST(DesktopLog, AThrownFailureIsReadAsTheModelReadsIt) {
  struct Case {
    std::exception_ptr failure;
    Lines logged;
  };
  const Case cases[] = {
      {std::make_exception_ptr(bridge::NativeError::http(503, "Service unavailable")),
       {"loading failed (refused, status 503): Service unavailable"}},
      {std::make_exception_ptr(bridge::NativeError::http(0, "No connection")),
       {"loading failed (transport): No connection"}},
      {std::make_exception_ptr(std::runtime_error("The disk is full.")), {"loading failed (local): The disk is full."}},
      {std::make_exception_ptr(async::CancelledError()), {}},
      {nullptr, {}},
  };
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    SCOPED_TRACE(index);
    testing::DesktopLogCapture log;
    logFailure("loading", cases[index].failure);
    EXPECT_EQ(log.lines(), cases[index].logged);
  }
}

// A place in the components that catches the failure of a load it asked for, made to fail with
// the failure given.
struct CatchingPlace {
  const char* name;
  // Builds the component, waits until its load is pending and fails that load. An ASSERT inside
  // leaves just this function; the test goes on to compare the log.
  std::function<void(testing::ComponentHarness&, std::exception_ptr)> fail;
  std::string logged;  // the line a 503 gives
};

// Each place runs twice with a fresh harness: a 503 must give exactly its one line, a cancellation
// none.
TEST(DesktopLog, TheComponentsLogWhatTheyCatchOnceAndCancellationsNever) {
  const CatchingPlace places[] = {
      {"a thumbnail's keyed load",
       [](testing::ComponentHarness& harness, std::exception_ptr failure) {
         model::FileRef file;
         file.fileId = "f1";
         ImageThumb thumb(harness.context(), "r1", file);
         // The load has to be started before it can be failed.
         harness.drain();
         // The assert matters most in the cancellation round: a load that was never asked for
         // would leave the same empty log and look like a pass.
         ASSERT_TRUE(harness.model->images.fail(std::move(failure)));
         // Lets the failure reach the component that catches it.
         harness.drain();
       },
       "keyed load failed (refused, status 503): Service unavailable"},
      {"the GIF picker's search",
       [](testing::ComponentHarness& harness, std::exception_ptr failure) {
         // Declared before the picker, which uses it by reference and so must be destroyed first.
         // No text is typed and the timers are not advanced: the search failed below is one the
         // picker starts by itself.
         async::ManualTimerSource timers;
         GifPickerView picker(harness.context(), timers, [](const model::GifRef&) {});
         harness.drain();
         ASSERT_TRUE(harness.model->searches.fail(std::move(failure)));
         harness.drain();
       },
       "GIF search failed (refused, status 503): Service unavailable"},
  };
  for (const CatchingPlace& place : places) {
    SCOPED_TRACE(place.name);
    {
      testing::ComponentHarness harness;
      testing::DesktopLogCapture log;
      place.fail(harness, std::make_exception_ptr(bridge::NativeError::http(503, "Service unavailable")));
      // The component is already destroyed here, so a second line logged while it went away would
      // be caught too.
      EXPECT_EQ(log.lines(), Lines{place.logged});
    }
    {
      testing::ComponentHarness harness;
      testing::DesktopLogCapture log;
      place.fail(harness, std::make_exception_ptr(async::CancelledError()));
      EXPECT_EQ(log.lines(), Lines{});
    }
  }
}

}  // namespace
}  // namespace corvane::app::desktop
