// A reset of a store that can no longer be read replaces its device: the old device's id is kept
// in the settings across the reset, and the old device leaves the account only once the new one is
// set up, never when it is the new device itself, and again at the next opening after a failure.
#include <gtest/gtest.h>

#include "app/model/IgnoringAnswer.h"
#include "app/model/features/ReplacedDevices.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::model::testing {
namespace {

class ModelReplacedDevicesTest : public ModelFixture {
 public:
  ModelReplacedDevicesTest() {
    makeCore = [this](Log coreLog) {
      auto core = std::make_shared<FakeChatSession>(coreLog);
      core->device = nextDevice;
      core->needs = nextNeeds;
      core->devicesJson = listed;
      core->removeFailure = removeFailure;
      core->devicesFailure = listFailure;
      return core;
    };
  }

  // Alice's device "dev-old" opened once; its store can then no longer be read, and the reset
  // opens as `newDevice`, not yet linked.
  void resetInto(const std::string& newDevice) {
    ASSERT_NO_FATAL_FAILURE(openOnAnUnreadableStore());
    nextDevice = newDevice;
    nextNeeds = bridge::KeysNeed::link;
    ASSERT_TRUE(run(model->resetDevice()));
    ASSERT_EQ(model->phase(), AppModel::Phase::ready);
    ASSERT_EQ(model->keys(), bridge::KeysNeed::link);
  }

  // The settings as a later start reads them from disk.
  std::vector<std::string> replacedOnDisk() const {
    return kit::UserDefaults(storeFixture.root / "settings").replacedDevices(kit::DeviceStores::ownerId(aliceOwner));
  }

  // The new device linked (by the recovery key or another device), as the keys screen then checks.
  void setUp() {
    cores.back()->needs = bridge::KeysNeed::ready;
    ASSERT_TRUE(run(ignoringAnswer(model->refresher().checkKeys())));
  }

  std::string nextDevice = "dev-old";
  bridge::KeysNeed nextNeeds = bridge::KeysNeed::ready;
  std::string listed = R"([{"device":"dev-old"},{"device":"dev-new"}])";
  std::exception_ptr removeFailure;
  std::exception_ptr listFailure;
};

// A fixture of its own for each case of a table.
class ReplacedCase final : public ModelReplacedDevicesTest {
  void TestBody() override {}
};

TEST_F(ModelReplacedDevicesTest, TheOldDeviceIsKeptAcrossTheResetAndRemovedOnlyOnceTheNewOneIsSetUp) {
  ASSERT_NO_FATAL_FAILURE(resetInto("dev-new"));
  EXPECT_EQ(replacedOnDisk(), std::vector<std::string>{"dev-old"});
  EXPECT_TRUE(cores.back()->removedDevices.empty()) << "not while the new device waits to be linked";
  ASSERT_TRUE(run(ignoringAnswer(model->refresher().run())));
  EXPECT_TRUE(cores.back()->removedDevices.empty());

  ASSERT_NO_FATAL_FAILURE(setUp());
  EXPECT_EQ(cores.back()->removedDevices, std::vector<std::string>{"dev-old"});
  EXPECT_TRUE(replacedOnDisk().empty());
  EXPECT_FALSE(model->error());

  // The new device is this computer's now, and a later start removes nothing.
  EXPECT_EQ(kit::UserDefaults(storeFixture.root / "settings").deviceOf(kit::DeviceStores::ownerId(aliceOwner)),
            "dev-new");
  forgetModel();
  openReady();
  EXPECT_TRUE(cores.back()->removedDevices.empty());
}

TEST_F(ModelReplacedDevicesTest, NothingIsRemovedThatIsThisDeviceOrNoLongerListed) {
  struct Case {
    const char* what;
    std::string newDevice;
    std::string listed;
  };
  const Case cases[] = {
      {"the service named the new device as the old one", "dev-old", R"([{"device":"dev-old"}])"},
      {"the old device removed meanwhile", "dev-new", R"([{"device":"dev-new"}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReplacedCase fixture;
    fixture.listed = c.listed;
    ASSERT_NO_FATAL_FAILURE(fixture.resetInto(c.newDevice));
    ASSERT_NO_FATAL_FAILURE(fixture.setUp());
    EXPECT_TRUE(fixture.cores.back()->removedDevices.empty());
    EXPECT_TRUE(fixture.replacedOnDisk().empty()) << "nothing is left to try again";
    EXPECT_FALSE(fixture.model->error());
  }
}

TEST_F(ModelReplacedDevicesTest, AFailedRemovalIsTriedAgainAtTheNextOpeningOnly) {
  removeFailure = std::make_exception_ptr(bridge::NativeError::http(503, "chat unavailable (503)"));
  ASSERT_NO_FATAL_FAILURE(resetInto("dev-new"));
  ASSERT_NO_FATAL_FAILURE(setUp());
  EXPECT_EQ(cores.back()->removedDevices, std::vector<std::string>{"dev-old"});
  EXPECT_EQ(replacedOnDisk(), std::vector<std::string>{"dev-old"}) << "kept for the next opening";
  EXPECT_FALSE(model->error()) << "no banner for work the person did not ask for";
  // Not again within the same session.
  ASSERT_TRUE(run(ignoringAnswer(model->refresher().run())));
  ASSERT_TRUE(run(ignoringAnswer(model->refresher().checkKeys())));
  EXPECT_EQ(cores.back()->removedDevices.size(), 1u);

  // A listing that fails keeps it too.
  forgetModel();
  removeFailure = nullptr;
  nextNeeds = bridge::KeysNeed::ready;
  listFailure = std::make_exception_ptr(bridge::NativeError::http(0, "offline"));
  openReady();
  EXPECT_TRUE(cores.back()->removedDevices.empty());
  EXPECT_EQ(replacedOnDisk(), std::vector<std::string>{"dev-old"});

  forgetModel();
  listFailure = nullptr;
  openReady();
  EXPECT_EQ(cores.back()->removedDevices, std::vector<std::string>{"dev-old"});
  EXPECT_TRUE(replacedOnDisk().empty());
}

}  // namespace
}  // namespace corvane::app::model::testing
