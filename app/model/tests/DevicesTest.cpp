// The account's devices and its security activity over the session parts alone, without a model:
// what the lists decode to, the failures that keep their kind for the settings pages, and that
// nothing is asked without a session.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/async/Callback.h"
#include "app/async/Cancellation.h"
#include "app/bridge/tests/ChatSessionStub.h"
#include "app/model/features/Devices.h"
#include "app/model/tests/FeatureStand.h"

namespace corvane::app::model::testing {
namespace {

// Answers the device calls from the test's texts, or fails them as the core's tasks fail.
class DevicesCore final : public bridge::testing::ChatSessionStub {
 public:
  // The count goes up before either branch, so a held or failing listing is counted too. `held` is
  // looked at before `listFailure`: while it is set, a stored failure plays no part.
  async::Task<std::string> myDevices() override {
    ++listings;
    if (held) {
      // `release` reads `devicesJson` when the test calls it, not when the listing began, so a
      // text changed in between is the one answered. It captures `this` and must not be called
      // after the core is gone.
      std::function<void(async::Completion<std::string>)> start = [this](async::Completion<std::string> done) {
        release = [this, done] { done.resolve(devicesJson); };
      };
      co_return co_await async::callback<std::string>(std::move(start));
    }
    // Thrown inside the coroutine, so the failure reaches whoever awaits the task and not the line
    // that made the call.
    if (listFailure) std::rethrow_exception(listFailure);
    co_return devicesJson;
  }
  // The scope is noted before the failure is thrown, so a failed call leaves its trace as well. It
  // shares `listFailure` with the listing: one assignment fails both.
  async::Task<std::string> securityEvents(std::string scope) override {
    eventScopes.push_back(scope);
    if (listFailure) std::rethrow_exception(listFailure);
    co_return eventsJson;
  }
  // The device is noted first, which lets a test prove that a failed removal did reach the core.
  async::Task<void> removeDevice(std::string device) override {
    removed.push_back(device);
    if (removeFailure) std::rethrow_exception(removeFailure);
    co_return;
  }

  std::string devicesJson = "[]";
  std::string eventsJson = R"({"events":[]})";
  // A null pointer means the call succeeds; a test sets one to have the next calls throw it.
  std::exception_ptr listFailure;
  std::exception_ptr removeFailure;
  // Holds the listing until the test calls `release`.
  bool held = false;
  // Empty until a held listing has started, so a test checks it before calling it.
  std::function<void()> release;
  int listings = 0;
  std::vector<std::string> eventScopes;
  std::vector<std::string> removed;
};

// `core` and `devices` are initialised before the constructor's body runs, so `devices` takes its
// access while `parts.session` is still unset. The tests work because that access sees a session
// set later.
struct DevicesBench : FeatureStand {
  DevicesBench() { parts.session = core; }

  std::shared_ptr<DevicesCore> core = std::make_shared<DevicesCore>();
  Devices devices{parts.access()};
};

TEST(Devices, WithoutASessionNothingIsAskedAndEachAnswerIsACancellation) {
  // The plain stand is used here because it leaves `parts.session` unset, where `DevicesBench`
  // would fill it.
  FeatureStand stand;
  Devices devices{stand.parts.access()};
  const auto listed = started(stand.main, devices.list());
  // Two layers are read: the outer optional says whether the task has ended, the inner value
  // whether it succeeded. The order of the two checks matters, since the inner one may be read
  // only once the outer one holds something.
  ASSERT_TRUE(listed->has_value() && !listed->value());
  EXPECT_EQ(listed->value().error().kind, Failure::Kind::cancelled);
  const auto events = started(stand.main, devices.securityEvents());
  ASSERT_TRUE(events->has_value() && !events->value());
  EXPECT_EQ(events->value().error().kind, Failure::Kind::cancelled);
  const auto removed = started(stand.main, devices.remove("d2"));
  ASSERT_TRUE(removed->has_value() && !removed->value());
  // Being a cancellation, the failure reports that it is not one to show, and no banner appears
  // either.
  EXPECT_FALSE(removed->value().error().shown());
  EXPECT_FALSE(stand.parts.banner());
}

TEST(Devices, TheListDecodesOptionalsAndOneBadEntryFailsItAsADecodingFailure) {
  DevicesBench bench;
  // The three entries cover the ways an optional field arrives: left out (d1), filled in (d2) and
  // an explicit null (d3). Left out and null both decode to nullopt.
  bench.core->devicesJson = R"([{"device":"d1"},{"device":"d2","kind":"desktop","createdAt":"2026-01-01T00:00:00Z"},)"
                            R"({"device":"d3","kind":null}])";
  const auto listed = started(bench.main, bench.devices.list());
  ASSERT_TRUE(listed->has_value() && listed->value());
  const std::vector<MyDevice>& devices = *listed->value();
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0], (MyDevice{"d1", std::nullopt, std::nullopt}));
  EXPECT_EQ(devices[1], (MyDevice{"d2", "desktop", "2026-01-01T00:00:00Z"}));
  EXPECT_EQ(devices[2].kind, std::nullopt);

  // In turn: a good entry followed by one without its device, an object where the list should be,
  // a device that is a number, and a text that is not JSON at all. The first shows that the good
  // entry is not kept on its own.
  for (const std::string text :
       {R"([{"device":"d1"},{"kind":"phone"}])", R"({"devices":[]})", R"([{"device":1}])", ""}) {
    SCOPED_TRACE(text);
    // The bench is reused, so the new text must be in place before the next listing starts.
    bench.core->devicesJson = text;
    const auto unreadable = started(bench.main, bench.devices.list());
    ASSERT_TRUE(unreadable->has_value());
    ASSERT_FALSE(unreadable->value()) << "never an empty list";
    EXPECT_EQ(unreadable->value().error().kind, Failure::Kind::decoding);
  }
}

TEST(Devices, AFailedCallKeepsItsKindForThePageAndLeavesTheBannerAlone) {
  struct Case {
    const char* what;
    std::exception_ptr failure;
    Failure::Kind kind;
    std::optional<int> status;
  };
  // An HTTP 500 and a refusal both become `refused`, but the first alone carries a status. The
  // cancellation error keeps a kind of its own, so a page can tell it from something that went
  // wrong.
  const Case cases[] = {
      {"a 5xx answer", std::make_exception_ptr(bridge::NativeError::http(500, "down")), Failure::Kind::refused, 500},
      {"a refusal", std::make_exception_ptr(bridge::NativeError::refused("You can't remove this device.")),
       Failure::Kind::refused, std::nullopt},
      {"a cancellation", std::make_exception_ptr(async::CancelledError()), Failure::Kind::cancelled, std::nullopt},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.what);
    // A new bench for each case keeps the notes apart; `removed` is later compared with exactly
    // one entry.
    DevicesBench bench;
    // `listFailure` serves the listing and the security events, `removeFailure` the removal, so
    // these two lines fail the three calls made below.
    bench.core->listFailure = item.failure;
    bench.core->removeFailure = item.failure;
    const auto listed = started(bench.main, bench.devices.list());
    ASSERT_TRUE(listed->has_value() && !listed->value());
    EXPECT_EQ(listed->value().error().kind, item.kind);
    EXPECT_EQ(listed->value().error().status, item.status);
    const auto events = started(bench.main, bench.devices.securityEvents());
    ASSERT_TRUE(events->has_value() && !events->value());
    EXPECT_EQ(events->value().error().kind, item.kind);
    const auto removed = started(bench.main, bench.devices.remove("d3"));
    ASSERT_TRUE(removed->has_value() && !removed->value());
    EXPECT_EQ(removed->value().error().kind, item.kind);
    // A cancellation may come without words, so a sentence is required just for the other kinds.
    if (item.kind != Failure::Kind::cancelled) {
      EXPECT_FALSE(removed->value().error().message.empty());
    }
    // The removal was asked once and not tried again after it failed.
    EXPECT_EQ(bench.core->removed, std::vector<std::string>{"d3"});
    EXPECT_FALSE(bench.parts.banner()) << "the page shows it";
  }
}

TEST(Devices, SecurityEventsAreTheAccountsOwnInTheServicesOrder) {
  DevicesBench bench;
  // Id 7 stands before id 3 and t2 before t1, so sorting upwards by id or time would break the
  // checks below. The second type is a code made up for the test: it must come through as its text
  // and not fail the list.
  bench.core->eventsJson = R"({"events":[{"id":7,"at":"t2","type":"device.removed","device":"d2"},)"
                           R"({"id":3,"at":"t1","type":"some-new-code","city":null,"os":"Linux"}]})";
  const auto answer = started(bench.main, bench.devices.securityEvents());
  ASSERT_TRUE(answer->has_value() && answer->value());
  const std::vector<SecurityEvent>& events = *answer->value();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].id, 7);
  EXPECT_EQ(events[0].type, "device.removed");
  EXPECT_EQ(events[0].device, "d2");
  EXPECT_EQ(events[1].type, "some-new-code");
  EXPECT_EQ(events[1].os, "Linux");
  EXPECT_EQ(events[1].city, std::nullopt);
  // One call with the scope "me" is what limits the answer to the account's own events.
  EXPECT_EQ(bench.core->eventScopes, std::vector<std::string>{"me"});

  // An object without its list, an event without a type, and an id with a fraction. Each fails the
  // whole answer, so a page can't mistake an unreadable answer for an account without activity.
  for (const std::string text :
       {R"({})", R"({"events":[{"id":1,"at":"t"}]})", R"({"events":[{"id":1.5,"at":"t","type":"x"}]})"}) {
    SCOPED_TRACE(text);
    bench.core->eventsJson = text;
    const auto unreadable = started(bench.main, bench.devices.securityEvents());
    ASSERT_TRUE(unreadable->has_value());
    ASSERT_FALSE(unreadable->value()) << "never an empty list";
    EXPECT_EQ(unreadable->value().error().kind, Failure::Kind::decoding);
  }
}

TEST(Devices, ACallThatEndsAfterItsSessionIsACancellation) {
  DevicesBench bench;
  // The session ends while the listing is under way: its answer is for a session that is gone.
  bench.core->devicesJson = R"([{"device":"d1"}])";
  // Must be set before the listing starts, since the core looks at it when it is called.
  bench.core->held = true;
  const auto listed = started(bench.main, bench.devices.list());
  // Proves that the listing reached the core and is waiting there. Without this check the release
  // below could call an empty function.
  ASSERT_TRUE(bench.core->release);
  EXPECT_FALSE(listed->has_value());
  // Beginning anew ends the session the listing was asked under, while the core still holds its
  // answer.
  bench.parts.begin();
  // The answer itself is good and would decode to one device; it is dropped because of its session
  // and not its content. The drain then lets the waiting task finish on the main executor.
  bench.core->release();
  bench.main.drain();
  ASSERT_TRUE(listed->has_value() && !listed->value());
  EXPECT_EQ(listed->value().error().kind, Failure::Kind::cancelled);
}

}  // namespace
}  // namespace corvane::app::model::testing
