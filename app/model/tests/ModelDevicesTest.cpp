// The account's devices and security activity through the chat session.
#include <gtest/gtest.h>

#include "app/async/Cancellation.h"
#include "app/model/tests/BannerReports.h"
#include "app/model/tests/ModelFixture.h"
#include "app/model/tests/OutcomeValues.h"

namespace corvane::app::model::testing {
namespace {

class ModelDevicesTest : public ModelFixture {
 protected:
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
  EXPECT_FALSE(devices.error().shown());
  const Outcome<std::vector<SecurityEvent>> events = devicesValueOf(model->devices().securityEvents());
  ASSERT_FALSE(events);
  EXPECT_FALSE(events.error().shown());
  EXPECT_FALSE(devicesValueOf(inBanner(*model, model->devices().remove("d2"))));
  EXPECT_FALSE(model->error());
}

TEST_F(ModelDevicesTest, DeviceListDecodesOptionalsAndOneBadEntryFailsIt) {
  openReady();
  FakeChatSession& core = *cores.back();
  core.devicesJson = R"([{"device":"d1"},{"device":"d2","kind":"desktop","createdAt":"2026-01-01T00:00:00Z"},)"
                     R"({"device":"d3","kind":null}])";
  const std::vector<MyDevice> devices = devicesValueOf(model->devices().list()).value_or(std::vector<MyDevice>{});
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0], (MyDevice{"d1", std::nullopt, std::nullopt}));
  EXPECT_EQ(devices[1], (MyDevice{"d2", "desktop", "2026-01-01T00:00:00Z"}));
  EXPECT_EQ(devices[2].kind, std::nullopt);

  for (const std::string text :
       {R"([{"device":"d1"},{"kind":"phone"}])", R"({"devices":[]})", R"([{"device":1}])", ""}) {
    SCOPED_TRACE(text);
    core.devicesJson = text;
    const Outcome<std::vector<MyDevice>> unreadable = devicesValueOf(model->devices().list());
    ASSERT_FALSE(unreadable) << "never an empty list";
    EXPECT_EQ(unreadable.error().kind, Failure::Kind::decoding);
  }
  core.devicesFailure = std::make_exception_ptr(bridge::NativeError::http(500, "down"));
  const Outcome<std::vector<MyDevice>> refused = devicesValueOf(model->devices().list());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().shown());
  EXPECT_FALSE(refused.error().message.empty()) << "the page says it in words";
  EXPECT_FALSE(model->error()) << "the page shows it, not the model";
}

TEST_F(ModelDevicesTest, SecurityEventsKeepTheirOrderAndCodes) {
  openReady();
  FakeChatSession& core = *cores.back();
  core.eventsJson = R"({"events":[{"id":7,"at":"t2","type":"device.removed","device":"d2"},)"
                    R"({"id":3,"at":"t1","type":"some-new-code","city":null,"os":"Linux"}]})";
  const std::vector<SecurityEvent> events =
      devicesValueOf(model->devices().securityEvents()).value_or(std::vector<SecurityEvent>{});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].id, 7);
  EXPECT_EQ(events[0].type, "device.removed");
  EXPECT_EQ(events[0].device, "d2");
  EXPECT_EQ(events[1].type, "some-new-code");
  EXPECT_EQ(events[1].os, "Linux");
  EXPECT_EQ(events[1].city, std::nullopt);
  EXPECT_EQ(core.eventScopes, std::vector<std::string>{"me"});

  for (const std::string text :
       {R"({})", R"({"events":[{"id":1,"at":"t"}]})", R"({"events":[{"id":1.5,"at":"t","type":"x"}]})"}) {
    SCOPED_TRACE(text);
    core.eventsJson = text;
    const Outcome<std::vector<SecurityEvent>> unreadable = devicesValueOf(model->devices().securityEvents());
    ASSERT_FALSE(unreadable) << "never an empty list";
    EXPECT_EQ(unreadable.error().kind, Failure::Kind::decoding);
  }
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
  EXPECT_EQ(core.removedDevices, (std::vector<std::string>{"d2", "d2", "d3"}));
}

}  // namespace
}  // namespace corvane::app::model::testing
