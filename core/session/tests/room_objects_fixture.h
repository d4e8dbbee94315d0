/*
 * Builds the starting point for tests that work through the exported record types: alice's room
 * with its group made, and a key-package store for bob. The device and authority helpers take the
 * room tests' own fixtures and repack them as exported records, so both sides share one
 * certificate authority. SetUp leaves alice alone in the group. A test calls add_bob to commit him
 * in, then gives the output to a room from bob_empty_room, since nothing here performs his join.
 */
#pragma once

// Devices of one authority as the exported records carry them, and a room that alice created and
// bob joined from a Welcome, for the tests of the room and key-package objects.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ffi_types/core_records.h"
#include "room/tests/room_fixture.h"
#include "session/chat_key_packages.h"
#include "session/chat_room.h"
#include "session/key_functions.h"

namespace corvane::session::testing {

// The same instant as kNowSeconds, in milliseconds: 1'750'000'000 * 1000. Commits take this one
// and key-package generation takes the seconds, so the two must be changed together.
constexpr std::int64_t kNow = 1'750'000'000'000;
constexpr std::uint64_t kNowSeconds = 1'750'000'000;
constexpr std::string_view kRoomId = "r1";
inline const crypto::Bytes kGroupId(32, 0x47);

inline ffi_types::DeviceKeys device_keys(const std::string& user, const std::string& device, std::uint8_t seed_byte) {
  room::Device made = room::testing::make_device(user, device, seed_byte);
  return {std::move(made.user), std::move(made.device), std::move(made.seed), std::move(made.certificate)};
}

// The seed is duplicated through its own clone() while the other fields are copied plainly. Rooms
// take their keys by value, and this lets the fixture's const keys serve for several rooms.
inline ffi_types::DeviceKeys clone(const ffi_types::DeviceKeys& keys) {
  return {keys.user, keys.device, keys.seed.clone(), keys.certificate};
}

inline ffi_types::Authority authority() {
  const groupbase::CertificateAuthority ca = room::testing::authority();
  return {ca.product, ca.org, ca.cert_public_key};
}

// One person's membership key pair of one version.
struct Person {
  std::string user;
  std::uint64_t version = 1;
  // Made once for each Person constructed. member() and membership() both read this pair, so the
  // public key listed for a person matches the private key handed out for them.
  ffi_types::KeyPair pair = new_key_pair().value();

  [[nodiscard]] ffi_types::Member member() const { return {user, version, pair.public_key}; }
  [[nodiscard]] ffi_types::MembershipPair membership() const {
    return {version, pair.private_key.clone(), pair.public_key};
  }
};

class RoomObjects : public ::testing::Test {
 protected:
  // The assertions end SetUp at the first failure, so alice_room is not used unless it was
  // created.
  void SetUp() override {
    auto created = ChatRoom::empty(std::string(kRoomId), clone(alice_keys), authority());
    ASSERT_TRUE(created.has_value()) << created.error().reason;
    alice_room = std::move(*created);
    const auto group =
        alice_room->create_group(kGroupId, room::testing::service_key(), ffi_types::RoomSuite::PostQuantum, 0);
    ASSERT_TRUE(group.has_value()) << group.error().reason;
    bob_packages = *ChatKeyPackages::create();
  }

  // Names bob from the start, whether or not his device is in the group yet; add_bob passes this
  // list with the commit that adds him.
  [[nodiscard]] std::vector<ffi_types::Member> members() const { return {alice.member(), bob.member()}; }

  // Alice commits adding bob's fresh key package; the service accepts it. The commit's output.
  ffi_types::CommitOutput add_bob() {
    // The package's time is in seconds, while the commit below takes milliseconds.
    const auto package = bob_packages->generate_at(bob_keys, ffi_types::RoomSuite::PostQuantum, kNowSeconds);
    EXPECT_TRUE(package.has_value()) << package.error().reason;
    ffi_types::CommitRequest request;
    request.adds = {*package};
    request.now = kNow;
    auto output = alice_room->commit(request, members());
    EXPECT_TRUE(output.has_value()) << output.error().reason;
    // Acceptance is a separate step after commit(), standing in for the service's answer.
    EXPECT_TRUE(alice_room->commit_accepted(kNow).has_value());
    return std::move(*output);
  }

  // Bob's empty room for r1.
  std::shared_ptr<ChatRoom> bob_empty_room() {
    return ChatRoom::empty(std::string(kRoomId), clone(bob_keys), authority()).value();
  }

  // The differing seed bytes, 0x01 and 0x02, give the two devices different seeds.
  const ffi_types::DeviceKeys alice_keys = device_keys("alice", "alice-laptop", 0x01);
  const ffi_types::DeviceKeys bob_keys = device_keys("bob", "bob-laptop", 0x02);
  const Person alice{"alice"};
  const Person bob{"bob"};
  std::shared_ptr<ChatRoom> alice_room;
  std::shared_ptr<ChatKeyPackages> bob_packages;
};

}  // namespace corvane::session::testing
