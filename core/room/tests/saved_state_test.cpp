// The saved room's JSON: the exact text written, what reading accepts and refuses, and the dump of
// the MLS storage.
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "room/saved_state.h"

namespace corvane::room {
namespace {

using crypto::Bytes;

// Pins the JSON text of a saved room and of a storage dump from both sides. Writers are compared
// with exact literals, readers are fed hand-written texts, and one fully populated room goes
// through write, read and write again. The dump tests turn an mls::Storage into a list of pairs,
// print that list, and fill a second storage from it. A storage holds raw bytes while a dump holds
// base64 text, so expected values change form between the two.
std::string_view json_text(const crypto::SecretBytes& bytes) {
  // The view borrows the buffer and copies nothing, so it must not outlive the SecretBytes it was
  // made from.
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
using crypto::SecretBytes;

// Copies the text out, because callers pass the temporary a writer returns and a bare view of it
// would dangle after the statement.
std::string text_of(const SecretBytes& bytes) { return std::string(json_text(bytes)); }

Result<Saved> read(std::string_view json) { return read_saved_room(crypto::as_bytes(json)); }

// How absence is written: a missing generation becomes -1, a missing optional becomes null, and an
// empty set of confirmed generations leaves its member out altogether.
constexpr std::string_view kNewRoom =
    R"({"room":"room-1","group_id":null,"storage":[],"keys":{"epochs":{},"archives":{},"generation":-1,)"
    R"("seen_generation":-1,"history_mode":null,"history_authenticated":false,"epoch_at":null,"suite":"Classic",)"
    R"("epoch_base":0}})";

// Gives the fields values that differ from the defaults, so a member lost in writing or reading
// shows up in the round trip.
Keys full_keys() {
  Keys keys;
  keys.epochs.emplace(RoomEpoch{3}, SecretBytes(Bytes{1, 2, 255}));
  // Epoch 10 follows 3 in the expected text. Ordering the names as strings would put "10" first.
  keys.epochs.emplace(RoomEpoch{10}, SecretBytes(Bytes{0}));
  keys.archives[Generation{0}].push_back(SecretBytes(Bytes{9, 8}));
  keys.archives[Generation{0}].push_back(SecretBytes(Bytes{7}));
  // A key of no bytes is still an entry: generation 2 is written as [[]], not as [].
  keys.archives[Generation{2}].push_back(SecretBytes(Bytes{}));
  keys.generation = Generation{2};
  keys.seen_generation = Generation{5};
  keys.history_mode = "full";
  keys.history_authenticated = true;
  keys.epoch_at = -12;
  keys.suite = groupbase::Suite::PostQuantum;
  // The largest unsigned 64-bit value. It fits neither a signed integer nor a double exactly, so a
  // reader or writer going through either would change it.
  keys.epoch_base = RoomEpoch{18446744073709551615u};
  keys.confirmed = {Generation{0}, Generation{2}};
  return keys;
}

TEST(SavedState, NewRoomText) { EXPECT_EQ(text_of(saved_room_json("room-1", std::nullopt, {}, Keys{})), kNewRoom); }

// Compares the whole text first, then reads it back and writes it again. The second write covers
// the fields that are not checked one by one.
TEST(SavedState, FullTextInMemberOrderAndRoundTrip) {
  groupbase::StorageDump dump;
  dump.push_back({"AQ==", SecretBytes(crypto::as_bytes("Ag=="))});
  // The quote in the room name must come out escaped, and the two group id bytes encode to "+/8=",
  // which uses both symbols that set standard base64 apart from the URL form.
  const std::string json = text_of(saved_room_json("r\"1", Bytes{0xfb, 0xff}, dump, full_keys()));
  EXPECT_EQ(json, R"({"room":"r\"1","group_id":"+/8=","storage":[["AQ==","Ag=="]],"keys":{"epochs":{"3":[1,2,255],)"
                  R"("10":[0]},"archives":{"0":[[9,8],[7]],"2":[[]]},"generation":2,"seen_generation":5,)"
                  R"("history_mode":"full","history_authenticated":true,"epoch_at":-12,"suite":"PostQuantum",)"
                  R"("epoch_base":18446744073709551615,"confirmed_generations":[0,2]}})");
  auto saved = read(json);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->room, "r\"1");
  // The group id goes in as bytes but is read back as its base64 text, which is why the second
  // write below passes the raw bytes again.
  EXPECT_EQ(saved->group_id, "+/8=");
  EXPECT_EQ(saved->keys.confirmed, (std::set<Generation>{Generation{0}, Generation{2}}));
  EXPECT_EQ(text_of(saved_room_json(saved->room, Bytes{0xfb, 0xff}, saved->storage, saved->keys)), json);
}

TEST(SavedState, OptionalMembersTakeTheirDefaults) {
  // Members stand in a different order from the writer's, with whitespace around and between them,
  // and an unknown member with nested values has to be skipped whole.
  auto saved = read(R"( {"keys":{"seen_generation":-1,"archives":{},"generation":-1,"epochs":{}},
                        "storage":[],"room":"r","unknown":{"a":[1,{}]}} )");
  ASSERT_TRUE(saved.has_value()) << saved.error().message();
  EXPECT_FALSE(saved->group_id.has_value());
  const Keys& keys = saved->keys;
  EXPECT_FALSE(keys.history_mode.has_value());
  EXPECT_FALSE(keys.history_authenticated);
  EXPECT_FALSE(keys.epoch_at.has_value());
  EXPECT_EQ(keys.suite, groupbase::Suite::Classic);
  EXPECT_EQ(keys.epoch_base, RoomEpoch{0});
  // The -1 in the text reads back as no generation at all, not as a Generation holding -1.
  EXPECT_EQ(keys.generation, std::optional<Generation>());
  EXPECT_EQ(keys.seen_generation, std::optional<Generation>());
  EXPECT_TRUE(keys.confirmed.empty());  // a state saved before confirmations confirms no key

  // Null counts as absent for these three.
  auto nulls = read(R"({"room":"r","group_id":null,"storage":[],"keys":{"epochs":{},"archives":{},
                        "generation":-1,"seen_generation":-1,"history_mode":null,"epoch_at":null}})");
  ASSERT_TRUE(nulls.has_value());
  EXPECT_FALSE(nulls->group_id.has_value());
}

TEST(SavedState, ArrayFormsOfTheRecords) {
  // Records may also be arrays, matched by position in the writer's member order: room, group id,
  // storage, keys, and within keys from epochs to epoch_base. Moving or inserting a member would
  // therefore change what such a text means.
  auto saved = read(R"(["r","AA==",[["AQ==","Ag=="]],[{"7":[1]},{},0,1,"full",true,5,"PostQuantum",9]])");
  ASSERT_TRUE(saved.has_value()) << saved.error().message();
  EXPECT_EQ(saved->keys.epochs.at(RoomEpoch{7}).expose(), Bytes{1});
  EXPECT_EQ(saved->keys.suite, groupbase::Suite::PostQuantum);
  EXPECT_EQ(saved->keys.epoch_base, RoomEpoch{9});
  // The inner array ends after nine values, so the tenth member, the confirmed generations, takes
  // its default.
  EXPECT_TRUE(saved->keys.confirmed.empty());
  ASSERT_EQ(saved->storage.size(), 1u);
  EXPECT_EQ(saved->storage[0].key, "AQ==");
}

TEST(SavedState, RefusedTextsReadAsRoomState) {
  // This tail closes the keys object and with_keys adds the outer brace, so each fragment passed
  // in must end with a comma.
  const std::string keys_tail = R"("archives":{},"generation":-1,"seen_generation":-1})";
  const auto with_keys = [&](std::string_view epochs_and_more) {
    return R"({"room":"r","storage":[],"keys":{)" + std::string(epochs_and_more) + keys_tail + "}";
  };
  // Besides missing, repeated and mistyped members, these cover the number rules. Epoch names are
  // plain decimal without sign or leading zero, and 18446744073709551616 is one more than 64 bits
  // hold. Key bytes are integers from 0 to 255, so 256, -1 and 1.0 all fail.
  const std::string cases[] = {
      "",
      "not json",
      "[]",
      R"({"storage":[],"keys":{"epochs":{},"archives":{},"generation":-1,"seen_generation":-1}})",  // no room
      R"({"room":"r","keys":{"epochs":{},"archives":{},"generation":-1,"seen_generation":-1}})",    // no storage
      R"({"room":"r","storage":[]})",                                                               // no keys
      R"({"room":"r","storage":[],"keys":{"epochs":{},"archives":{},"generation":-1}})",            // no seen
      with_keys(R"("epochs":{},)") + "x",                                                           // trailing text
      R"({"room":"r","room":"s","storage":[],"keys":{"epochs":{},"archives":{},"generation":-1,"seen_generation":-1}})",
      with_keys(R"("epochs":{},"epochs":{},)"),
      with_keys(R"("epochs":{"01":[1]},)"),
      with_keys(R"("epochs":{"-1":[1]},)"),
      with_keys(R"("epochs":{"+1":[1]},)"),
      with_keys(R"("epochs":{"x":[1]},)"),
      with_keys(R"("epochs":{"18446744073709551616":[1]},)"),
      with_keys(R"("epochs":{"1":[256]},)"),
      with_keys(R"("epochs":{"1":[-1]},)"),
      with_keys(R"("epochs":{"1":[1.0]},)"),
      with_keys(R"("epochs":{"1":"AQ=="},)"),
      with_keys(R"("epochs":{"1":[[1]]},)"),
      with_keys(R"("epochs":{},"suite":"classic",)"),
      with_keys(R"("epochs":{},"epoch_base":-1,)"),
      with_keys(R"("epochs":{},"history_authenticated":"yes",)"),
      with_keys(R"("epochs":{},"confirmed_generations":[-1],)"),
      with_keys(R"("epochs":{},"confirmed_generations":[0.5],)"),
      with_keys(R"("epochs":{},"confirmed_generations":"0",)"),
      with_keys(R"("epochs":{},"confirmed_generations":[[0]],)"),
      R"({"room":"r","storage":[["AQ=="]],"keys":{"epochs":{},"archives":{},"generation":-1,"seen_generation":-1}})",
      R"({"room":"r","storage":[["AQ==","Ag==","Aw=="]],"keys":{"epochs":{},"archives":{},"generation":-1,"seen_generation":-1}})",
      R"({"room":"r","storage":[[1,2]],"keys":{"epochs":{},"archives":{},"generation":-1,"seen_generation":-1}})",
      // -1 stands for no generation; no room writes a number below it.
      R"({"room":"r","storage":[],"keys":{"epochs":{},"archives":{},"generation":-2,"seen_generation":-1}})",
      R"({"room":"r","storage":[],"keys":{"epochs":{},"archives":{},"generation":-1,"seen_generation":-2}})",
      R"({"room":"r","storage":[],"keys":{"epochs":{},"archives":{},"generation":-1,"seen_generation":-9223372036854775808}})",
  };
  // The control for the template: filled with valid epochs at both ends of the 64-bit range it is
  // accepted, so the refusals below come from the fragments.
  ASSERT_TRUE(read(with_keys(R"("epochs":{"0":[1],"18446744073709551615":[2]},)")).has_value());
  for (const auto& json : cases) {
    const auto saved = read(json);
    ASSERT_FALSE(saved.has_value()) << json;
    // One error serves every fault, so a caller cannot tell from it which rule a text broke.
    EXPECT_EQ(saved.error(), Error::text("room state")) << json;
  }
}

// Order follows the encoded key: '+' is 43 in ASCII and 'P' is 80, so byte 0xf8 comes before 0x3e.
// The empty key sorts ahead of both.
TEST(StorageDump, SortedByTextNotByBytes) {
  mls::Storage storage;
  storage.put(Bytes{0x3e}, SecretBytes(Bytes{1}));  // "Pg=="
  storage.put(Bytes{0xf8}, SecretBytes(Bytes{2}));  // "+A==": sorts first though its byte is larger
  storage.put(Bytes{}, SecretBytes(Bytes{}));       // ""
  const groupbase::StorageDump dump = groupbase::dump_storage(storage);
  ASSERT_EQ(dump.size(), 3u);
  EXPECT_EQ(dump[0].key, "");
  EXPECT_EQ(dump[1].key, "+A==");
  EXPECT_EQ(dump[2].key, "Pg==");
  EXPECT_EQ(text_of(groupbase::storage_dump_json(dump)), R"([["",""],["+A==","Ag=="],["Pg==","AQ=="]])");
  EXPECT_EQ(text_of(groupbase::storage_dump_json({})), "[]");

  mls::Storage filled;
  // Filling decodes the pairs back to bytes. The count of three shows that the empty key with its
  // empty value survives as an entry.
  ASSERT_TRUE(groupbase::fill_storage(filled, dump).has_value());
  EXPECT_EQ(groupbase::dump_storage(filled).size(), 3u);
  // The lookup takes the raw key byte, not its base64 text.
  const SecretBytes* value = filled.get(Bytes{0xf8});
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->expose(), Bytes{2});
}

// Both pairs have the key "AQ==", which is byte 1, with values 1 and then 2. The storage ends up
// holding 2, so the order of the pairs in a dump matters.
TEST(StorageDump, FillingTakesTheLaterPairAndRefusesNonBase64) {
  groupbase::StorageDump twice;
  twice.push_back({"AQ==", SecretBytes(crypto::as_bytes("AQ=="))});
  twice.push_back({"AQ==", SecretBytes(crypto::as_bytes("Ag=="))});
  mls::Storage storage;
  ASSERT_TRUE(groupbase::fill_storage(storage, twice).has_value());
  const SecretBytes* value = storage.get(Bytes{1});
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->expose(), Bytes{2});

  // The first case lacks padding in the key, and the second has '-' in the value, which belongs to
  // the URL alphabet only. Key and value are thus both held to padded standard base64.
  for (const auto& [key, text] : {std::pair{"AQ", "AQ=="}, std::pair{"AQ==", "A-=="}}) {
    groupbase::StorageDump bad;
    bad.push_back({key, SecretBytes(crypto::as_bytes(text))});
    mls::Storage fresh;
    const auto filled = groupbase::fill_storage(fresh, bad);
    ASSERT_FALSE(filled.has_value()) << key << " " << text;
    // The storage layer reports "state", unlike the "room state" that reading a saved room gives.
    EXPECT_EQ(filled.error(), Error::text("state"));
  }
}

TEST(StorageDump, ReadsOnlyArraysOfStringPairs) {
  ASSERT_TRUE(groupbase::read_storage_dump(crypto::as_bytes(" [] ")).has_value());
  const auto read_pairs = groupbase::read_storage_dump(crypto::as_bytes(R"([["AQ==","Ag=="],["",""]])"));
  ASSERT_TRUE(read_pairs.has_value());
  EXPECT_EQ(read_pairs->size(), 2u);
  // Unlike the room's records, a pair has no object form: {"key":"a","value":"b"} is refused. So
  // is a whole saved room, although it contains a valid storage array.
  for (const std::string_view json :
       {"", "{}", "[] x", R"([["AQ=="]])", R"([["a","b","c"]])", R"([[1,2]])", R"([{"key":"a","value":"b"}])",
        R"({"room":"r","storage":[],"keys":{"epochs":{},"archives":{},"generation":-1,"seen_generation":-1}})"}) {
    EXPECT_FALSE(groupbase::read_storage_dump(crypto::as_bytes(json)).has_value()) << json;
  }
}

}  // namespace
}  // namespace corvane::room
