// The exported key-package store: its saved state, and packages made on the system clock.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mls/keypackages/key_package_validation.h"
#include "mls/messages/mls_message.h"
#include "session/tests/room_objects_fixture.h"

namespace corvane::session::testing {
namespace {

using crypto::Bytes;

TEST_F(RoomObjects, SavedKeyPackagesLoadAnEqualStoreThatStillJoins) {
  const crypto::SecretBytes empty = bob_packages->save();
  EXPECT_EQ((*ChatKeyPackages::load(empty.view()))->save(), empty);

  // The Welcome is made for a package generated before the save; the loaded store holds its keys.
  const ffi_types::CommitOutput added = add_bob();
  ASSERT_TRUE(bob_packages->generate_at(bob_keys, ffi_types::RoomSuite::Classic, kNowSeconds));
  const crypto::SecretBytes saved = bob_packages->save();
  const auto loaded = ChatKeyPackages::load(saved.view());
  ASSERT_TRUE(loaded.has_value()) << loaded.error().reason;
  EXPECT_EQ((*loaded)->save(), saved);

  const auto bob_room = bob_empty_room();
  const auto joined = bob_room->join_welcome(*added.welcome, **loaded, 0, kNow, *alice_room->ratchet_tree());
  ASSERT_TRUE(joined.has_value()) << joined.error().reason;
  // The package used is gone from the store that joined, not from the other one.
  EXPECT_NE((*loaded)->save(), saved);
  EXPECT_EQ(bob_packages->save(), saved);

  const std::string junk = "[[\"not base64\"]]";
  EXPECT_FALSE(ChatKeyPackages::load(Bytes(junk.begin(), junk.end())).has_value());
}

// The exported generate takes no time: the package's lifetime starts an hour before the system
// clock's time.
TEST_F(RoomObjects, GenerateDatesThePackageByTheSystemClock) {
  const auto seconds_now = [] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  };
  const std::uint64_t before = seconds_now();
  const auto package = bob_packages->generate(bob_keys, ffi_types::RoomSuite::PostQuantum);
  const std::uint64_t after = seconds_now();
  ASSERT_TRUE(package.has_value()) << package.error().reason;

  auto in = mls::KeyPackageIn::from_message(*package);
  ASSERT_TRUE(in.has_value());
  const mls::KeyPackage& made = in->unverified();
  EXPECT_EQ(made.cipher_suite, mls::CipherSuite::Mlkem768X25519Aes256GcmSha384Ed25519);
  const auto& lifetime = std::get<mls::KeyPackageLeaf>(made.leaf_node.source).lifetime;
  EXPECT_GE(lifetime.not_before, before - 3600);
  EXPECT_LE(lifetime.not_before, after - 3600);

  // The room takes it as bob's device.
  const std::vector<Bytes> adds = {*package};
  const auto found = alice_room->candidates(adds);
  ASSERT_TRUE(found.has_value()) << found.error().reason;
  EXPECT_EQ(*found, (std::vector<ffi_types::Candidate>{{"bob-laptop", "bob", "user", made.leaf_node.signature_key}}));
}

}  // namespace
}  // namespace corvane::session::testing
