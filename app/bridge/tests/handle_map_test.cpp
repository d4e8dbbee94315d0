/*
 * Checks the map that gives objects numeric handles: numbering from one without reuse, a
 * stale-handle error for unknown handles, shared ownership of stored objects, and distinct handles
 * when several threads insert and remove at once.
 */
#include "app/bridge/HandleMap.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace corvane::app::bridge {
namespace {

// True for a BoundaryError with both the stale kind and its exact text. Other exception types are
// not caught and fail the test.
bool isStale(const auto& call) {
  try {
    call();
  } catch (const BoundaryError& error) {
    return error.kind() == BoundaryError::Kind::unexpectedStaleHandle &&
           error.description() == "The object in the handle map has been dropped already";
  }
  return false;
}

TEST(HandleMap, HandlesStartAtOneAndAreNeverReused) {
  HandleMap<std::string> map;
  const auto first = map.insert("a");
  const auto second = map.insert("b");
  EXPECT_EQ(first, 1U);
  EXPECT_EQ(second, 2U);
  EXPECT_EQ(map.remove(first), "a");
  // Handle 1 is free again by now, yet the next one is 3: numbering moves on, so an old handle
  // cannot reach a new object.
  EXPECT_EQ(map.insert("c"), 3U);
  EXPECT_EQ(map.get(second), "b");
  EXPECT_TRUE(isStale([&] { (void)map.get(first); }));
  EXPECT_TRUE(isStale([&] { (void)map.remove(first); }));
  // Zero is not a handle the map gives out, since numbering starts at one.
  EXPECT_TRUE(isStale([&] { (void)map.get(0); }));
  EXPECT_EQ(map.size(), 2U);
}

TEST(HandleMap, SameObjectTwiceGetsTwoHandlesAndOutlivesRemovalWhileRetained) {
  HandleMap<std::shared_ptr<int>> map;
  const auto object = std::make_shared<int>(5);
  const auto a = map.insert(object);
  const auto b = map.insert(object);
  EXPECT_NE(a, b);
  const auto retained = map.get(a);
  (void)map.remove(a);
  EXPECT_EQ(*retained, 5);
  EXPECT_EQ(*map.get(b), 5);  // freeing one handle leaves the other
  // The three owners are object, retained and the copy stored under b; the copy under a went with
  // its removal.
  EXPECT_EQ(object.use_count(), 3);
}

TEST(HandleMap, ConcurrentInsertsAndRemovalsKeepHandlesDistinct) {
  HandleMap<int> map;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  std::vector<std::vector<std::uint64_t>> handles(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&map, &handles, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const auto handle = map.insert(i);
        // Each thread appends to its own inner vector, so the lists need no lock.
        handles[static_cast<std::size_t>(t)].push_back(handle);
        // Even values of i are removed at once: 250 of 500 per thread, which leaves 1000 of 2000
        // in the map.
        if (i % 2 == 0) {
          EXPECT_EQ(map.remove(handle), i);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::uint64_t> all;
  for (const auto& list : handles) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
  EXPECT_EQ(*all.begin(), 1U);
  // 2000 distinct handles with lowest 1 and highest 2000 leave no room for a gap or a duplicate.
  EXPECT_EQ(*all.rbegin(), static_cast<std::uint64_t>(kThreads * kPerThread));
  EXPECT_EQ(map.size(), static_cast<std::size_t>(kThreads * kPerThread / 2));
}

}  // namespace
}  // namespace corvane::app::bridge
