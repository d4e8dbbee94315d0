// The devices a reset of this computer's store replaced, over the session parts and the settings
// alone, without a model: which of them leave the account, what is kept for the next opening when
// the listing or a removal fails, and that one session tries once.
#include <gtest/gtest.h>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/async/Cancellation.h"
#include "app/bridge/tests/ChatSessionStub.h"
#include "app/kit/secrets/DeviceStores.h"
#include "app/kit/secrets/tests/StoreFixture.h"
#include "app/model/features/ReplacedDevices.h"
#include "app/model/tests/FeatureStand.h"

namespace corvane::app::model::testing {
namespace {

const std::string kOwner = "alice@org";

// This device ("dev-new") and the account's devices as the test lists them.
class ReplacingCore final : public bridge::testing::ChatSessionStub {
 public:
  std::string deviceId() override { return "dev-new"; }
  async::Task<std::string> myDevices() override {
    // Counted before the failure is thrown, so a listing that fails still counts as one try.
    // Thrown inside the coroutine, the failure comes out when the task is awaited.
    ++listings;
    if (listFailure) std::rethrow_exception(listFailure);
    co_return listed;
  }
  async::Task<void> removeDevice(std::string device) override {
    // Noted before the failure is thrown, so `removed` holds the removals asked for, in order,
    // including those that failed.
    removed.push_back(device);
    if (removeFailures.contains(device)) std::rethrow_exception(removeFailures.at(device));
    co_return;
  }

  std::string listed = R"([{"device":"dev-old"},{"device":"dev-new"}])";
  std::exception_ptr listFailure;
  std::map<std::string, std::exception_ptr> removeFailures;
  int listings = 0;
  std::vector<std::string> removed;
};

async::Task<bool> removedOnceSetUp(ReplacedDevices& replaced) {
  co_await replaced.removeOnceSetUp(kOwner);
  co_return true;
}

struct ReplacingBench : FeatureStand {
  // Runs once the members below are built, so `core` exists; `devices` and `replaced` took their
  // access to the parts before this session was put in.
  ReplacingBench() { parts.session = core; }

  std::string store() const { return kit::DeviceStores::ownerId(kOwner); }
  std::vector<std::string> kept() const { return defaults.replacedDevices(store()); }
  // The owner's device `device` opened, then its store is reset.
  void resetFrom(const std::string& device) {
    // The order matters: `opened` notes the device the owner's store holds, and `replacing` moves
    // it to the kept list and forgets it as the current one. With no device noted, `replacing`
    // keeps nothing.
    replaced.opened(kOwner, device);
    replaced.replacing(kOwner);
  }
  void removeOnceSetUp() { started(main, removedOnceSetUp(replaced)); }

  // Must stay ahead of `defaults`, which refers into it; `replaced` in turn takes `devices` and
  // `defaults`. Members are built in the order they are declared.
  kit::testing::StoreFixture storeFixture;
  kit::UserDefaults& defaults = *storeFixture.defaults;
  std::shared_ptr<ReplacingCore> core = std::make_shared<ReplacingCore>();
  Devices devices{parts.access()};
  ReplacedDevices replaced{parts.access(), devices, defaults};
};

TEST(ReplacedDeviceSteps, OnlyListedDevicesOtherThanThisOneAreRemoved) {
  struct Case {
    const char* what;
    std::vector<std::string> replaced;
    std::vector<std::string> listed;
    ReplacedDeviceSteps steps;
  };
  // The expected steps are the devices to remove, then those to forget without asking. In
  // "several", a and c are listed and leave, in the order they were replaced and not that of the
  // listing; new is this device and b is no longer listed, so both are only forgotten. A list that
  // lacks this device yields no steps, so nothing is removed or forgotten on its word.
  const Case cases[] = {
      {"still listed", {"old"}, {"old", "new"}, {{"old"}, {}}},
      {"gone already", {"old"}, {"new"}, {{}, {"old"}}},
      {"this device itself", {"new"}, {"old", "new"}, {{}, {"new"}}},
      {"named twice", {"old", "old"}, {"old", "new"}, {{"old"}, {"old"}}},
      {"several", {"a", "new", "b", "c"}, {"c", "new", "a"}, {{"a", "c"}, {"new", "b"}}},
      {"an empty list, as a refused listing reads", {"old"}, {}, {{}, {}}},
      {"a list without this device", {"old", "gone"}, {"old"}, {{}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<MyDevice> listed;
    for (const std::string& device : c.listed) listed.push_back(MyDevice{device, std::nullopt, std::nullopt});
    EXPECT_EQ(replacedDeviceSteps(c.replaced, "new", listed), c.steps);
  }
}

TEST(ReplacedDevices, AResetKeepsTheDeviceTheStoreHeldAndTheNextOpeningNamesANewOne) {
  ReplacingBench bench;
  bench.replaced.replacing(kOwner);
  EXPECT_TRUE(bench.kept().empty()) << "no device of the owner known";

  bench.resetFrom("dev-old");
  EXPECT_EQ(bench.kept(), std::vector<std::string>{"dev-old"});
  EXPECT_EQ(bench.defaults.deviceOf(bench.store()), std::nullopt);
  // A second reset before any opening adds nothing; one after the next opening adds that device.
  bench.replaced.replacing(kOwner);
  // The same device replaced again leaves a single entry, while dev-2 goes behind it: the list
  // runs from oldest to newest.
  bench.resetFrom("dev-old");
  EXPECT_EQ(bench.kept(), std::vector<std::string>{"dev-old"});
  bench.resetFrom("dev-2");
  EXPECT_EQ(bench.kept(), (std::vector<std::string>{"dev-old", "dev-2"}));
  EXPECT_TRUE(bench.defaults.replacedDevices(kit::DeviceStores::ownerId("bob@org")).empty());
}

TEST(ReplacedDevices, AtMostSixteenAreKeptAndTheOldestGoesFirst) {
  ReplacingBench bench;
  std::vector<std::string> expected;
  // The names differ because a repeated one would add no entry. With room for sixteen, nineteen
  // resets run from dev-0 to dev-18; dev-0, dev-1 and dev-2 drop out and dev-3 to dev-18 stay.
  for (std::size_t at = 0; at < ReplacedDevices::kKept + 3; ++at) {
    bench.resetFrom("dev-" + std::to_string(at));
    if (at >= 3) expected.push_back("dev-" + std::to_string(at));
  }
  EXPECT_EQ(bench.kept(), expected);
}

TEST(ReplacedDevices, OnceSetUpTheListedOldDeviceLeavesAndIsForgotten) {
  ReplacingBench bench;
  // Under the default listing dev-old is listed and gets removed, while dev-gone is not listed and
  // dev-new is this device, so those two are dropped without a request.
  bench.resetFrom("dev-old");
  bench.resetFrom("dev-gone");
  bench.resetFrom("dev-new");
  bench.removeOnceSetUp();
  EXPECT_EQ(bench.core->removed, std::vector<std::string>{"dev-old"}) << "never this device, nor one not listed";
  EXPECT_TRUE(bench.kept().empty());
  EXPECT_FALSE(bench.parts.banner());
}

TEST(ReplacedDevices, AFailedListingOrRemovalIsKeptForTheNextSessionOnly) {
  struct Case {
    const char* what;
    bool listingFails;
    std::exception_ptr failure;
  };
  const Case cases[] = {
      {"a 5xx listing", true, std::make_exception_ptr(bridge::NativeError::http(503, "chat unavailable (503)"))},
      {"an offline listing", true, std::make_exception_ptr(bridge::NativeError::http(0, "offline"))},
      {"a 5xx removal", false, std::make_exception_ptr(bridge::NativeError::http(503, "chat unavailable (503)"))},
      {"a refused removal", false, std::make_exception_ptr(bridge::NativeError::refused("no"))},
      {"a cancelled removal", false, std::make_exception_ptr(async::CancelledError())},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.what);
    ReplacingBench bench;
    bench.resetFrom("dev-old");
    if (item.listingFails) {
      bench.core->listFailure = item.failure;
    } else {
      bench.core->removeFailures["dev-old"] = item.failure;
    }
    bench.removeOnceSetUp();
    EXPECT_EQ(bench.kept(), std::vector<std::string>{"dev-old"});
    EXPECT_FALSE(bench.parts.banner()) << "no banner for work the person did not ask for";

    // Not again within the same session.
    bench.core->listFailure = nullptr;
    // With the failures lifted, a second try would succeed and empty the list; the count staying
    // at 1 shows that the failed try used up this session's only one.
    bench.core->removeFailures.clear();
    bench.removeOnceSetUp();
    EXPECT_EQ(bench.core->listings, 1);

    // A new session allows one more try. By its end a failed removal has left dev-old in `removed`
    // twice and a failed listing only once, hence the look at the last entry alone.
    bench.parts.begin();
    bench.removeOnceSetUp();
    EXPECT_EQ(bench.core->listings, 2);
    EXPECT_EQ(bench.core->removed.back(), "dev-old");
    EXPECT_TRUE(bench.kept().empty());
  }
}

TEST(ReplacedDevices, OneFailedRemovalKeepsOnlyItselfAndTheOthersGoOn) {
  ReplacingBench bench;
  bench.core->listed = R"([{"device":"a"},{"device":"b"},{"device":"dev-new"}])";
  bench.resetFrom("a");
  bench.resetFrom("b");
  // a is asked for first and fails, so b being removed shows that the loop went on past the
  // failure.
  bench.core->removeFailures["a"] = std::make_exception_ptr(bridge::NativeError::http(500, "down"));
  bench.removeOnceSetUp();
  EXPECT_EQ(bench.core->removed, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(bench.kept(), std::vector<std::string>{"a"});
}

TEST(ReplacedDevices, WithoutASessionOrWithNothingKeptNothingIsAsked) {
  ReplacingBench bench;
  bench.removeOnceSetUp();
  EXPECT_EQ(bench.core->listings, 0) << "nothing kept";

  bench.resetFrom("dev-old");
  // Only the parts lose the session; `bench.core` still holds the stub, so its count can be read.
  // The device stays kept for a later session.
  bench.parts.session.reset();
  bench.removeOnceSetUp();
  EXPECT_EQ(bench.core->listings, 0);
  EXPECT_EQ(bench.kept(), std::vector<std::string>{"dev-old"});
}

}  // namespace
}  // namespace corvane::app::model::testing
