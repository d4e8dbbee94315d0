// The room and key-package method exports, driven through the C functions as a host would: two
// devices make a room, exchange records and keys, and save and load both objects; then the
// failures of lifting, of the room's own checks and of a broken lock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ffi/corvane_chat_ffi.h"
#include "ffi/objects.h"
#include "ffi/records.h"
#include "ffi/room_records.h"
#include "ffi/testing/export_calls.h"
#include "ffi/testing/test_host.h"
#include "session/testing/lock_fault.h"
#include "session/tests/room_objects_fixture.h"

namespace corvane::ffi {
namespace {

using crypto::Bytes;
using ffi_types::CoreError;
using ffi_types::RoomSuite;
using session::testing::authority;
using session::testing::device_keys;
using session::testing::Person;
using testing::core_buffer;
using testing::encoded;
using testing::encoded_with;
using testing::read_bytes;
using testing::Status;
using testing::take_bytes;
using testing::take_text;

// Key packages are dated by the system clock (generate takes no time), so commits are made now.
const std::int64_t kNow =
    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();

// A byte string carries its length inside the buffer. Text arguments do not: they are passed as
// core_buffer of their characters alone, so the two helpers cannot be exchanged.
CoreBuffer byte_string(crypto::ByteView value) {
  return encoded_with([&](Writer& out) { out.bytes(value); });
}
// A sequence is its count followed by the elements, without a length for each, so a wrong count
// would shift everything after it.
CoreBuffer members_of(const std::vector<ffi_types::Member>& members) {
  return encoded_with([&](Writer& out) {
    out.count(members.size());
    for (const auto& member : members) write(out, member);
  });
}
// The tree argument is optional, so a tag for present goes before the length and the bytes.
CoreBuffer tree_of(const Bytes& tree) {
  return encoded_with([&](Writer& out) {
    out.option_tag(true);
    out.bytes(tree);
  });
}

// A result buffer's value, the buffer freed.
template <class Read>
auto lifted(CoreBuffer buffer, Read read) {
  // lift_all requires the reader to use up the whole buffer, so a result with extra bytes fails
  // here too and not only one that is too short.
  return lift_all(take_bytes(buffer), read);
}

// One reference to a core object, freed at the end; `call()` hands a clone to one export.
class Held {
 public:
  Held(void* pointer, void* (*clone)(void*, CallStatus*), void (*release)(void*, CallStatus*))
      : pointer_(pointer), clone_(clone), release_(release) {}
  // A copy would free the same reference twice. The functions below can still return a Held by
  // value, because it is built directly in the caller's variable.
  Held(const Held&) = delete;
  ~Held() {
    // A constructor export that fails returns null, which leaves nothing to release.
    if (pointer_ == nullptr) return;
    Status status;
    release_(pointer_, &status);
    EXPECT_EQ(status.code, 0);
  }
  // An export uses up the reference it is given. Passing a clone leaves the holder's own reference
  // alive for the next call and for the destructor.
  [[nodiscard]] void* call() const {
    Status status;
    return clone_(pointer_, &status);
  }
  [[nodiscard]] void* get() const { return pointer_; }

 private:
  void* pointer_;
  void* (*clone_)(void*, CallStatus*);
  void (*release_)(void*, CallStatus*);
};

Held room_handle(void* pointer) {
  return {pointer, corvane_chat_ffi_fn_clone_chatroom, corvane_chat_ffi_fn_free_chatroom};
}
Held packages_handle(void* pointer) {
  return {pointer, corvane_chat_ffi_fn_clone_chatkeypackages, corvane_chat_ffi_fn_free_chatkeypackages};
}

// Helpers that go through the exports and check the status of their calls, so that the tests can
// concentrate on the order of events. The keys and persons are the same in each test.
class RoomExports : public ::testing::Test {
 protected:
  // Both devices give the same room name, r1, since they are to meet in one room.
  Held new_room(const ffi_types::DeviceKeys& keys) {
    Status status;
    void* made = corvane_chat_ffi_fn_constructor_chatroom_empty(core_buffer(std::string("r1")), encoded(keys),
                                                                encoded(authority()), &status);
    EXPECT_EQ(status.code, 0) << status.reason();
    return room_handle(made);
  }

  // The keys and the authority are passed again beside the saved state, as they are for a new
  // room.
  Held load_room(const Bytes& state, const ffi_types::DeviceKeys& keys) {
    Status status;
    void* made =
        corvane_chat_ffi_fn_constructor_chatroom_load(byte_string(state), encoded(keys), encoded(authority()), &status);
    EXPECT_EQ(status.code, 0) << status.reason();
    return room_handle(made);
  }

  // Empty as long as the room has no group. A room whose group was created on base 0 answers 0, so
  // the two cases stay apart.
  static std::optional<std::uint64_t> epoch_of(const Held& room) {
    Status status;
    auto epoch = lifted(corvane_chat_ffi_fn_method_chatroom_epoch(room.call(), &status), read_optional_u64);
    EXPECT_EQ(status.code, 0);
    return epoch;
  }

  // Returns nothing because a fatal assertion needs a void function. It ends only this helper, and
  // the calling test goes on after a failure.
  static void create_group(const Held& room, std::uint64_t epoch_base, RoomSuite suite = RoomSuite::PostQuantum) {
    Status status;
    corvane_chat_ffi_fn_method_chatroom_create_group(room.call(), byte_string(Bytes(32, 0x47)),
                                                     byte_string(room::testing::service_key()), encoded(suite),
                                                     epoch_base, &status);
    ASSERT_EQ(status.code, 0) << status.reason();
  }

  // The package is for the post-quantum suite, which is also the default of create_group, so a
  // group made with that default can add it.
  static Bytes generate(const Held& packages, const ffi_types::DeviceKeys& keys) {
    Status status;
    const CoreBuffer made = corvane_chat_ffi_fn_method_chatkeypackages_generate(
        packages.call(), encoded(keys), encoded(RoomSuite::PostQuantum), &status);
    EXPECT_EQ(status.code, 0) << status.reason();
    return lifted(made, read_bytes);
  }

  // Alice commits adding one key package; the service accepts it.
  ffi_types::CommitOutput add(const Held& room, const Bytes& package) {
    ffi_types::CommitRequest request;
    request.adds = {package};
    request.now = kNow;
    Status status;
    // The member list names both persons from the start, so Bob is already a member when his
    // device is added.
    const CoreBuffer made =
        corvane_chat_ffi_fn_method_chatroom_commit(room.call(), encoded(request), members_of(members()), &status);
    EXPECT_EQ(status.code, 0) << status.reason();
    auto output = lifted(made, read_commit_output);
    // The commit and its acceptance are two calls with a status each, so a failure shows which one
    // it was. The epoch has moved on by one when add returns, as from 10 to 11.
    Status accepted;
    corvane_chat_ffi_fn_method_chatroom_commit_accepted(room.call(), kNow, &accepted);
    EXPECT_EQ(accepted.code, 0) << accepted.reason();
    return output;
  }

  static Bytes ratchet_tree(const Held& room) {
    Status status;
    return lifted(corvane_chat_ffi_fn_method_chatroom_ratchet_tree(room.call(), &status), read_bytes);
  }

  [[nodiscard]] std::vector<ffi_types::Member> members() const { return {alice.member(), bob.member()}; }

  const ffi_types::DeviceKeys alice_keys = device_keys("alice", "alice-laptop", 0x01);
  const ffi_types::DeviceKeys bob_keys = device_keys("bob", "bob-laptop", 0x02);
  const Person alice{"alice"};
  const Person bob{"bob"};
};

TEST_F(RoomExports, TwoDevicesShareARoomAndBothObjectsSaveAndLoad) {
  Status status;
  const Held packages = packages_handle(corvane_chat_ffi_fn_constructor_chatkeypackages_new(&status));
  // The join further down must be given this same packages object, since the welcome is made for a
  // package it generated.
  const Bytes package = generate(packages, bob_keys);

  const Held alice_room = new_room(alice_keys);
  EXPECT_EQ(corvane_chat_ffi_fn_method_chatroom_in_group(alice_room.call(), &status), 0);
  EXPECT_EQ(epoch_of(alice_room), std::nullopt);
  // The base is added to the group's own epoch, which starts at 0, so the room reports 10 here and
  // 11 after the first commit.
  create_group(alice_room, 10);
  EXPECT_EQ(corvane_chat_ffi_fn_method_chatroom_in_group(alice_room.call(), &status), 1);
  EXPECT_EQ(epoch_of(alice_room), 10u);
  // The suite travels as a four-byte index, high byte first; the post-quantum suite is 2.
  EXPECT_EQ(take_bytes(corvane_chat_ffi_fn_method_chatroom_suite(alice_room.call(), &status)),
            (std::vector<std::uint8_t>{0, 0, 0, 2}));

  const ffi_types::CommitOutput added = add(alice_room, package);
  // Fatal, because the welcome is dereferenced for Bob's join.
  ASSERT_TRUE(added.welcome.has_value());
  ASSERT_EQ(added.changes.size(), 1u);
  EXPECT_EQ(added.changes[0], (ffi_types::DeviceChange{"bob-laptop", "bob", true, true}));
  EXPECT_EQ(epoch_of(alice_room), 11u);

  // Bob joins; the key-package reference handed over is released by the call, his own stays.
  const Held bob_room = new_room(bob_keys);
  // Bob passes the same base of 10 that Alice used. The group is at its own epoch 1 after the
  // commit, and 10 + 1 gives him the 11 that Alice reports. The tree comes from Alice's room in
  // its state after the commit.
  corvane_chat_ffi_fn_method_chatroom_join_welcome(bob_room.call(), byte_string(*added.welcome), packages.call(), 10,
                                                   kNow, tree_of(ratchet_tree(alice_room)), &status);
  ASSERT_EQ(status.code, 0) << status.reason();
  EXPECT_EQ(epoch_of(bob_room), 11u);
  const auto leaves = lifted(corvane_chat_ffi_fn_method_chatroom_leaves(bob_room.call(), &status),
                             [](Reader& in) { return read_sequence(in, read_leaf); });
  // Fatal, because both leaves are indexed: the second one here, and the first one below for
  // Alice's signature key.
  ASSERT_EQ(leaves.size(), 2u);
  EXPECT_EQ(leaves[1].device, "bob-laptop");

  // A record each way.
  const auto encrypted =
      lifted(corvane_chat_ffi_fn_method_chatroom_encrypt(alice_room.call(), core_buffer(std::string("m1")),
                                                         byte_string(Bytes{'h', 'i'}), &status),
             read_encrypted);
  EXPECT_EQ(encrypted.epoch, 11u);
  // Bob passes the epoch, the sending device and the message name that belong to the record, and
  // the signature key he read from his own view of the group. The 0 is allow_v1, a boolean passed
  // as a byte.
  const CoreBuffer opened = corvane_chat_ffi_fn_method_chatroom_decrypt(
      bob_room.call(), encrypted.epoch, core_buffer(std::string("alice-laptop")), core_buffer(std::string("m1")),
      byte_string(encrypted.record), byte_string(leaves[0].signature_key), 0, &status);
  // Checked before lifting, because the result buffer holds an encoded value only when the call
  // succeeded.
  ASSERT_EQ(status.code, 0) << status.reason();
  EXPECT_EQ(lifted(opened, read_optional_bytes), (std::optional<Bytes>(Bytes{'h', 'i'})));
  // No key held for that epoch: absent, not an error.
  EXPECT_EQ(lifted(corvane_chat_ffi_fn_method_chatroom_decrypt(
                       bob_room.call(), 99, core_buffer(std::string("alice-laptop")), core_buffer(std::string("m2")),
                       byte_string(encrypted.record), byte_string(Bytes(32, 1)), 1, &status),
                   read_optional_bytes),
            std::nullopt);
  // Asking for the key of an unknown epoch follows the same rule as decrypting with it.
  EXPECT_EQ(lifted(corvane_chat_ffi_fn_method_chatroom_epoch_key(bob_room.call(), 99, &status), read_optional_bytes),
            std::nullopt);
  // A commit that is not for the room's epoch any more: absent.
  EXPECT_EQ(
      take_bytes(corvane_chat_ffi_fn_method_chatroom_apply_commit(
          bob_room.call(), byte_string(added.commit), encoded_with([](Writer& out) { out.count(0); }), kNow, &status)),
      std::vector<std::uint8_t>{0});
  // The answers above are absent values, and an absent value leaves the code at 0.
  EXPECT_EQ(status.code, 0);

  // Room keys sealed to each member by Alice, opened by Bob.
  const CoreBuffer sealed_buffer = corvane_chat_ffi_fn_method_chatroom_seal_envelopes(
      alice_room.call(), members_of(members()), core_buffer(std::vector<std::uint8_t>{0}), &status);
  // The lone 0 byte passed for the generations is an absent optional, so no particular generations
  // are asked for.
  ASSERT_EQ(status.code, 0) << status.reason();
  const auto envelopes = lifted(sealed_buffer, [](Reader& in) { return read_sequence(in, read_envelope); });
  ASSERT_FALSE(envelopes.empty());
  // Bob passes all the envelopes, those sealed to Alice included, together with his own
  // membership. The call returns the number of keys it opened.
  const std::uint32_t opened_keys =
      corvane_chat_ffi_fn_method_chatroom_open_envelopes(bob_room.call(), encoded_with([&](Writer& out) {
                                                           out.count(envelopes.size());
                                                           for (const auto& envelope : envelopes) write(out, envelope);
                                                         }),
                                                         encoded_with([&](Writer& out) {
                                                           out.count(1);
                                                           write(out, bob.membership());
                                                         }),
                                                         &status);
  EXPECT_EQ(status.code, 0);
  const auto alice_generations =
      lifted(corvane_chat_ffi_fn_method_chatroom_held_generations(alice_room.call(), &status), read_u64_list);
  // Compared with the number of generations Alice holds and not with the number of envelopes,
  // since the envelopes cover both members.
  EXPECT_EQ(opened_keys, alice_generations.size());
  EXPECT_EQ(lifted(corvane_chat_ffi_fn_method_chatroom_held_generations(bob_room.call(), &status), read_u64_list),
            alice_generations);

  // Both objects saved and loaded.
  const Bytes bob_state = lifted(corvane_chat_ffi_fn_method_chatroom_save(bob_room.call(), &status), read_bytes);
  const Held bob_again = load_room(bob_state, bob_keys);
  EXPECT_EQ(epoch_of(bob_again), 11u);
  EXPECT_EQ(lifted(corvane_chat_ffi_fn_method_chatroom_held_generations(bob_again.call(), &status), read_u64_list),
            alice_generations);
  // Saving the loaded room gives the same bytes, so nothing was lost on the way and the encoding
  // does not depend on how the object came about.
  EXPECT_EQ(lifted(corvane_chat_ffi_fn_method_chatroom_save(bob_again.call(), &status), read_bytes), bob_state);
  const Bytes packages_state =
      lifted(corvane_chat_ffi_fn_method_chatkeypackages_save(packages.call(), &status), read_bytes);
  const Held packages_again =
      packages_handle(corvane_chat_ffi_fn_constructor_chatkeypackages_load(byte_string(packages_state), &status));
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(lifted(corvane_chat_ffi_fn_method_chatkeypackages_save(packages_again.call(), &status), read_bytes),
            packages_state);
}

TEST_F(RoomExports, UpdateClockAndHistoryModeFollowTheirRules) {
  Status status;
  const Held room = new_room(alice_keys);
  // Without a group: never due, and the clock stays unset.
  EXPECT_EQ(corvane_chat_ffi_fn_method_chatroom_needs_update(room.call(), kNow, &status), 0);
  // With base 0, a group that exists reports epoch 0; the clock is still unset until the next call
  // asks about it.
  create_group(room, 0);
  EXPECT_EQ(corvane_chat_ffi_fn_method_chatroom_needs_update(room.call(), kNow, &status), 0);  // starts the clock
  // 604,800,000 milliseconds are seven days. One millisecond less is not yet due and the exact
  // value is, so the limit itself counts as due. The test can be this exact because it passes the
  // time in and kNow does not move.
  EXPECT_EQ(corvane_chat_ffi_fn_method_chatroom_needs_update(room.call(), kNow + 604'799'999, &status), 0);
  EXPECT_EQ(corvane_chat_ffi_fn_method_chatroom_needs_update(room.call(), kNow + 604'800'000, &status), 1);
  // Puts the update off by one day, 86,400,000 milliseconds, counted from the time passed here.
  // That time is before the one at which the update was just due, and the next checks follow the
  // new date.
  corvane_chat_ffi_fn_method_chatroom_defer_update(room.call(), kNow, &status);
  EXPECT_EQ(corvane_chat_ffi_fn_method_chatroom_needs_update(room.call(), kNow + 86'399'999, &status), 0);
  EXPECT_EQ(corvane_chat_ffi_fn_method_chatroom_needs_update(room.call(), kNow + 86'400'000, &status), 1);

  EXPECT_EQ(take_text(corvane_chat_ffi_fn_method_chatroom_history_mode(room.call(), &status)), "from-join");
  corvane_chat_ffi_fn_method_chatroom_set_history_mode(room.call(), core_buffer(std::string("full")), 0, &status);
  // The 1 marks this mode as authenticated. The unauthenticated change to full that follows is
  // ignored without an error, so none stays in force.
  corvane_chat_ffi_fn_method_chatroom_set_history_mode(room.call(), core_buffer(std::string("none")), 1, &status);
  corvane_chat_ffi_fn_method_chatroom_set_history_mode(room.call(), core_buffer(std::string("full")), 0, &status);
  EXPECT_EQ(take_text(corvane_chat_ffi_fn_method_chatroom_history_mode(room.call(), &status)), "none");
  EXPECT_EQ(corvane_chat_ffi_fn_method_chatroom_history_authenticated(room.call(), &status), 1);

  corvane_chat_ffi_fn_method_chatroom_note_generation(room.call(), 5, &status);
  // The generation is a signed number, and a negative one is accepted without a failure.
  corvane_chat_ffi_fn_method_chatroom_note_generation(room.call(), -3, &status);
  EXPECT_EQ(status.code, 0);
}

TEST_F(RoomExports, ArgumentsThatDoNotLiftAreCode2NamingTheCoreArgument) {
  const Held room = new_room(alice_keys);
  create_group(room, 0);
  // A count of one member and then only the name. The next field needs 8 bytes and none are left,
  // which gives the (0 < 8) in the message.
  Writer truncated;
  truncated.count(1);
  truncated.string("alice");  // the version and key are missing
  // Each case makes one call with a single bad argument and gives the whole text expected, so it
  // also shows which argument is named.
  struct Case {
    const char* name;
    std::function<void(CallStatus*)> call;
    std::string text;
  };
  // The lambdas refer to the room and the truncated writer above, so the cases must not outlive
  // this test. Results are taken even though the calls fail, so that a buffer handed back would
  // not leak.
  const std::vector<Case> cases = {
      {"truncated members_",
       [&](CallStatus* status) {
         // The empty request lifts without trouble, so the call gets as far as the member list.
         take_bytes(corvane_chat_ffi_fn_method_chatroom_commit(
             room.call(), encoded(ffi_types::CommitRequest{}),
             core_buffer(std::vector<std::uint8_t>(truncated.view().begin(), truncated.view().end())), status));
       },
       "Failed to convert arg 'members_': not enough bytes remaining in buffer (0 < 8)"},
      {"allow_v1 of 2",
       [&](CallStatus* status) {
         // A boolean is a byte of 0 or 1; 2 is refused and not taken as true.
         take_bytes(corvane_chat_ffi_fn_method_chatroom_decrypt(room.call(), 0, core_buffer(std::string("a")),
                                                                core_buffer(std::string("m")), byte_string(Bytes{1}),
                                                                byte_string(Bytes{2}), 2, status));
       },
       "Failed to convert arg 'allow_v1': unexpected byte for Boolean"},
      {"suite index 3",
       [&](CallStatus* status) {
         // With the 0 of a later case this marks both ends of the valid range: an index of 3 is
         // past the last suite.
         corvane_chat_ffi_fn_method_chatroom_create_group(room.call(), byte_string(Bytes(32, 1)), byte_string(Bytes{}),
                                                          core_buffer(std::vector<std::uint8_t>{0, 0, 0, 3}), 0,
                                                          status);
       },
       "Failed to convert arg 'suite': Invalid RoomSuite enum value: 3"},
      {"suite index 0",
       [&](CallStatus* status) {
         // The new packages object is passed straight to the call, which uses up its only
         // reference, so nothing is left to free although the call fails.
         take_bytes(corvane_chat_ffi_fn_method_chatkeypackages_generate(
             corvane_chat_ffi_fn_constructor_chatkeypackages_new(status), encoded(alice_keys),
             core_buffer(std::vector<std::uint8_t>{0, 0, 0, 0}), status));
       },
       "Failed to convert arg 'suite': Invalid RoomSuite enum value: 0"},
      {"generations with tag 2",
       [&](CallStatus* status) {
         // An optional starts with 0 or 1, so a tag of 2 is refused before a list is read.
         take_bytes(corvane_chat_ffi_fn_method_chatroom_seal_envelopes(
             room.call(), members_of(members()), core_buffer(std::vector<std::uint8_t>{2}), status));
       },
       "Failed to convert arg 'generations': unexpected tag byte for Option"},
      {"a byte left over after the committer",
       [&](CallStatus* status) {
         // The first 0 is a complete absent committer; the second is the byte left over. The
         // sequence before it is empty and valid.
         corvane_chat_ffi_fn_method_chatroom_absorb_key_material(room.call(),
                                                                 encoded_with([](Writer& out) { out.count(0); }),
                                                                 core_buffer(std::vector<std::uint8_t>{0, 0}), status);
       },
       "Failed to convert arg 'committer': junk data left in buffer after lifting (count: 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new status for each case, so the code and text of one failure cannot be taken for the
    // next.
    Status status;
    c.call(&status);
    EXPECT_EQ(status.code, CORVANE_CALL_UNEXPECTED_ERROR);
    EXPECT_EQ(status.reason(), c.text);
  }
  // Nothing was taken from the room, which still answers.
  EXPECT_EQ(epoch_of(room), 0u);
}

TEST_F(RoomExports, DeclaredFailuresAreCoreErrorsAndLeaveTheObjectsUsable) {
  const Held room = new_room(alice_keys);
  Status not_in_group;
  // The room has no group yet, so the arguments lift and the room itself refuses. That makes it a
  // declared failure with code 1, unlike the lifting failures with code 2.
  take_bytes(corvane_chat_ffi_fn_method_chatroom_encrypt(room.call(), core_buffer(std::string("m1")),
                                                         byte_string(Bytes{1}), &not_in_group));
  EXPECT_EQ(not_in_group.code, CORVANE_CALL_ERROR);
  EXPECT_EQ(not_in_group.reason(), "not in this room yet");

  Status status;
  const Held packages = packages_handle(corvane_chat_ffi_fn_constructor_chatkeypackages_new(&status));
  // A separate copy, so that the full-length keys are still there for the generate call that must
  // succeed afterwards.
  ffi_types::DeviceKeys short_seed = session::testing::clone(bob_keys);
  short_seed.seed = crypto::SecretBytes(Bytes(31, 2));
  Status seed;
  take_bytes(corvane_chat_ffi_fn_method_chatkeypackages_generate(packages.call(), encoded(short_seed),
                                                                 encoded(RoomSuite::Classic), &seed));
  EXPECT_EQ(seed.code, CORVANE_CALL_ERROR);
  EXPECT_EQ(seed.reason(), "a device seed is 32 bytes");
  // The same packages object and the same room are used again after their failures, which shows
  // that a declared failure does not make an object unusable.
  EXPECT_FALSE(generate(packages, bob_keys).empty());
  create_group(room, 0);
  EXPECT_EQ(epoch_of(room), 0u);
}

TEST_F(RoomExports, AFaultUnderALockMakesLaterCallsOnThatObjectUnexpectedFailures) {
  Status status;
  const Held packages = packages_handle(corvane_chat_ffi_fn_constructor_chatkeypackages_new(&status));
  const Bytes package = generate(packages, bob_keys);
  const Held alice_room = new_room(alice_keys);
  create_group(alice_room, 0);
  const ffi_types::CommitOutput added = add(alice_room, package);
  // Saved before the fault is put in, because saving this object fails from then on, and the state
  // is needed for the recovery below.
  const Bytes packages_state =
      lifted(corvane_chat_ffi_fn_method_chatkeypackages_save(packages.call(), &status), read_bytes);

  // take turns the cloned pointer back into an owning reference and uses it up. The fault lands in
  // the object that the holder shares, so later calls through the holder meet it.
  session::testing::LockFault::inject(*ObjectRecord<session::ChatKeyPackages>::take(packages.call()));
  Status refused;
  take_bytes(corvane_chat_ffi_fn_method_chatkeypackages_save(packages.call(), &refused));
  EXPECT_EQ(refused.code, CORVANE_CALL_UNEXPECTED_ERROR);
  EXPECT_EQ(refused.reason(), "ChatKeyPackages is unusable: an earlier call failed while holding its lock");
  // A join with that store fails the same way, and releases both references it was given.
  const Held bob_room = new_room(bob_keys);
  // Fetched once, before the joins, because the failed join and the successful one both use it.
  const Bytes tree = ratchet_tree(alice_room);
  Status join;
  corvane_chat_ffi_fn_method_chatroom_join_welcome(bob_room.call(), byte_string(*added.welcome), packages.call(), 0,
                                                   kNow, tree_of(tree), &join);
  EXPECT_EQ(join.code, CORVANE_CALL_UNEXPECTED_ERROR);
  // The call is made on the room, but the message names the packages object, which is the one
  // whose lock is broken.
  EXPECT_EQ(join.reason(), "ChatKeyPackages is unusable: an earlier call failed while holding its lock");

  // The store loaded from its saved state joins.
  const Held packages_again =
      packages_handle(corvane_chat_ffi_fn_constructor_chatkeypackages_load(byte_string(packages_state), &status));
  // The same room as in the failed join: that failure came from the packages object and left the
  // room able to join.
  corvane_chat_ffi_fn_method_chatroom_join_welcome(bob_room.call(), byte_string(*added.welcome), packages_again.call(),
                                                   0, kNow, tree_of(tree), &status);
  EXPECT_EQ(status.code, 0) << status.reason();

  session::testing::LockFault::inject(*ObjectRecord<session::ChatRoom>::take(bob_room.call()));
  Status broken_room;
  // The 0 returned on a failure is the same as the answer for a room without a group, though this
  // room has just joined one. Only the status tells the two apart.
  EXPECT_EQ(corvane_chat_ffi_fn_method_chatroom_in_group(bob_room.call(), &broken_room), 0);
  EXPECT_EQ(broken_room.code, CORVANE_CALL_UNEXPECTED_ERROR);
  EXPECT_EQ(broken_room.reason(), "ChatRoom is unusable: an earlier call failed while holding its lock");
}

}  // namespace
}  // namespace corvane::ffi
