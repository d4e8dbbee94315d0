// Saved rooms and key-package stores written by an earlier build must keep loading, and saving
// what was loaded must give back the very same bytes: a device that upgrades keeps its rooms.
//
// The fixtures in tests/fixtures were written once by this test with
// CORVANE_WRITE_STORAGE_FIXTURES set to that folder; never rewrite them to make a change pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "room/key_packages.h"
#include "room/room.h"
#include "room/tests/room_fixture.h"
#include "room/tests/sequencer.h"
#include "testing/build_paths.h"

namespace corvane::room {
namespace {

using testing::authority;
using testing::Sequencer;
using testing::test_clock;

std::filesystem::path fixture_path(groupbase::Suite suite, const std::string& name) {
  return std::filesystem::path(corvane::build_paths::room_fixtures) / (std::string(suite.name()) + "-" + name + ".state");
}

crypto::Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, crypto::ByteView bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A room that lived through several kinds of epoch: adds by Welcome, a rotation, an add the
// service proposed, a removal; with room keys of several generations and an unused key package.
void write_fixtures(groupbase::Suite suite, const std::filesystem::path& folder) {
  Sequencer service("stable-room", suite, 1'800'000'000'000);
  service.add_device("alice", "alice-device", 0x11);
  service.add_device("bob", "bob-device", 0x22);
  service.add_device("carol", "carol-device", 0x33);
  service.create("alice-device", "full");

  CommitRequest add_bob;
  add_bob.adds = {service.key_package("bob-device")};
  ASSERT_TRUE(service.commit_and_post("alice-device", add_bob));
  CommitRequest rotate;
  rotate.rotate = true;
  ASSERT_TRUE(service.commit_and_post("bob-device", rotate));
  service.propose_add(service.key_package("carol-device"));
  ASSERT_TRUE(service.commit_and_post("alice-device"));
  CommitRequest remove_carol;
  for (const Leaf& leaf : service.room("alice-device").leaves()) {
    if (leaf.device == "carol-device") remove_carol.remove_leaves.push_back(leaf.leaf);
  }
  ASSERT_TRUE(service.commit_and_post("bob-device", remove_carol));
  ASSERT_TRUE(service.key_package("bob-device").size() > 0);

  std::filesystem::create_directories(folder);
  write_file(folder / fixture_path(suite, "room-alice").filename(), service.room("alice-device").save());
  write_file(folder / fixture_path(suite, "room-bob").filename(), service.room("bob-device").save());
  write_file(folder / fixture_path(suite, "key-packages-bob").filename(), service.key_packages("bob-device").save());
}

class StorageStability : public ::testing::TestWithParam<groupbase::Suite::Value> {
 protected:
  [[nodiscard]] groupbase::Suite suite() const { return GetParam(); }
};

TEST_P(StorageStability, SavedStatesOfEarlierBuildsLoadAndSaveToTheSameBytes) {
  if (const char* folder = std::getenv("CORVANE_WRITE_STORAGE_FIXTURES"); folder != nullptr && *folder != '\0') {
    write_fixtures(suite(), folder);
    GTEST_SKIP() << "fixtures written to " << folder;
  }
  const struct {
    const char* name;
    Device device;
  } rooms[] = {{"room-alice", testing::make_device("alice", "alice-device", 0x11)},
               {"room-bob", testing::make_device("bob", "bob-device", 0x22)}};
  for (const auto& [name, device] : rooms) {
    const crypto::Bytes saved = read_file(fixture_path(suite(), name));
    ASSERT_FALSE(saved.empty()) << name;
    auto room = Room::load(saved, device, authority(), test_clock());
    ASSERT_TRUE(room) << name << ": " << room.error().message();
    EXPECT_TRUE(room->in_group()) << name;
    EXPECT_EQ(room->epoch().value(), std::optional<RoomEpoch>(RoomEpoch{4})) << name;
    const crypto::SecretBytes again = room->save();
    EXPECT_TRUE(std::equal(again.view().begin(), again.view().end(), saved.begin(), saved.end())) << name;
  }

  const crypto::Bytes saved = read_file(fixture_path(suite(), "key-packages-bob"));
  ASSERT_FALSE(saved.empty());
  auto packages = KeyPackages::load(saved);
  ASSERT_TRUE(packages) << packages.error().message();
  const crypto::SecretBytes again = packages->save();
  EXPECT_TRUE(std::equal(again.view().begin(), again.view().end(), saved.begin(), saved.end()));
}

// A room saved before keys were confirmed holds none it may carry on: its next commit makes a new
// room key, which it then carries on, across a restart too.
TEST_P(StorageStability, ARoomOfAnEarlierBuildConfirmsItsKeysByItsNextCommit) {
  const Device device = testing::make_device("alice", "alice-device", 0x11);
  auto room = Room::load(read_file(fixture_path(suite(), "room-alice")), device, authority(), test_clock());
  ASSERT_TRUE(room) << room.error().message();
  EXPECT_TRUE(room->keys().confirmed.empty());
  const Generation held = *room->keys().generation;

  CommitRequest plain;
  plain.now = 1'800'000'000'000;
  auto first = room->commit(plain, {});
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->key_records.size(), 2U) << "a new room key: its archive record and its epoch record";
  ASSERT_TRUE(room->commit_accepted(plain.now));
  const Generation made{held.value + 1};
  EXPECT_EQ(room->keys().confirmed, std::set<Generation>{made});

  auto again = Room::load(room->save().view(), device, authority(), test_clock());
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->keys().confirmed, std::set<Generation>{made});
  auto second = again->commit(plain, {});
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->key_records.size(), 1U) << "the confirmed key is carried on";
}

INSTANTIATE_TEST_SUITE_P(Suites, StorageStability,
                         ::testing::Values(groupbase::Suite::Classic, groupbase::Suite::PostQuantum),
                         [](const ::testing::TestParamInfo<groupbase::Suite::Value>& suite_info) {
                           return std::string(groupbase::Suite(suite_info.param).name());
                         });

}  // namespace
}  // namespace corvane::room
