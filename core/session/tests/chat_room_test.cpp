// The exported room object over the core's room: conversions, its own checks, commits between two
// devices and its lock.
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/ed25519.h"
#include "ffi_types/room_suite_wire.h"
#include "session/testing/lock_fault.h"
#include "session/tests/room_objects_fixture.h"
#include "testing/text_bytes.h"

namespace corvane::session::testing {
namespace {

using crypto::Bytes;

using corvane::testing::bytes_of;

TEST_F(RoomObjects, ADeviceSeedOfAnotherLengthBuildsNothing) {
  const crypto::SecretBytes saved = alice_room->save();
  const crypto::SecretBytes packages_before = bob_packages->save();
  for (const size_t size : {0u, 31u, 33u}) {
    ffi_types::DeviceKeys bad = clone(alice_keys);
    bad.seed = crypto::SecretBytes(Bytes(size, 1));
    EXPECT_EQ(ChatRoom::empty("r1", bad, authority()).error().reason, "a device seed is 32 bytes") << size;
    EXPECT_EQ(ChatRoom::load(saved.view(), bad, authority()).error().reason, "a device seed is 32 bytes") << size;
    EXPECT_EQ(bob_packages->generate(bad, ffi_types::RoomSuite::PostQuantum).error().reason,
              "a device seed is 32 bytes")
        << size;
  }
  EXPECT_EQ(bob_packages->save(), packages_before);
}

TEST_F(RoomObjects, AnEmptyRoomHasNoEpochUntilItsGroupIsCreated) {
  const auto room = bob_empty_room();
  EXPECT_FALSE(room->in_group());
  EXPECT_FALSE(room->epoch()->has_value());
  EXPECT_EQ(room->history_mode(), "from-join");
  EXPECT_EQ(room->encrypt("m1", bytes_of("x")).error().reason, "not in this room yet");
  EXPECT_FALSE(room->group_info().has_value());

  ASSERT_TRUE(room->create_group(Bytes(32, 0x48), room::testing::service_key(), ffi_types::RoomSuite::Classic, 10));
  EXPECT_TRUE(room->in_group());
  EXPECT_EQ(*room->epoch(), 10u);
  // The suite crosses the boundary as 1 and 2, not as its ciphersuite number.
  EXPECT_EQ(room->suite(), ffi_types::RoomSuite::Classic);
  EXPECT_EQ(ffi_types::wire_index(room->suite()), 1u);
  EXPECT_EQ(alice_room->suite(), ffi_types::RoomSuite::PostQuantum);
  EXPECT_EQ(ffi_types::wire_index(alice_room->suite()), 2u);
  EXPECT_EQ(room->leaves().size(), 1u);
  EXPECT_EQ(room->leaves()[0].user, "bob");
}

TEST_F(RoomObjects, AJoinedDeviceReadsWhatTheCreatorWrites) {
  const ffi_types::CommitOutput added = add_bob();
  ASSERT_TRUE(added.welcome.has_value());
  ASSERT_EQ(added.changes.size(), 1u);
  EXPECT_EQ(added.changes[0], (ffi_types::DeviceChange{"bob-laptop", "bob", true, true}));

  const auto bob_room = bob_empty_room();
  const Bytes tree = *alice_room->ratchet_tree();
  const auto joined = bob_room->join_welcome(*added.welcome, *bob_packages, 0, kNow, tree);
  ASSERT_TRUE(joined.has_value()) << joined.error().reason;
  EXPECT_EQ(*bob_room->epoch(), *alice_room->epoch());
  EXPECT_EQ(bob_room->leaves().size(), 2u);

  const auto sent = alice_room->encrypt("m1", bytes_of("{\"kind\":\"message\"}"));
  ASSERT_TRUE(sent.has_value()) << sent.error().reason;
  const Bytes alice_key = alice_room->leaves()[0].signature_key;
  const auto read = bob_room->decrypt(sent->epoch, "alice-laptop", "m1", sent->record, alice_key, false);
  ASSERT_TRUE(read.has_value()) << read.error().reason;
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((*read)->expose(), bytes_of("{\"kind\":\"message\"}"));

  // The stateless decryption agrees, given the epoch key.
  const auto epoch_key = bob_room->epoch_key(sent->epoch);
  ASSERT_TRUE(epoch_key.has_value());
  EXPECT_EQ(decrypt_record(epoch_key->view(), alice_key, "r1", sent->epoch, "alice-laptop", "m1", sent->record, false)
                ->expose(),
            bytes_of("{\"kind\":\"message\"}"));

  // No key held for another epoch: nothing, not a failure.
  EXPECT_FALSE(bob_room->decrypt(sent->epoch + 5, "alice-laptop", "m1", sent->record, alice_key, false)->has_value());
  EXPECT_FALSE(bob_room->epoch_key(sent->epoch + 5).has_value());
}

// The core room asks its caller whether to admit each device another member's commit adds; the
// exported room has no such test, so every added device comes back admitted.
TEST_F(RoomObjects, ApplyCommitAdmitsEveryAddedDevice) {
  const ffi_types::CommitOutput added = add_bob();
  const auto bob_room = bob_empty_room();
  ASSERT_TRUE(bob_room->join_welcome(*added.welcome, *bob_packages, 0, kNow, *alice_room->ratchet_tree()));

  // Carol, whom no one vouched for, joins through alice's commit.
  const auto carol_packages = *ChatKeyPackages::create();
  const ffi_types::DeviceKeys carol_keys = device_keys("carol", "carol-phone", 0x03);
  ffi_types::CommitRequest request;
  request.adds = {*carol_packages->generate_at(carol_keys, ffi_types::RoomSuite::PostQuantum, kNowSeconds)};
  request.now = kNow;
  const auto output = alice_room->commit(request, members());
  ASSERT_TRUE(output.has_value()) << output.error().reason;
  ASSERT_TRUE(alice_room->commit_accepted(kNow));

  const auto changes = bob_room->apply_commit(output->commit, output->key_records, kNow);
  ASSERT_TRUE(changes.has_value()) << changes.error().reason;
  ASSERT_TRUE(changes->has_value());
  EXPECT_EQ(**changes, (std::vector<ffi_types::DeviceChange>{{"carol-phone", "carol", true, true}}));
  EXPECT_EQ(*bob_room->epoch(), *alice_room->epoch());

  // The same commit again is for an epoch gone by: nothing, and the room stays where it is.
  const auto again = bob_room->apply_commit(output->commit, output->key_records, kNow);
  ASSERT_TRUE(again.has_value()) << again.error().reason;
  EXPECT_FALSE(again->has_value());
  EXPECT_FALSE(bob_room->apply_commit(bytes_of("not a commit"), {}, kNow).has_value());
}

// A user listed twice in members_ is sealed to once, with the later entry's key.
TEST_F(RoomObjects, OfTwoEntriesForOneUserTheLaterCounts) {
  const std::vector<ffi_types::NumberedKey> archives = [] {
    std::vector<ffi_types::NumberedKey> keys;
    keys.push_back({0, crypto::SecretBytes(Bytes(32, 0x70))});
    return keys;
  }();
  ASSERT_EQ(alice_room->import_keys(archives, {}), 1u);

  const Person alice_v2{"alice", 2};
  const std::vector<ffi_types::Member> listed = {alice.member(), bob.member(), alice_v2.member()};
  const auto sealed = alice_room->seal_envelopes(listed, std::nullopt);
  ASSERT_TRUE(sealed.has_value()) << sealed.error().reason;
  ASSERT_EQ(sealed->size(), 2u);
  EXPECT_EQ((*sealed)[0].user, "alice");
  EXPECT_EQ((*sealed)[0].version, 2u);
  EXPECT_EQ((*sealed)[1].user, "bob");

  // Another device of alice opens it with the version-2 pair; of two pairs of one version the later
  // counts too.
  const auto phone = *ChatRoom::empty("r1", device_keys("alice", "alice-phone", 0x04), authority());
  std::vector<ffi_types::MembershipPair> pairs;
  pairs.push_back(alice_v2.membership());
  pairs.back().private_key = crypto::SecretBytes(Bytes(32, 0x99));
  pairs.push_back(alice_v2.membership());
  EXPECT_EQ(phone->open_envelopes(*sealed, pairs), 1u);
  EXPECT_EQ(phone->held_generations(), std::vector<std::uint64_t>{0});

  // A commit that makes a new room key seals it to the later entry as well.
  ffi_types::CommitRequest rotate;
  rotate.rotate = true;
  rotate.now = kNow;
  const auto output = alice_room->commit(rotate, listed);
  ASSERT_TRUE(output.has_value()) << output.error().reason;
  ASSERT_FALSE(output->envelopes.empty());
  for (const auto& envelope : output->envelopes) {
    if (envelope.user == "alice") {
      EXPECT_EQ(envelope.version, 2u);
    }
  }
  ASSERT_TRUE(alice_room->commit_refused());
}

// Key material counts only when it is v2 and signed by the committer named, over that commit.
TEST_F(RoomObjects, AbsorbKeyMaterialTakesOnlyTheNamedCommittersRecords) {
  ffi_types::CommitRequest rotate;
  rotate.rotate = true;
  rotate.now = kNow;
  const auto output = alice_room->commit(rotate, members());
  ASSERT_TRUE(output.has_value()) << output.error().reason;
  ASSERT_TRUE(alice_room->commit_accepted(kNow));
  const std::uint64_t epoch = **alice_room->epoch();
  const std::vector<std::uint64_t> generations = alice_room->held_generations();
  ASSERT_FALSE(generations.empty());

  // Alice's other device holds the new epoch's key and learns the room key from the archive record.
  const auto phone = *ChatRoom::empty("r1", device_keys("alice", "alice-phone", 0x04), authority());
  std::vector<ffi_types::NumberedKey> epochs;
  epochs.push_back({epoch, std::move(*alice_room->epoch_key(epoch))});
  ASSERT_EQ(phone->import_keys({}, epochs), 1u);

  const Bytes alice_key = alice_room->leaves()[0].signature_key;
  const Bytes bob_key = *crypto::ed25519_public_key(bob_keys.seed.view());
  phone->absorb_key_material(output->key_records, std::nullopt);  // v1 only
  phone->absorb_key_material(output->key_records, ffi_types::Committer{output->commit, "alice-laptop", bob_key});
  phone->absorb_key_material(output->key_records,
                             ffi_types::Committer{bytes_of("another commit"), "alice-laptop", alice_key});
  EXPECT_TRUE(phone->held_generations().empty());

  phone->absorb_key_material(output->key_records, ffi_types::Committer{output->commit, "alice-laptop", alice_key});
  EXPECT_EQ(phone->held_generations(), generations);
}

TEST_F(RoomObjects, SavedStateLoadsAnEqualRoom) {
  alice_room->set_history_mode("full", false);
  alice_room->note_generation(5);
  std::vector<ffi_types::NumberedKey> archives;
  archives.push_back({3, crypto::SecretBytes(Bytes(32, 0x71))});
  ASSERT_EQ(alice_room->import_keys(archives, {}), 1u);
  EXPECT_FALSE(alice_room->needs_update(kNow));  // starts the update clock

  const crypto::SecretBytes saved = alice_room->save();
  const auto loaded = ChatRoom::load(saved.view(), clone(alice_keys), authority());
  ASSERT_TRUE(loaded.has_value()) << loaded.error().reason;
  const auto& room = *loaded;
  EXPECT_EQ(room->save(), saved);
  EXPECT_EQ(*room->epoch(), *alice_room->epoch());
  EXPECT_EQ(room->suite(), ffi_types::RoomSuite::PostQuantum);
  EXPECT_EQ(room->history_mode(), "full");
  EXPECT_FALSE(room->history_authenticated());
  EXPECT_EQ(room->held_generations(), std::vector<std::uint64_t>{3});
  EXPECT_FALSE(room->needs_update(kNow + 604'799'999));
  EXPECT_TRUE(room->needs_update(kNow + 604'800'000));
  EXPECT_EQ(*room->group_info(), *alice_room->group_info());

  EXPECT_FALSE(ChatRoom::load(bytes_of("not a state"), clone(alice_keys), authority()).has_value());
}

// join_welcome holds the key packages' lock and then the room's; generating on the same store and
// using the room meanwhile must neither deadlock nor lose the join.
TEST_F(RoomObjects, JoinWelcomeRacingGenerateFinishes) {
  const ffi_types::CommitOutput added = add_bob();
  const auto bob_room = bob_empty_room();
  const Bytes tree = *alice_room->ratchet_tree();

  bool joined = false;
  std::thread join([&] { joined = bob_room->join_welcome(*added.welcome, *bob_packages, 0, kNow, tree).has_value(); });
  std::thread generate([&] {
    for (int i = 0; i < 8; ++i) {
      EXPECT_TRUE(bob_packages->generate_at(bob_keys, ffi_types::RoomSuite::PostQuantum, kNowSeconds));
    }
  });
  std::thread use_room([&] {
    for (int i = 0; i < 50; ++i) (void)bob_room->in_group();
  });
  join.join();
  generate.join();
  use_room.join();

  EXPECT_TRUE(joined);
  EXPECT_EQ(*bob_room->epoch(), *alice_room->epoch());
}

TEST_F(RoomObjects, AFailureLeavesTheRoomUsable) {
  const auto room = bob_empty_room();
  EXPECT_FALSE(room->commit(ffi_types::CommitRequest{}, members()).has_value());
  EXPECT_FALSE(room->ratchet_tree().has_value());
  EXPECT_FALSE(room->commit_accepted(kNow).has_value());
  ASSERT_TRUE(room->create_group(Bytes(32, 0x49), room::testing::service_key(), ffi_types::RoomSuite::PostQuantum, 0));
  EXPECT_TRUE(room->encrypt("m1", bytes_of("x")).has_value());

  const std::vector<Bytes> junk = {bytes_of("not a key package")};
  EXPECT_FALSE(alice_room->candidates(junk).has_value());
  EXPECT_TRUE(alice_room->encrypt("m1", bytes_of("x")).has_value());
}

// A failure that unwinds while an object's lock is held leaves that object refusing every call;
// what was saved before loads into a working object again.
TEST_F(RoomObjects, AFaultUnderTheLockBreaksOnlyThatObject) {
  const ffi_types::CommitOutput added = add_bob();
  const crypto::SecretBytes saved = alice_room->save();
  LockFault::inject(*alice_room);
  EXPECT_THROW((void)alice_room->in_group(), BrokenLock);
  EXPECT_THROW((void)alice_room->encrypt("m1", bytes_of("x")), BrokenLock);
  EXPECT_THROW((void)alice_room->save(), BrokenLock);
  const std::string refused = [&] {
    try {
      (void)alice_room->epoch();
    } catch (const BrokenLock& e) {
      return std::string(e.what());
    }
    return std::string("nothing thrown");
  }();
  EXPECT_EQ(refused, "ChatRoom is unusable: an earlier call failed while holding its lock");

  const auto reloaded = ChatRoom::load(saved.view(), clone(alice_keys), authority());
  ASSERT_TRUE(reloaded.has_value()) << reloaded.error().reason;
  EXPECT_TRUE((*reloaded)->encrypt("m1", bytes_of("x")).has_value());

  // A broken room refuses join_welcome without breaking the key packages it was given.
  const auto bob_room = bob_empty_room();
  LockFault::inject(*bob_room);
  EXPECT_THROW((void)bob_room->join_welcome(*added.welcome, *bob_packages, 0, kNow, std::nullopt), BrokenLock);
  const auto fresh_room = bob_empty_room();
  EXPECT_TRUE(fresh_room->join_welcome(*added.welcome, *bob_packages, 0, kNow, *(*reloaded)->ratchet_tree()));
}

TEST_F(RoomObjects, AFaultUnderTheKeyPackagesLockRefusesJoinsWithThatStore) {
  const ffi_types::CommitOutput added = add_bob();
  const crypto::SecretBytes saved = bob_packages->save();
  LockFault::inject(*bob_packages);
  EXPECT_THROW((void)bob_packages->save(), BrokenLock);
  EXPECT_THROW((void)bob_packages->generate_at(bob_keys, ffi_types::RoomSuite::PostQuantum, kNowSeconds), BrokenLock);
  const auto bob_room = bob_empty_room();
  const Bytes tree = *alice_room->ratchet_tree();
  EXPECT_THROW((void)bob_room->join_welcome(*added.welcome, *bob_packages, 0, kNow, tree), BrokenLock);

  // The room was not touched; the store loaded from its saved state joins.
  EXPECT_FALSE(bob_room->in_group());
  const auto reloaded = ChatKeyPackages::load(saved.view());
  ASSERT_TRUE(reloaded.has_value()) << reloaded.error().reason;
  EXPECT_TRUE(bob_room->join_welcome(*added.welcome, **reloaded, 0, kNow, tree).has_value());
  EXPECT_EQ(*bob_room->epoch(), *alice_room->epoch());
}

}  // namespace
}  // namespace corvane::session::testing
