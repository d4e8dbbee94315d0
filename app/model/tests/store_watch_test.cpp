// The device store watched for a full disk: the first write refused for want of space is told once,
// other store errors are not, and the first write that goes through again is told once too.
#include "app/model/StoreWatch.h"

#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "app/kit/secrets/SecureStore.h"
#include "app/model/tests/ScriptedStore.h"

namespace corvane::app::model {
namespace {

using bridge::NativeError;
using testing::ScriptedStore;

TEST(StoreWatch, TellsOfAFullDiskOnceAndOfRoomOnce) {
  auto inner = std::make_shared<ScriptedStore>();
  std::vector<bool> told;
  StoreWatch watch(inner, [&told](bool full) { told.push_back(full); });
  const bridge::Bytes value{1, 2};

  watch.put("a", value);
  inner->failure = NativeError::storage("Store error");
  EXPECT_THROW(watch.put("b", value), NativeError);
  EXPECT_TRUE(told.empty()) << "another store error is no full disk";

  inner->failure = NativeError::storage(kit::SecureStore::diskFull);
  for (int i = 0; i < 3; ++i) {
    try {
      watch.put("c", value);
      ADD_FAILURE() << "the write went through";
    } catch (const NativeError& error) {
      EXPECT_TRUE(isDiskFull(error));
      EXPECT_EQ(error.reason(), kit::SecureStore::diskFull) << "passed on unchanged";
    }
  }
  EXPECT_THROW(watch.deleteKey("a"), NativeError);
  EXPECT_EQ(told, std::vector<bool>{true});
  EXPECT_TRUE(watch.full());
  EXPECT_FALSE(watch.probe());

  inner->failure.reset();
  EXPECT_TRUE(watch.probe());
  EXPECT_TRUE(inner->values.contains(StoreWatch::probeKey));
  watch.put("d", value);
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
  EXPECT_FALSE(watch.full());
  EXPECT_EQ(watch.get("d"), value);
}

}  // namespace
}  // namespace corvane::app::model
