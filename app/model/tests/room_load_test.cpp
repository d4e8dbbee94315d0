/*
 * Pins the starting values of a room load record and the mapping between its status values and
 * their raw text.
 */
#include "app/model/values/RoomLoad.h"

#include <gtest/gtest.h>

namespace corvane::app::model {
namespace {

TEST(RoomLoadRecord, NewRecordIsQueuedAndEmpty) {
  const RoomLoad load;
  EXPECT_EQ(load.status, RoomLoad::Status::queued);
  EXPECT_EQ(load.head, 0u);
  EXPECT_EQ(load.after, 0u);
  EXPECT_EQ(load.attempts, 0);
  EXPECT_EQ(load.unreadable, 0);
  EXPECT_EQ(load.loaded, 0);
  EXPECT_FALSE(load.force);
  EXPECT_FALSE(load.cacheRead);
  EXPECT_EQ(load.lastError, std::nullopt);
}

TEST(RoomLoadRecord, StatusReadsOnlyExactRawValues) {
  // Each status goes out through rawValue and back through roomLoadStatus, so a name the two
  // functions disagree on fails with that name printed.
  for (const auto status : {RoomLoad::Status::queued, RoomLoad::Status::loading, RoomLoad::Status::done,
                            RoomLoad::Status::cached, RoomLoad::Status::partial, RoomLoad::Status::failed}) {
    EXPECT_EQ(roomLoadStatus(rawValue(status)), status) << rawValue(status);
  }
  EXPECT_EQ(rawValue(RoomLoad::Status::queued), "queued");
  // Near misses give nullopt instead of a fallback status: wrong case, a leading space, empty
  // text, an unlisted word.
  for (const char* raw : {"Queued", "QUEUED", " queued", "", "idle"})
    EXPECT_EQ(roomLoadStatus(raw), std::nullopt) << raw;
}

}  // namespace
}  // namespace corvane::app::model
