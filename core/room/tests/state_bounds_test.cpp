// Saved states whose storage passes its bounds: each loader refuses them with its own text while it
// reads, rather than building what the JSON describes.
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "groupbase/state_pack.h"
#include "groupbase/storage_reader.h"
#include "room/key_packages.h"
#include "room/room.h"
#include "room/saved_state.h"
#include "room/tests/room_fixture.h"

namespace corvane::room {
namespace {

using crypto::Bytes;

// `count` empty pairs: seven bytes of JSON each, which packing shrinks to almost nothing.
std::string empty_pairs(size_t count) {
  std::string json = "[";
  // The first pair takes 7 bytes and each later one 8 with its comma, so a nonzero count gives 8 *
  // count + 1 bytes with the brackets. A count of zero gives "[]".
  for (size_t i = 0; i < count; ++i) json += i == 0 ? R"(["",""])" : R"(,["",""])";
  return json + "]";
}

// Splices the storage in as raw JSON, so it must already be a complete array. The rest is the
// least a saved room needs, which leaves the storage as the only reason for a refusal.
std::string room_json(const std::string& storage) {
  return R"({"room":"r","group_id":null,"storage":)" + storage +
         R"(,"keys":{"epochs":{},"archives":{},"generation":-1,"seen_generation":-1}})";
}

Bytes packed(const std::string& json) { return groupbase::state::pack(crypto::as_bytes(json)).expose(); }

TEST(StateBounds, StorageAtTheEntryBoundLoads) {
  const std::string storage = empty_pairs(groupbase::kMaxStorageEntries);
  const auto dump = groupbase::read_storage_dump(crypto::as_bytes(storage));
  ASSERT_TRUE(dump.has_value());
  // All these pairs share the empty key, yet the dump keeps every one. The bound counts entries as
  // they are read, not distinct keys.
  EXPECT_EQ(dump->size(), groupbase::kMaxStorageEntries);
  const Device device = testing::make_device("alice", "alice-phone", 0x01);
  EXPECT_TRUE(Room::load(packed(room_json(storage)), device, testing::authority(), testing::test_clock()).has_value());
  EXPECT_TRUE(KeyPackages::load(packed(storage)).has_value());
}

TEST(StateBounds, StoragePastTheEntryBoundIsRefusedWithEachLoadersText) {
  const std::string storage = empty_pairs(groupbase::kMaxStorageEntries + 1);
  EXPECT_FALSE(groupbase::read_storage_dump(crypto::as_bytes(storage)).has_value());
  const Device device = testing::make_device("alice", "alice-phone", 0x01);
  // Both loaders take plain JSON as well as the packed form, and the bound has to hold on either
  // path.
  for (const bool pack : {false, true}) {
    const std::string room_text = room_json(storage);
    const auto room = Room::load(pack ? packed(room_text) : Bytes(room_text.begin(), room_text.end()), device,
                                 testing::authority(), testing::test_clock());
    ASSERT_FALSE(room.has_value()) << pack;
    EXPECT_EQ(room.error().message(), "room state") << pack;

    const auto store = KeyPackages::load(pack ? packed(storage) : Bytes(storage.begin(), storage.end()));
    ASSERT_FALSE(store.has_value()) << pack;
    EXPECT_EQ(store.error().message(), "key packages") << pack;
  }
}

TEST(StateBounds, EpochAndRoomKeysPastTheirBoundAreRefusedAsRoomState) {
  // Far above a busy decade (a commit an hour for ten years: 87,600); keys of no use are empty.
  constexpr size_t kBound = 262'144;
  // Builds a room with the given number of empty epoch keys and of empty room keys, the latter all
  // in generation 0. Spare names are written with a leading comma, so they need at least one epoch
  // before them.
  const auto keys_json = [](size_t epochs, size_t spares, size_t room_keys) {
    std::string json = R"({"room":"r","group_id":null,"storage":[],"keys":{"epochs":{)";
    for (size_t i = 0; i < epochs; ++i) json += (i == 0 ? "\"" : ",\"") + std::to_string(i) + "\":[]";
    for (size_t i = 0; i < spares; ++i) json += ",\"spare-" + std::to_string(i) + "\":[]";
    json += "}";
    json += R"(,"archives":{"0":[)";
    for (size_t i = 0; i < room_keys; ++i) json += i == 0 ? "[]" : ",[]";
    return json + R"(]},"generation":0,"seen_generation":-1}})";
  };
  const Device device = testing::make_device("alice", "alice-phone", 0x01);
  // Each bound is tried at 262,144 and at one more, while the other count stays at 1 so that it
  // cannot cause the refusal.
  const struct {
    const char* name;
    size_t epochs, spares, room_keys;
    bool loads;
  } cases[] = {
      {"epochs at the bound", kBound, 0, 1, true},
      {"epochs past it", kBound + 1, 0, 1, false},
      {"spares take the place of epochs", kBound - 1, 2, 1, false},
      {"room keys at the bound", 1, 0, kBound, true},
      {"room keys past it", 1, 0, kBound + 1, false},
  };
  for (const auto& c : cases) {
    const auto room = Room::load(packed(keys_json(c.epochs, c.spares, c.room_keys)), device, testing::authority(),
                                 testing::test_clock());
    EXPECT_EQ(room.has_value(), c.loads) << c.name;
    if (!room) {
      EXPECT_EQ(room.error().message(), "room state") << c.name;
    }
  }
}

TEST(StateBounds, ConfirmedGenerationsPastTheRoomKeyBoundAreRefusedAsRoomState) {
  const auto keys_json = [](size_t confirmed) {
    std::string json = R"({"room":"r","group_id":null,"storage":[],"keys":{"epochs":{},)"
                       R"("archives":{"0":[[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]]},)"
                       R"("generation":0,"seen_generation":-1,"confirmed_generations":[)";
    for (size_t i = 0; i < confirmed; ++i) json += i == 0 ? "0" : ",0";
    return json + "]}}";
  };
  const Device device = testing::make_device("alice", "alice-phone", 0x01);
  // The list repeats generation 0, and its length is what counts: kMaxSavedRoomKeys repeats load,
  // one more is refused, even though both name a single generation.
  for (const auto& [confirmed, loads] : {std::pair{kMaxSavedRoomKeys, true}, std::pair{kMaxSavedRoomKeys + 1, false}}) {
    const auto room = Room::load(packed(keys_json(confirmed)), device, testing::authority(), testing::test_clock());
    ASSERT_EQ(room.has_value(), loads) << confirmed;
    if (room) {
      // Once loaded, the repeats collapse into one element of the set.
      EXPECT_EQ(room->keys().confirmed, std::set<Generation>{Generation{0}});
    } else {
      EXPECT_EQ(room.error().message(), "room state");
    }
  }
}

TEST(StateBounds, StorageTextIsBoundedWhileItIsRead) {
  // Two pairs whose texts together pass the bound by one byte; one of them alone fits.
  const std::string half(groupbase::kMaxStorageText / 2, 'A');
  const std::string fits = R"([[")" + half + R"(",""]])";
  EXPECT_TRUE(groupbase::read_storage_dump(crypto::as_bytes(fits)).has_value());
  // Keys and values count toward the same total: the first pair spends half the bound on its key,
  // the second spends half plus one byte on its value.
  const std::string over = R"([[")" + half + R"(",""],["",")" + half + R"(A"]])";
  EXPECT_FALSE(groupbase::read_storage_dump(crypto::as_bytes(over)).has_value());
  const auto store = KeyPackages::load(crypto::as_bytes(over));
  ASSERT_FALSE(store.has_value());
  EXPECT_EQ(store.error().message(), "key packages");
}

// Counts what a reader is handed of an unpacking text.
class Counted final : public json::TextSource {
 public:
  // Keeps a reference, so the wrapped source must outlive this object.
  explicit Counted(json::TextSource& text) : text_(text) {}
  std::string_view next() override {
    const std::string_view piece = text_.next();
    // Counts whole pieces as they are handed over, including the part of the last one that the
    // reader never gets to.
    handed += piece.size();
    return piece;
  }
  size_t handed = 0;

 private:
  json::TextSource& text_;
};

TEST(StateBounds, ReadingStopsTheInflationAtTheEntryBound) {
  // Eight times the entries the bound allows: the reader refuses at the first entry past it, and
  // nothing past the piece that held it is inflated for reading.
  const std::string storage = empty_pairs(8 * groupbase::kMaxStorageEntries);
  const Bytes state = packed(storage);
  groupbase::state::UnpackedText text(state);
  Counted counted(text);
  EXPECT_FALSE(groupbase::read_storage_dump(counted).has_value());
  // The first entry past the bound ends exactly here: one byte for the opening bracket, 7 for the
  // first pair and 8 for each of the kMaxStorageEntries after it.
  const size_t bound_text = (groupbase::kMaxStorageEntries + 1) * 8;
  // The extra 64 KiB leaves room for the rest of the piece in which the reader stopped.
  EXPECT_LE(counted.handed, bound_text + 64 * 1024);
  // The full text is about 64 bytes per allowed entry, so a quarter is about 16, against the 8 or
  // so a reader that stops in time is handed.
  EXPECT_LT(counted.handed, storage.size() / 4);
  // The packing is still reported intact although the reader gave up early, so a refused text is
  // not mistaken for a damaged stream.
  EXPECT_TRUE(text.whole());
}

TEST(StateBounds, ADamagedPackingReadsAsSavedStateEvenWhenItsTextIsRefusedFirst) {
  // The text is refused long before the damage at the end of the stream, which still decides.
  const std::string storage = empty_pairs(2 * groupbase::kMaxStorageEntries);
  const Device device = testing::make_device("alice", "alice-phone", 0x01);
  for (const std::string& json : {storage, std::string("not JSON at all, and long enough to matter")}) {
    for (const bool truncate : {false, true}) {
      // The storage array has to be wrapped to resemble a room, while the text that is not JSON
      // goes to both loaders as it stands.
      Bytes room_state = packed(json.front() == '[' ? room_json(json) : json);
      Bytes store_state = packed(json);
      for (Bytes* state : {&room_state, &store_state}) {
        // Damages the end in two ways: the stream loses its last two bytes, or gains a byte after
        // its proper end.
        if (truncate) {
          state->erase(state->end() - 2, state->end());
        } else {
          state->push_back(0);
        }
      }
      const auto room = Room::load(room_state, device, testing::authority(), testing::test_clock());
      ASSERT_FALSE(room.has_value());
      // Damage outranks content: both texts would be refused anyway, but the error is "saved
      // state" and not the loader's own "room state".
      EXPECT_EQ(room.error().message(), "saved state") << truncate;
      const auto store = KeyPackages::load(store_state);
      ASSERT_FALSE(store.has_value());
      // The same precedence holds for the key package store, whose own text would be "key
      // packages".
      EXPECT_EQ(store.error().message(), "saved state") << truncate;
    }
  }
}

}  // namespace
}  // namespace corvane::room
