// The devices feature as the model wires it: its failures and cancellations in the banner.
#include <gtest/gtest.h>

#include "app/async/Cancellation.h"
#include "app/model/tests/BannerReports.h"
#include "app/model/tests/ModelFixture.h"
#include "app/model/tests/OutcomeValues.h"

namespace corvane::app::model::testing {
namespace {

// Checks listing and removing devices without a session, and removal when it succeeds, is
// cancelled or is refused. inBanner turns a removal into a bool: a refusal puts its text in the
// model's error, while a cancellation answers false and shows nothing. The fake session's
// removeFailure decides how a removal ends, so it must be set before the call.
class ModelDevicesTest : public ModelFixture {
 protected:
  // A failure held inside a returned Outcome passes through as a value; only a thrown exception
  // fails the check.
  template <class T>
  T devicesValueOf(async::Task<T> task) {
    auto outcome = outcomeOf(std::move(task));
    EXPECT_FALSE(outcome.failure);
    return outcome.value ? std::move(*outcome.value) : T{};
  }
};

TEST_F(ModelDevicesTest, WithoutASessionListsAndRemovalAreCancelledQuietly) {
  makeModel();
  const Outcome<std::vector<MyDevice>> devices = devicesValueOf(model->devices().list());
  ASSERT_FALSE(devices);
  // The failure is there but marked as not to be shown, so a page stays quiet when there is no
  // session.
  EXPECT_FALSE(devices.error().shown());
  const Outcome<std::vector<SecurityEvent>> events = devicesValueOf(model->devices().securityEvents());
  ASSERT_FALSE(events);
  EXPECT_FALSE(events.error().shown());
  EXPECT_FALSE(devicesValueOf(inBanner(*model, model->devices().remove("d2"))));
  EXPECT_FALSE(model->error());
}

TEST_F(ModelDevicesTest, RemovalReportsRefusalsButNotCancellation) {
  openReady();
  FakeChatSession& core = *cores.back();
  EXPECT_TRUE(devicesValueOf(inBanner(*model, model->devices().remove("d2"))));
  EXPECT_FALSE(model->error());

  core.removeFailure = std::make_exception_ptr(async::CancelledError());
  EXPECT_FALSE(devicesValueOf(inBanner(*model, model->devices().remove("d2"))));
  EXPECT_FALSE(model->error());

  core.removeFailure = std::make_exception_ptr(bridge::NativeError::refused("You can't remove this device."));
  EXPECT_FALSE(devicesValueOf(inBanner(*model, model->devices().remove("d3"))));
  EXPECT_EQ(model->error(), "You can't remove this device.");
  // The fake notes a removal even when it then fails, so the cancelled second try for d2 is listed
  // too.
  EXPECT_EQ(core.removedDevices, (std::vector<std::string>{"d2", "d2", "d3"}));
}

}  // namespace
}  // namespace corvane::app::model::testing
