// A service group saved by an earlier build must keep loading, and saving what was loaded must
// give back the very same bytes: the service keeps its rooms across upgrades.
//
// The fixtures in tests/fixtures were written once by this test with
// CORVANE_WRITE_STORAGE_FIXTURES set to that folder; never rewrite them to make a change pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "room/tests/room_fixture.h"
#include "room/tests/sequencer.h"
#include "service/service_group.h"
#include "testing/build_paths.h"

namespace corvane::service {
namespace {

using groupbase::Suite;
using room::CommitRequest;
using room::testing::Sequencer;

std::filesystem::path fixture_path(Suite suite) {
  return std::filesystem::path(corvane::build_paths::service_fixtures) / (std::string(suite.name()) + "-service-group.state");
}

crypto::Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The service's group of a room that two commits moved on: an add by Welcome and a rotation.
void write_fixture(Suite suite, const std::filesystem::path& folder) {
  Sequencer seq("stable-room", suite, 1'800'000'000'000);
  seq.add_device("alice", "alice-device", 0x11);
  seq.add_device("bob", "bob-device", 0x22);
  seq.create("alice-device", "full");
  const ServiceRules rules{room::testing::authority(), room::testing::service_key(), seq.now(), suite};
  auto imported = ServiceGroup::import(seq.room("alice-device").group_info().value(), "alice-device", rules);
  ASSERT_TRUE(imported) << imported.error().reason;
  ServiceGroup group = std::move(imported->group);

  CommitRequest add_bob;
  add_bob.adds = {seq.key_package("bob-device")};
  CommitRequest rotate;
  rotate.rotate = true;
  const std::pair<const char*, CommitRequest> commits[] = {{"alice-device", add_bob}, {"bob-device", rotate}};
  for (const auto& [device, request] : commits) {
    const uint64_t made_in = seq.room(device).epoch().value()->value;
    auto output = seq.commit(device, request);
    ASSERT_TRUE(output) << output.error().message();
    auto accepted = group.check_commit(output->commit, output->group_info, {}, device, rules);
    ASSERT_TRUE(accepted) << accepted.error().reason;
    ASSERT_TRUE(seq.post(device, made_in, *output));
    auto loaded = ServiceGroup::load(accepted->state);
    ASSERT_TRUE(loaded) << loaded.error().message();
    group = std::move(*loaded);
  }

  std::filesystem::create_directories(folder);
  const crypto::Bytes saved = group.save();
  std::ofstream out(folder / fixture_path(suite).filename(), std::ios::binary);
  out.write(reinterpret_cast<const char*>(saved.data()), static_cast<std::streamsize>(saved.size()));
}

class ServiceStorageStability : public ::testing::TestWithParam<Suite::Value> {};

TEST_P(ServiceStorageStability, SavedGroupsOfEarlierBuildsLoadAndSaveToTheSameBytes) {
  const Suite suite = GetParam();
  if (const char* folder = std::getenv("CORVANE_WRITE_STORAGE_FIXTURES"); folder != nullptr && *folder != '\0') {
    write_fixture(suite, folder);
    GTEST_SKIP() << "fixture written to " << folder;
  }
  const crypto::Bytes saved = read_file(fixture_path(suite));
  ASSERT_FALSE(saved.empty());
  auto group = ServiceGroup::load(saved);
  ASSERT_TRUE(group) << group.error().message();
  EXPECT_EQ(group->epoch(), 2u);
  EXPECT_EQ(group->save(), saved);
}

INSTANTIATE_TEST_SUITE_P(Suites, ServiceStorageStability, ::testing::Values(Suite::Classic, Suite::PostQuantum),
                         [](const ::testing::TestParamInfo<Suite::Value>& suite_info) {
                           return std::string(Suite(suite_info.param).name());
                         });

}  // namespace
}  // namespace corvane::service
