// The key-package store: what it makes, how it is saved and loaded, and that a Welcome for one of
// its packages opens against it and uses the package up.
#include <string>

#include <gtest/gtest.h>

#include "groupbase/keycheck.h"
#include "groupbase/state_pack.h"
#include "mls/codec/codec.h"
#include "mls/group/group.h"
#include "mls/keypackages/key_package_validation.h"
#include "mls/messages/mls_message.h"
#include "room/key_packages.h"
#include "room/room.h"
#include "room/tests/room_fixture.h"

namespace corvane::room {
namespace {

using crypto::Bytes;
using crypto::SecretBytes;
using testing::make_device;

// Generation, validation and the commit's rules get this same instant, so package lifetimes are
// not judged by the machine's clock.
constexpr uint64_t kNowSeconds = 1'750'000'000;

std::string unpacked_stock_text(const SecretBytes& packed) {
  const SecretBytes json = *groupbase::state::unpack(packed.view());
  return {reinterpret_cast<const char*>(json.data()), json.size()};
}

// unverified() gives access to the fields without validating the package, which is enough for
// looking at them; validation is tested separately.
mls::KeyPackage decode_package(const Bytes& message) {
  auto in = mls::KeyPackageIn::from_message(message);
  EXPECT_TRUE(in.has_value());
  return in->unverified();
}

// Counts the entries in the storage that the MLS layer works on, so a package used up by a join
// shows as one fewer.
size_t entries(const KeyPackages& store) { return store.storage().storage.entries().size(); }

TEST(KeyPackages, NewStoreSavesAsPackedEmptyArray) {
  const SecretBytes saved = KeyPackages::create().save();
  EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 4), (Bytes{'C', 'Z', '1', 0}));
  EXPECT_EQ(unpacked_stock_text(saved), "[]");
  // Packed state, bare JSON and JSON with whitespace around it load alike. Each saves to the same
  // packed bytes, so a plain state becomes a packed one at its next save.
  for (const Bytes& state : {saved.expose(), Bytes{'[', ']'}, Bytes{' ', '[', ']', '\n'}}) {
    const auto loaded = KeyPackages::load(state);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(entries(*loaded), 0u);
    EXPECT_EQ(loaded->save(), saved);
  }
}

TEST(KeyPackages, GeneratesOnEachSuite) {
  const Device device = make_device("alice", "alice-phone", 0x01);
  for (const groupbase::Suite suite : {groupbase::Suite::Classic, groupbase::Suite::PostQuantum}) {
    KeyPackages store = KeyPackages::create();
    const auto first = store.generate(device, suite, kNowSeconds);
    const auto second = store.generate(device, suite, kNowSeconds);
    ASSERT_TRUE(first.has_value()) << first.error().message();
    ASSERT_TRUE(second.has_value());
    const mls::KeyPackage a = decode_package(*first);
    const mls::KeyPackage b = decode_package(*second);
    EXPECT_EQ(a.cipher_suite, suite.cipher_suite());
    EXPECT_EQ(a.init_key.size(), suite.post_quantum() ? 1216u : 32u);
    EXPECT_TRUE(groupbase::key_package_ok(a, suite));
    // Two packages of one device must share neither the init key nor the leaf's encryption key.
    // The credential is the same in both, as it comes from the device's certificate.
    EXPECT_NE(a.init_key, b.init_key);
    EXPECT_NE(a.leaf_node.encryption_key, b.leaf_node.encryption_key);
    EXPECT_EQ(a.leaf_node.credential, mls::Credential::basic(device.certificate));
    EXPECT_EQ(a.leaf_node.credential, b.leaf_node.credential);
    EXPECT_EQ(a.leaf_node.signature_key, *crypto::ed25519_public_key(device.seed.view()));
    EXPECT_TRUE(a.extensions.empty());
    EXPECT_TRUE(a.leaf_node.extensions.empty());
    const auto& lifetime = std::get<mls::KeyPackageLeaf>(a.leaf_node.source).lifetime;
    // The lifetime begins an hour before now, which leaves room for a peer whose clock runs
    // behind, and ends 7'257'600 s later than now: 7'257'600 / 86'400 = 84 days.
    EXPECT_EQ(lifetime.not_before, kNowSeconds - 3600);
    EXPECT_EQ(lifetime.not_after, kNowSeconds + 7'257'600);
    // It validates as a peer sees it.
    const auto provider = mls::SuiteProvider::of(suite.cipher_suite());
    EXPECT_TRUE(
        mls::validate_key_package(*provider, mls::KeyPackageIn(a), {kNowSeconds, std::nullopt, {}}).has_value());
    EXPECT_EQ(entries(store), 2u);
  }
}

TEST(KeyPackages, SaveLoadSaveIsByteIdentical) {
  KeyPackages store = KeyPackages::create();
  const Device device = make_device("alice", "alice-phone", 0x01);
  ASSERT_TRUE(store.generate(device, groupbase::Suite::Classic, kNowSeconds).has_value());
  ASSERT_TRUE(store.generate(device, groupbase::Suite::PostQuantum, kNowSeconds).has_value());
  const SecretBytes saved = store.save();
  const auto loaded = KeyPackages::load(saved.view());
  ASSERT_TRUE(loaded.has_value());
  // Equal bytes require that the entries come back in the same order and that packing the same
  // JSON gives the same stream.
  EXPECT_EQ(loaded->save(), saved);
  EXPECT_EQ(entries(*loaded), 2u);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix:
  // an array whose first entry is itself an array beginning with a string.
  EXPECT_EQ(unpacked_stock_text(saved).rfind("[[\"", 0), 0u);
}

TEST(KeyPackages, RefusesStatesThatAreNotAStore) {
  const Device device = make_device("alice", "alice-phone", 0x01);
  // A saved room is packed JSON as well, so it gets through unpacking and has to be told apart by
  // its content.
  const SecretBytes room_state = Room::empty("r", device, testing::authority(), testing::test_clock()).save();
  const SecretBytes packed = KeyPackages::create().save();
  // The message shows which stage refuses. A packed stream one byte short fails in unpacking with
  // "saved state". JSON of the wrong shape, trailing bytes or empty input give "key packages". A
  // pair of strings has the right shape and fails on its contents with "state".
  const struct {
    Bytes state;
    const char* text;
  } cases[] = {
      {room_state.expose(), "key packages"},
      {Bytes{'{', '}'}, "key packages"},
      {Bytes{'[', ']', 'x'}, "key packages"},
      {Bytes{'[', '[', '"', 'A', '"', ']', ']'}, "key packages"},
      {Bytes{}, "key packages"},
      {Bytes(packed.begin(), packed.end() - 1), "saved state"},
      {Bytes{'[', '[', '"', 'A', '"', ',', '"', 'A', 'Q', '=', '=', '"', ']', ']'}, "state"},
  };
  for (const auto& c : cases) {
    const auto loaded = KeyPackages::load(c.state);
    ASSERT_FALSE(loaded.has_value()) << c.text;
    EXPECT_EQ(loaded.error().message(), c.text);
  }
}

TEST(KeyPackages, WelcomeForAStoredPackageJoinsOnceThroughTheMlsLayer) {
  const Device alice = make_device("alice", "alice-phone", 0x01);
  const Device bob = make_device("bob", "bob-laptop", 0x02);
  for (const groupbase::Suite suite : {groupbase::Suite::Classic, groupbase::Suite::PostQuantum}) {
    // The store gets two packages and is saved and loaded before the join, so the private keys
    // have to survive the trip.
    KeyPackages made = KeyPackages::create();
    const Bytes offered = *made.generate(bob, suite, kNowSeconds);
    ASSERT_TRUE(made.generate(bob, suite, kNowSeconds).has_value());
    auto store = KeyPackages::load(made.save().view());
    ASSERT_TRUE(store.has_value());

    mls::Group group = testing::make_group(alice, suite, Bytes(32, 0x61));
    mls::CommitRequest request;
    request.adds.push_back(testing::valid_key_package(offered, kNowSeconds));
    request.rules.now = kNowSeconds;
    const auto messages = group.commit(request, alice.seed.view());
    ASSERT_TRUE(messages.has_value()) << messages.error().message();
    ASSERT_TRUE(group.merge_pending_commit().has_value());
    ASSERT_TRUE(messages->welcome.has_value());
    const auto& welcome = std::get<mls::Welcome>(messages->welcome->body);
    // The group has merged its commit by now, so this is the tree of the epoch that the Welcome
    // leads into.
    const mls::WelcomeJoin join{group.ratchet_tree(), {}};

    // The join works on the store's own storage and removes the entry it used: two entries before,
    // one after.
    const auto joined = mls::Group::join_welcome(store->storage().storage, welcome, join);
    ASSERT_TRUE(joined.has_value()) << joined.error().message();
    EXPECT_EQ(joined->epoch(), group.epoch());
    EXPECT_EQ(entries(*store), 1u);  // the other package stays

    // Another save and load shows that the removal is part of the saved state: the same Welcome
    // finds no package after a reload.
    auto again = KeyPackages::load(store->save().view());
    ASSERT_TRUE(again.has_value());
    const auto second = mls::Group::join_welcome(again->storage().storage, welcome, join);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().message(), "Welcome is for none of the key packages held");
  }
}

}  // namespace
}  // namespace corvane::room
