// What the room's keys keep true whatever they are told: held keys are never replaced, numbers never
// go down or out of range, and every held key has a length the room can use.
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keys/membership_key.h"
#include "room/envelope.h"
#include "room/key_material.h"
#include "room/room_keys.h"
#include "room/saved_state.h"

namespace corvane::room {
namespace {

using crypto::Bytes;
using crypto::SecretBytes;

// The largest signed 64-bit number: one past kMaxGeneration, where no next generation fits.
constexpr Generation kTopGeneration{static_cast<uint64_t>(std::numeric_limits<int64_t>::max())};

// The keys as save() would write them: equal texts mean nothing changed.
std::string text_of(const RoomKeys& keys) {
  const SecretBytes json = saved_room_json("r", std::nullopt, {}, keys.state());
  return {reinterpret_cast<const char*>(json.data()), json.size()};
}

std::vector<NumberedKey> numbered(uint64_t number, const Bytes& key) {
  std::vector<NumberedKey> keys;
  keys.push_back({number, SecretBytes(key)});
  return keys;
}

TEST(RoomKeysInvariants, HoldingARoomKeyNeverReplacesOrLowers) {
  const Bytes held(16, 0xa1);
  const struct Case {
    const char* name;
    Generation generation;
    Bytes key;
    bool taken;
    Generation generation_after;
  } cases[] = {
      {"a generation with no next one", kTopGeneration, Bytes(16, 0xb2), false, Generation{3}},
      {"the largest unsigned number", Generation{std::numeric_limits<uint64_t>::max()}, Bytes(16, 0xb2), false,
       Generation{3}},
      {"the largest generation", kMaxGeneration, Bytes(16, 0xb2), true, kMaxGeneration},
      {"the same bytes again", Generation{3}, held, false, Generation{3}},
      {"another key of the generation", Generation{3}, Bytes(16, 0xb2), true, Generation{3}},
      {"an older generation", Generation{1}, Bytes(16, 0xb2), true, Generation{3}},
      {"the held bytes under another generation", Generation{4}, held, true, Generation{4}},
      {"a key of neither suite's length", Generation{4}, Bytes(20, 0xb2), false, Generation{3}},
      {"an empty key", Generation{4}, Bytes(), false, Generation{3}},
      {"a post-quantum key", Generation{4}, Bytes(32, 0xb2), true, Generation{4}},
  };
  for (const Case& c : cases) {
    RoomKeys keys;
    ASSERT_TRUE(keys.hold_room_key(Generation{3}, held));
    const std::string before = text_of(keys);
    EXPECT_EQ(keys.hold_room_key(c.generation, c.key), c.taken) << c.name;
    EXPECT_EQ(keys.state().generation, c.generation_after) << c.name;
    if (!c.taken) {
      EXPECT_EQ(text_of(keys), before) << c.name;
    }
    const auto& first = keys.state().archives.at(Generation{3}).front();
    EXPECT_EQ(first.expose(), held) << c.name;  // the held key stays first and unchanged
  }
}

TEST(RoomKeysInvariants, EpochKeysFitTheSuiteOfTheGroupHeld) {
  const struct Case {
    const char* name;
    bool in_group;
    uint64_t epoch;
    size_t length;
    bool taken;
  } cases[] = {
      {"no group, a classic key", false, 7, 16, true},
      {"no group, a post-quantum key", false, 7, 32, true},
      {"no group, neither suite's length", false, 7, 24, false},
      {"the group's epoch, its suite's length", true, 5, 32, true},
      {"the group's epoch, the other suite's length", true, 5, 16, false},
      {"a later epoch of the group, the other suite's length", true, 9, 16, false},
      {"an earlier group's epoch, the other suite's length", true, 4, 16, true},
      {"an earlier group's epoch, neither suite's length", true, 4, 20, false},
  };
  const auto room_keys = [](bool in_group) {
    RoomKeys keys;
    keys.prepare_group(groupbase::Suite::PostQuantum, RoomEpoch{5});
    if (in_group) keys.enter_group(groupbase::Suite::PostQuantum);
    return keys;
  };
  for (const Case& c : cases) {
    const Bytes key(c.length, 0x11);
    RoomKeys held = room_keys(c.in_group);
    EXPECT_EQ(held.hold_epoch_key(RoomEpoch{c.epoch}, key), c.taken) << c.name;
    EXPECT_EQ(held.epoch_key(RoomEpoch{c.epoch}) != nullptr, c.taken) << c.name;
    RoomKeys imported = room_keys(c.in_group);
    EXPECT_EQ(imported.import_keys({}, numbered(c.epoch, key)), c.taken ? 1U : 0U) << c.name;
    EXPECT_EQ(imported.epoch_key(RoomEpoch{c.epoch}) != nullptr, c.taken) << c.name;
  }
}

TEST(RoomKeysInvariants, ALearnedEpochKeyNeverReplacesAHeldOne) {
  RoomKeys keys;
  const Bytes first(16, 0x01);
  const Bytes second(16, 0x02);
  ASSERT_TRUE(keys.hold_epoch_key(RoomEpoch{4}, first));
  EXPECT_FALSE(keys.hold_epoch_key(RoomEpoch{4}, second));
  EXPECT_EQ(keys.import_keys({}, numbered(4, second)), 0U);
  EXPECT_EQ(keys.epoch_key(RoomEpoch{4})->expose(), first);

  // The group's own key of the epoch it enters is the truth for that epoch.
  keys.enter_epoch(RoomEpoch{4}, SecretBytes(second), 1'000);
  EXPECT_EQ(keys.epoch_key(RoomEpoch{4})->expose(), second);
  EXPECT_EQ(keys.state().epoch_at, std::optional<int64_t>(1'000));
}

TEST(RoomKeysInvariants, EnteringAGroupDropsItsEpochKeysOfTheWrongLength) {
  RoomKeys keys;
  ASSERT_TRUE(keys.hold_epoch_key(RoomEpoch{2}, Bytes(16, 1)));  // an earlier group's: kept
  ASSERT_TRUE(keys.hold_epoch_key(RoomEpoch{3}, Bytes(16, 2)));  // the new group's, too short: dropped
  ASSERT_TRUE(keys.hold_epoch_key(RoomEpoch{4}, Bytes(32, 3)));  // the new group's, its length: kept
  ASSERT_TRUE(keys.hold_room_key(Generation{0}, Bytes(16, 4)));  // room keys of either length stay
  keys.prepare_group(groupbase::Suite::PostQuantum, RoomEpoch{3});
  keys.enter_group(groupbase::Suite::PostQuantum);
  EXPECT_NE(keys.epoch_key(RoomEpoch{2}), nullptr);
  EXPECT_EQ(keys.epoch_key(RoomEpoch{3}), nullptr);
  EXPECT_NE(keys.epoch_key(RoomEpoch{4}), nullptr);
  EXPECT_EQ(keys.held_generations(), std::vector<Generation>{Generation{0}});
}

TEST(RoomKeysInvariants, SeenGenerationsOnlyRise) {
  RoomKeys keys;
  keys.note_generation(Generation{5});
  keys.note_generation(Generation{2});
  EXPECT_EQ(keys.state().seen_generation, Generation{5});
  ASSERT_TRUE(keys.hold_room_key(Generation{8}, Bytes(16, 1)));
  ASSERT_TRUE(keys.hold_room_key(Generation{6}, Bytes(16, 2)));
  EXPECT_EQ(keys.state().generation, Generation{8});
  EXPECT_EQ(keys.state().seen_generation, Generation{5});
}

TEST(RoomKeysInvariants, NextGenerationFollowsTheHighestKnownAndStaysInRange) {
  const Generation half{kMaxGeneration.value / 2};
  const struct Case {
    const char* name;
    std::vector<Generation> held;  // keys to read with
    std::optional<Generation> confirmed;
    std::optional<Generation> seen;
    Generation next;
  } cases[] = {
      {"nothing known", {}, std::nullopt, std::nullopt, Generation{0}},
      {"a held generation", {Generation{4}}, std::nullopt, std::nullopt, Generation{5}},
      {"a seen generation above the held one", {Generation{4}}, std::nullopt, Generation{9}, Generation{10}},
      {"a seen generation below the held one", {Generation{4}}, std::nullopt, Generation{2}, Generation{5}},
      {"the next one is the largest", {}, std::nullopt, Generation{kMaxGeneration.value - 1}, kMaxGeneration},
      // No room counts up to the top: a generation there was only named, and the room numbers on
      // from what it holds in the lower half, never reusing a held generation.
      {"the largest was seen", {}, std::nullopt, kMaxGeneration, Generation{0}},
      {"the largest is held", {kMaxGeneration}, std::nullopt, std::nullopt, Generation{0}},
      {"past the largest was noted", {}, std::nullopt, kTopGeneration, Generation{0}},
      {"the largest unsigned number was noted", {}, std::nullopt, Generation{std::numeric_limits<uint64_t>::max()},
       Generation{0}},
      {"the largest seen over held keys", {Generation{2}, Generation{5}}, std::nullopt, kMaxGeneration, Generation{6}},
      {"the largest seen over a confirmed key and keys above it", {Generation{4}, Generation{5}}, Generation{3},
       kMaxGeneration, Generation{6}},
      {"held keys up to the top", {Generation{1}, Generation{kMaxGeneration.value - 1}, kMaxGeneration},
       std::nullopt, std::nullopt, Generation{2}},
      {"held keys from the lower half's end upwards", {Generation{half.value - 1}, half, Generation{half.value + 1},
       kMaxGeneration}, std::nullopt, std::nullopt, Generation{half.value + 2}},
  };
  for (const Case& c : cases) {
    RoomKeys keys;
    for (const Generation held : c.held) {
      ASSERT_TRUE(keys.hold_room_key(held, Bytes(16, 1))) << c.name;
    }
    if (c.confirmed) {
      ASSERT_TRUE(keys.hold_confirmed_room_key(*c.confirmed, Bytes(16, 2))) << c.name;
    }
    if (c.seen) keys.note_generation(*c.seen);
    const auto next = keys.next_generation();
    ASSERT_TRUE(next.has_value()) << c.name;
    EXPECT_EQ(*next, c.next) << c.name;
  }
}

TEST(RoomKeysInvariants, RoomEpochsStayInRange) {
  RoomKeys keys;
  keys.prepare_group(groupbase::Suite::Classic, RoomEpoch{std::numeric_limits<uint64_t>::max() - 1});
  EXPECT_EQ(*keys.room_epoch(mls::Epoch{1}), RoomEpoch{std::numeric_limits<uint64_t>::max()});
  const auto past = keys.room_epoch(mls::Epoch{2});
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(past.error().message(), "room epoch number out of range");
}

TEST(RoomKeysInvariants, OnlyAConfirmedCurrentKeyIsCarriedOn) {
  RoomKeys keys;
  EXPECT_EQ(keys.confirmed_current_room_key(), nullptr);
  ASSERT_TRUE(keys.hold_confirmed_room_key(Generation{1}, Bytes(16, 1)));
  ASSERT_NE(keys.confirmed_current_room_key(), nullptr);
  EXPECT_EQ(keys.confirmed_current_room_key()->expose(), Bytes(16, 1));
  // A key to read with of a later generation is the current generation now, and it is nobody's to
  // carry on.
  ASSERT_TRUE(keys.hold_room_key(Generation{2}, Bytes(16, 2)));
  EXPECT_EQ(keys.confirmed_current_room_key(), nullptr);
  // Confirmed, the same key moves before those that came earlier and is carried on.
  ASSERT_TRUE(keys.hold_room_key(Generation{2}, Bytes(16, 3)));
  EXPECT_FALSE(keys.hold_confirmed_room_key(Generation{2}, Bytes(16, 3)));
  ASSERT_NE(keys.confirmed_current_room_key(), nullptr);
  EXPECT_EQ(keys.confirmed_current_room_key()->expose(), Bytes(16, 3));
  EXPECT_EQ(keys.state().archives.at(Generation{2}).size(), 2U);
  EXPECT_EQ(keys.state().confirmed, (std::set<Generation>{Generation{1}, Generation{2}}));
}

// However many keys are sealed to a person for one generation, it holds a few: the confirmed one
// first, and a confirmed key always finds its place.
TEST(RoomKeysInvariants, AGenerationHoldsAFewKeysItsConfirmedOneFirst) {
  RoomKeys keys;
  for (uint8_t i = 0; i < 10; ++i) {
    EXPECT_EQ(keys.hold_room_key(Generation{7}, Bytes(16, i)), i < kMaxKeysPerGeneration) << int{i};
  }
  EXPECT_EQ(keys.state().archives.at(Generation{7}).size(), kMaxKeysPerGeneration);
  EXPECT_TRUE(keys.hold_confirmed_room_key(Generation{7}, Bytes(16, 0xc1)));
  const auto& held = keys.state().archives.at(Generation{7});
  ASSERT_EQ(held.size(), kMaxKeysPerGeneration);
  EXPECT_EQ(held.front().expose(), Bytes(16, 0xc1));
  EXPECT_EQ(held.back().expose(), Bytes(16, 2));  // the last key to read with gave way
  // A second confirmed key of the generation goes right after the first, which stays carried on.
  EXPECT_TRUE(keys.hold_confirmed_room_key(Generation{7}, Bytes(16, 0xc2)));
  EXPECT_EQ(held.size(), kMaxKeysPerGeneration);
  EXPECT_EQ(held[0].expose(), Bytes(16, 0xc1));
  EXPECT_EQ(held[1].expose(), Bytes(16, 0xc2));
  EXPECT_EQ(keys.confirmed_current_room_key()->expose(), Bytes(16, 0xc1));
  // Nothing read-only joins a full generation, nor displaces its keys.
  EXPECT_FALSE(keys.hold_room_key(Generation{7}, Bytes(16, 0xd0)));
  EXPECT_EQ(held[0].expose(), Bytes(16, 0xc1));
}

// Saved keys are outside input: numbers no room writes are refused, keys of a wrong length dropped.
TEST(RoomKeysInvariants, SavedKeysAreCheckedOnLoad) {
  const std::optional<Generation> none;
  const Generation two{2};
  const Generation four{4};
  const struct Case {
    const char* name;
    std::optional<Generation> generation;
    std::optional<Generation> seen_generation;
    std::optional<Generation> held;
    size_t held_length;
    bool loads;
  } cases[] = {
      {"nothing", none, none, none, 16, true},
      {"a held generation and the highest seen", four, kTopGeneration, four, 16, true},
      {"a generation above the held ones", Generation{9}, none, four, 32, true},
      {"the largest generation held", kMaxGeneration, none, kMaxGeneration, 16, true},
      {"a generation with no next one", kTopGeneration, none, none, 16, false},
      {"a held generation with no next one", kTopGeneration, none, kTopGeneration, 16, false},
      {"a held generation above the generation", two, none, four, 16, false},
      {"a held generation and none", none, none, four, 16, false},
      {"only a key of the wrong length above the generation", two, none, four, 20, true},
  };
  for (const Case& c : cases) {
    Keys saved;
    saved.generation = c.generation;
    saved.seen_generation = c.seen_generation;
    if (c.held) saved.archives[*c.held].emplace_back(Bytes(c.held_length, 0x33));
    const auto keys = RoomKeys::from_saved(std::move(saved), false);
    ASSERT_EQ(keys.has_value(), c.loads) << c.name;
    if (!c.loads) {
      EXPECT_EQ(keys.error().message(), "room state") << c.name;
      continue;
    }
    EXPECT_EQ(keys->state().generation, c.generation) << c.name;  // taken as saved, never normalised
    EXPECT_EQ(keys->state().seen_generation, c.seen_generation) << c.name;
    EXPECT_EQ(keys->held_generations().size(), c.held && c.held_length != 20 ? 1U : 0U) << c.name;
  }
}

// A key sealed to this person before the group's own arrived is never what this device passes on
// once the group's key is confirmed.
TEST(RoomKeysInvariants, TheConfirmedKeyIsTheOneSealedToOthers) {
  const keys::MembershipSecret bob = *keys::new_membership_key(1, false);
  const Bytes planted(16, 0x66);
  const Bytes real(16, 0x77);
  RoomKeys keys;
  ASSERT_TRUE(keys.hold_room_key(Generation{4}, planted));
  ASSERT_TRUE(keys.hold_room_key(Generation{4}, real));
  ASSERT_FALSE(keys.hold_confirmed_room_key(Generation{4}, real));
  const std::vector<Member> members{Member{"bob", bob.version, bob.public_key}};
  const auto sealed = keys.seal_envelopes("r", members, std::nullopt);
  ASSERT_TRUE(sealed.has_value());
  ASSERT_EQ(sealed->size(), 1U);
  const auto opened =
      open_envelope(bob.private_key.view(), bob.public_key, {"r", "bob", 4, bob.version}, (*sealed)[0].sealed);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->expose(), real);
}

// A saved confirmation names the first key of a held generation; one that names nothing usable is
// let go, and the room makes a new key at its next commit instead of refusing to load.
TEST(RoomKeysInvariants, SavedConfirmationsNameHeldKeys) {
  Keys saved;
  saved.archives[Generation{0}].emplace_back(Bytes(16, 1));
  saved.archives[Generation{1}].emplace_back(Bytes(9, 2));  // of no suite's length: dropped
  saved.archives[Generation{1}].emplace_back(Bytes(16, 3));
  saved.generation = Generation{1};
  saved.confirmed = {Generation{0}, Generation{1}, Generation{5}};
  const auto loaded = RoomKeys::from_saved(std::move(saved), false);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->state().confirmed, std::set<Generation>{Generation{0}});
  EXPECT_EQ(loaded->confirmed_current_room_key(), nullptr);
}

// Keys to read with stop at half the saved bound, whatever their generations, so that no number of
// envelopes makes the saved room too large to load; a confirmed key is still held.
TEST(RoomKeysInvariants, KeysToReadWithStopWellBeforeTheSavedBound) {
  RoomKeys keys;
  for (uint64_t generation = 0; generation < kMaxReadingRoomKeys; ++generation) {
    ASSERT_TRUE(keys.hold_room_key(Generation{generation}, Bytes(16, 1))) << generation;
  }
  EXPECT_FALSE(keys.hold_room_key(Generation{kMaxReadingRoomKeys}, Bytes(16, 1)));
  EXPECT_FALSE(keys.hold_room_key(Generation{0}, Bytes(16, 2)));
  EXPECT_TRUE(keys.hold_confirmed_room_key(Generation{0}, Bytes(16, 3)));
  EXPECT_TRUE(keys.hold_confirmed_room_key(Generation{kMaxReadingRoomKeys}, Bytes(16, 4)));
  EXPECT_EQ(keys.held_generations().size(), kMaxReadingRoomKeys + 1);
  EXPECT_EQ(keys.state().archives.at(Generation{0}).front().expose(), Bytes(16, 3));
}

TEST(RoomKeysInvariants, SavedEpochKeysOfTheWrongLengthAreDroppedOnLoad) {
  Keys saved;
  saved.suite = groupbase::Suite::PostQuantum;
  saved.epoch_base = RoomEpoch{3};
  saved.epochs.emplace(RoomEpoch{2}, SecretBytes(Bytes(16, 1)));  // an earlier group's
  saved.epochs.emplace(RoomEpoch{3}, SecretBytes(Bytes(16, 2)));  // the group's, too short
  saved.epochs.emplace(RoomEpoch{4}, SecretBytes(Bytes(32, 3)));
  saved.epochs.emplace(RoomEpoch{5}, SecretBytes(Bytes(7, 4)));  // no suite's length
  saved.archives[Generation{0}].emplace_back(Bytes(16, 5));
  saved.archives[Generation{0}].emplace_back(Bytes(9, 6));
  saved.generation = Generation{0};

  const auto loaded = RoomKeys::from_saved(std::move(saved), true);
  ASSERT_TRUE(loaded.has_value());
  std::vector<uint64_t> epochs;
  for (const auto& [epoch, key] : loaded->state().epochs) epochs.push_back(epoch.value);
  EXPECT_EQ(epochs, (std::vector<uint64_t>{2, 4}));
  ASSERT_EQ(loaded->state().archives.at(Generation{0}).size(), 1U);
  EXPECT_EQ(loaded->state().archives.at(Generation{0}).front().expose(), Bytes(16, 5));
}

}  // namespace
}  // namespace corvane::room
