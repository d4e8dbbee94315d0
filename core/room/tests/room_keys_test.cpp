// The room's keys: absorbing key material, importing held keys, and room-key envelopes.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/ed25519.h"
#include "keys/frame.h"
#include "keys/membership_key.h"
#include "room/envelope.h"
#include "room/key_material.h"
#include "room/record.h"
#include "room/room.h"
#include "room/tests/room_fixture.h"

namespace corvane::room {
namespace {

using crypto::Bytes;
using crypto::ByteView;
using crypto::SecretBytes;
using testing::authority;
using testing::make_device;
using testing::test_clock;

constexpr std::string_view kRoom = "room-1";
constexpr uint64_t kTop = std::numeric_limits<uint64_t>::max();

bool same(const SecretBytes& a, const SecretBytes& b) { return crypto::constant_time_equal(a.view(), b.view()); }

std::vector<NumberedKey> numbered(uint64_t number, const SecretBytes& key) {
  std::vector<NumberedKey> keys;
  keys.push_back({number, key.clone()});
  return keys;
}

// Both suites: 16-byte keys (Classic) and 32-byte keys (PostQuantum).
class RoomKeysTest : public ::testing::TestWithParam<size_t> {
 protected:
  const Device alice_ = make_device("alice", "alice-phone", 0x01);
  const Device bob_ = make_device("bob", "bob-laptop", 0x02);
  const groupbase::CertificateAuthority ca_ = authority();
  const Bytes commit_ = Bytes{0x00, 0x01, 0x00, 0x01, 0x42};
  const Bytes bob_key_ = *crypto::ed25519_public_key(bob_.seed.view());
  Room room_ = Room::empty(std::string(kRoom), alice_, ca_, test_clock());
  const SecretBytes room_key_ = key();
  const SecretBytes epoch_key_ = key();

  SecretBytes key() const { return random_key(GetParam()); }

  Committer committer() const { return {commit_, bob_.device, bob_key_}; }

  Bytes v1_epoch(uint64_t generation, uint64_t epoch, const SecretBytes& room_key, const SecretBytes& epoch_key) const {
    return encode_key_material(*epoch_key_material(kRoom, generation, epoch, room_key.view(), epoch_key.view()));
  }
  Bytes v1_archive(uint64_t generation, uint64_t epoch, const SecretBytes& epoch_key,
                   const SecretBytes& room_key) const {
    return encode_key_material(*archive_key_material(kRoom, generation, epoch, epoch_key.view(), room_key.view()));
  }
  // v2 material as bob signs it over `commit` (by default the committer's commit).
  Bytes v2(const Bytes& v1_bytes, std::string_view device = "bob-laptop", ByteView seed = {},
           std::optional<Bytes> commit = std::nullopt) const {
    const Bytes hash = commit_hash(commit ? *commit : commit_);
    return encode_key_material(*sign_key_material(seed.empty() ? bob_.seed.view() : seed, kRoom, hash, device,
                                                  *decode_key_material(v1_bytes)));
  }

  bool holds_epoch(uint64_t epoch, const SecretBytes& key) const {
    const auto held = room_.keys().epochs.find(RoomEpoch{epoch});
    return held != room_.keys().epochs.end() && same(held->second, key);
  }
  bool holds_room_key(uint64_t generation, const SecretBytes& key) const {
    const auto held = room_.keys().archives.find(Generation{generation});
    if (held == room_.keys().archives.end()) return false;
    for (const SecretBytes& k : held->second) {
      if (same(k, key)) return true;
    }
    return false;
  }
};

INSTANTIATE_TEST_SUITE_P(Suites, RoomKeysTest, ::testing::Values(size_t{16}, size_t{32}));

// Which records a room takes: v1 only without a committer, v2 only from that committer over that
// commit. Every decodable record raises seen_generation, taken or not.
TEST_P(RoomKeysTest, AcceptsKeyMaterialByItsSource) {
  const Bytes other_seed(32, 0x77);
  struct Case {
    const char* name;
    bool with_committer;
    int version;  // 1 or 2
    std::string signer_device = "bob-laptop";
    bool other_seed = false;
    bool other_commit = false;
    bool taken = false;
  };
  const Case cases[] = {
      {"v1 without committer", false, 1, "bob-laptop", false, false, true},
      {"v2 without committer", false, 2, "bob-laptop", false, false, false},
      {"v1 with committer", true, 1, "bob-laptop", false, false, false},
      {"v2 by the committer", true, 2, "bob-laptop", false, false, true},
      {"v2 naming another device", true, 2, "bob-phone", false, false, false},
      {"v2 signed by another key", true, 2, "bob-laptop", true, false, false},
      {"v2 over another commit", true, 2, "bob-laptop", false, true, false},
  };
  for (const Case& c : cases) {
    room_ = Room::empty(std::string(kRoom), alice_, ca_, test_clock());
    room_.import_keys(numbered(5, room_key_), {});
    const Bytes v1 = v1_epoch(5, 11, room_key_, epoch_key_);
    const Bytes record = c.version == 1 ? v1
                                        : v2(v1, c.signer_device, c.other_seed ? ByteView(other_seed) : ByteView(),
                                             c.other_commit ? std::optional<Bytes>(Bytes{9}) : std::nullopt);
    // A second, untaken-or-not record of a later generation shows seen_generation's rise.
    const Bytes later = c.version == 1 ? v1_epoch(9, 12, key(), key()) : v2(v1_epoch(9, 12, key(), key()));
    const std::vector<Bytes> records{record, later};
    room_.absorb_key_material(records, c.with_committer ? std::optional<Committer>(committer()) : std::nullopt);
    EXPECT_EQ(holds_epoch(11, epoch_key_), c.taken) << c.name;
    EXPECT_EQ(room_.keys().seen_generation, Generation{9}) << c.name;
    EXPECT_EQ(room_.keys().generation, Generation{5}) << c.name;
  }
}

TEST_P(RoomKeysTest, UsesArchiveRecordsBeforeEpochRecords) {
  // Alice took part in epoch 10 only; the commit's records teach her the room key of generation 2
  // and, through it, the key of epoch 11, listed first.
  room_.import_keys({}, numbered(10, epoch_key_));
  const SecretBytes next_epoch = key();
  const std::vector<Bytes> records{v2(v1_epoch(2, 11, room_key_, next_epoch)),
                                   v2(v1_archive(2, 10, epoch_key_, room_key_))};
  room_.absorb_key_material(records, committer());
  EXPECT_TRUE(holds_room_key(2, room_key_));
  EXPECT_EQ(room_.keys().generation, Generation{2});
  EXPECT_TRUE(holds_epoch(11, next_epoch));
}

TEST_P(RoomKeysTest, TriesEveryRoomKeyOfTheGeneration) {
  const SecretBytes wrong = key();
  std::vector<NumberedKey> archives = numbered(3, wrong);
  archives.push_back({3, room_key_.clone()});
  EXPECT_EQ(room_.import_keys(archives, {}), 2u);
  const std::vector<Bytes> records{v1_epoch(3, 7, room_key_, epoch_key_)};
  room_.absorb_key_material(records, std::nullopt);
  EXPECT_TRUE(holds_epoch(7, epoch_key_));
}

TEST_P(RoomKeysTest, FirstEpochRecordThatOpensWins) {
  room_.import_keys(numbered(1, room_key_), {});
  const SecretBytes first = key();
  const SecretBytes second = key();
  const std::vector<Bytes> records{Bytes{1, 2, 3},                      // malformed: skipped
                                   v1_epoch(1, 4, key(), key()),        // does not open
                                   v1_epoch(1, 4, room_key_, first),    // sets the key
                                   v1_epoch(1, 4, room_key_, second)};  // skipped
  room_.absorb_key_material(records, std::nullopt);
  EXPECT_TRUE(holds_epoch(4, first));
  EXPECT_EQ(room_.keys().epochs.size(), 1u);

  // A held epoch key is never replaced by later material.
  const std::vector<Bytes> later{v1_epoch(1, 4, room_key_, second)};
  room_.absorb_key_material(later, std::nullopt);
  EXPECT_TRUE(holds_epoch(4, first));
}

TEST_P(RoomKeysTest, RecordsThatDoNotOpenTeachNothing) {
  room_.import_keys({}, numbered(10, epoch_key_));
  const std::vector<Bytes> records{v1_archive(2, 10, key(), room_key_),       // under another epoch key
                                   v1_archive(2, 13, epoch_key_, room_key_),  // an epoch not held
                                   v1_epoch(6, 11, room_key_, key())};        // a generation not held
  room_.absorb_key_material(records, std::nullopt);
  EXPECT_TRUE(room_.keys().archives.empty());
  EXPECT_EQ(room_.keys().generation, std::optional<Generation>());
  EXPECT_EQ(room_.keys().seen_generation, Generation{6});
  EXPECT_EQ(room_.keys().epochs.size(), 1u);
}

// Generations off the wire are unsigned 64-bit; the room only takes those that leave room for a
// next generation, so max(generation, seen_generation) + 1 cannot overflow.
TEST_P(RoomKeysTest, IgnoresGenerationsWithoutRoomForANextOne) {
  room_.import_keys({}, numbered(10, epoch_key_));
  const auto top = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  for (const uint64_t generation : {kTop, top + 1, top}) {
    const std::vector<Bytes> records{v1_archive(generation, 10, epoch_key_, room_key_)};
    room_.absorb_key_material(records, std::nullopt);
  }
  EXPECT_EQ(room_.keys().seen_generation, std::optional<Generation>());
  EXPECT_TRUE(room_.keys().archives.empty());
  EXPECT_EQ(room_.import_keys(numbered(top, room_key_), {}), 0u);
  EXPECT_EQ(*room_.next_generation(), Generation{0});

  const std::vector<Bytes> largest{v1_archive(top - 1, 10, epoch_key_, room_key_)};
  room_.absorb_key_material(largest, std::nullopt);
  EXPECT_EQ(room_.keys().seen_generation, kMaxGeneration);
  EXPECT_TRUE(holds_room_key(top - 1, room_key_));
  // Nobody counts up to there: the next room key is numbered from what the room holds below.
  EXPECT_EQ(*room_.next_generation(), Generation{0});
}

TEST_P(RoomKeysTest, NextGenerationFollowsTheHighestKnown) {
  EXPECT_EQ(*room_.next_generation(), Generation{0});
  room_.import_keys(numbered(2, room_key_), {});
  EXPECT_EQ(*room_.next_generation(), Generation{3});
  room_.note_generation(Generation{5});
  EXPECT_EQ(*room_.next_generation(), Generation{6});
  // The caller may note any generation: one past the largest is kept as the first such, which the
  // saved state's signed numbers hold. No room counts up to it, so the next generation goes on
  // from the held ones.
  room_.note_generation(Generation{std::numeric_limits<uint64_t>::max()});
  EXPECT_EQ(room_.keys().seen_generation, Generation{static_cast<uint64_t>(std::numeric_limits<int64_t>::max())});
  EXPECT_EQ(*room_.next_generation(), Generation{3});
}

TEST_P(RoomKeysTest, ImportsOnlyWhatIsNew) {
  const SecretBytes other = key();
  std::vector<NumberedKey> archives = numbered(1, room_key_);
  archives.push_back({1, room_key_.clone()});  // the same bytes again
  archives.push_back({1, other.clone()});      // a second key of the generation
  archives.push_back({4, room_key_.clone()});
  std::vector<NumberedKey> epochs = numbered(8, epoch_key_);
  epochs.push_back({8, other.clone()});
  EXPECT_EQ(room_.import_keys(archives, epochs), 4u);
  EXPECT_EQ(room_.keys().archives.at(Generation{1}).size(), 2u);
  EXPECT_EQ(room_.keys().generation, Generation{4});
  EXPECT_TRUE(holds_epoch(8, epoch_key_));

  EXPECT_EQ(room_.import_keys(numbered(1, other), numbered(8, other)), 0u);
  EXPECT_TRUE(holds_epoch(8, epoch_key_));
  EXPECT_EQ(room_.import_keys({}, {}), 0u);
}

class EnvelopeTest : public ::testing::TestWithParam<bool> {
 protected:
  const Device alice_ = make_device("alice", "alice-phone", 0x01);
  const Device bob_ = make_device("bob", "bob-laptop", 0x02);
  const groupbase::CertificateAuthority ca_ = authority();
  const keys::MembershipSecret alice_key_ = *keys::new_membership_key(3, GetParam());
  const keys::MembershipSecret bob_key_ = *keys::new_membership_key(1, GetParam());

  static MembershipPair pair_of(const keys::MembershipSecret& secret) {
    return {secret.version, secret.private_key.clone(), secret.public_key};
  }
  static Member member_of(std::string user, const keys::MembershipSecret& secret) {
    return {std::move(user), secret.version, secret.public_key};
  }
  // A room of alice holding one room key under each generation given.
  Room room_with(std::initializer_list<uint64_t> generations) const {
    Room room = Room::empty(std::string(kRoom), alice_, ca_, test_clock());
    for (const uint64_t generation : generations) room.import_keys(numbered(generation, random_key(16)), {});
    return room;
  }
};

INSTANTIATE_TEST_SUITE_P(ClassicAndPostQuantum, EnvelopeTest, ::testing::Bool());

TEST_P(EnvelopeTest, SealsUnderTheWireContext) {
  const SecretBytes room_key = random_key(32);
  const EnvelopeContext context{kRoom, "bob", 4, 1};
  const auto sealed = seal_envelope(bob_key_.public_key, context, room_key.view());
  ASSERT_TRUE(sealed.has_value());
  const auto opened = open_envelope(bob_key_.private_key.view(), bob_key_.public_key, context, *sealed);
  ASSERT_TRUE(opened.has_value());
  EXPECT_TRUE(same(*opened, room_key));

  for (const EnvelopeContext& other : {EnvelopeContext{"room-2", "bob", 4, 1}, EnvelopeContext{kRoom, "eve", 4, 1},
                                       EnvelopeContext{kRoom, "bob", 5, 1}, EnvelopeContext{kRoom, "bob", 4, 2}}) {
    EXPECT_EQ(open_envelope(bob_key_.private_key.view(), bob_key_.public_key, other, *sealed).error().message(),
              "decryption failed");
  }
  EXPECT_EQ(seal_envelope(Bytes(33, 1), context, room_key.view()).error().message(), "bad key");
}

TEST_P(EnvelopeTest, SealsHeldGenerationsToEveryMemberInOrder) {
  const Room room = room_with({1, 2, 3});
  const keys::MembershipSecret old_bob = *keys::new_membership_key(0, GetParam());
  const std::vector<Member> members{member_of("bob", old_bob), member_of("alice", alice_key_),
                                    member_of("bob", bob_key_)};  // the later bob wins

  EXPECT_TRUE(room.seal_envelopes({}, std::nullopt)->empty());
  const auto only_three = room.seal_envelopes(members, std::vector<Generation>{Generation{3}});
  ASSERT_TRUE(only_three.has_value());
  ASSERT_EQ(only_three->size(), 2u);
  EXPECT_EQ((*only_three)[0].generation, 3u);
  EXPECT_EQ((*only_three)[1].generation, 3u);
  EXPECT_TRUE(room.seal_envelopes(members, std::vector<Generation>{Generation{7}})->empty());

  const auto all = room.seal_envelopes(members, std::nullopt);
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 6u);
  size_t at = 0;
  for (const uint64_t generation : {1u, 2u, 3u}) {
    for (const auto& [user, version] : {std::pair<std::string, uint64_t>{"alice", 3}, {"bob", 1}}) {
      const Envelope& envelope = (*all)[at++];
      EXPECT_EQ(envelope.generation, generation);
      EXPECT_EQ(envelope.user, user);
      EXPECT_EQ(envelope.version, version);
    }
  }
  // Bob opens his with his current key: the room key of the generation.
  const EnvelopeContext context{kRoom, "bob", 2, 1};
  const auto opened = open_envelope(bob_key_.private_key.view(), bob_key_.public_key, context, (*all)[3].sealed);
  ASSERT_TRUE(opened.has_value());
  EXPECT_TRUE(same(*opened, room.keys().archives.at(Generation{2}).front()));
}

TEST_P(EnvelopeTest, FirstSealingFailureFailsTheCall) {
  const Room room = room_with({0});
  const std::vector<Member> members{member_of("alice", alice_key_), Member{"bob", 1, Bytes(100, 1)}};
  EXPECT_EQ(room.seal_envelopes(members, std::nullopt).error().message(), "bad key");
}

TEST_P(EnvelopeTest, OpensOnlyThisUsersEnvelopesWithAKnownVersion) {
  const Room sender = room_with({1, 2});
  const std::vector<Member> members{member_of("alice", alice_key_), member_of("bob", bob_key_)};
  std::vector<Envelope> envelopes = *sender.seal_envelopes(members, std::nullopt);
  ASSERT_EQ(envelopes.size(), 4u);
  // A damaged copy of alice's generation-2 envelope, listed first, is skipped.
  Envelope damaged = envelopes[2];
  damaged.sealed.back() ^= 1;
  envelopes.insert(envelopes.begin(), damaged);
  // An envelope for a version alice holds no pair for.
  Envelope unknown_version = envelopes[1];
  unknown_version.version = 9;
  envelopes.push_back(unknown_version);

  Room room = Room::empty(std::string(kRoom), alice_, ca_, test_clock());
  std::vector<MembershipPair> pairs;
  pairs.push_back(pair_of(alice_key_));
  EXPECT_EQ(room.open_envelopes(envelopes, pairs), 2u);
  EXPECT_EQ(room.keys().archives.size(), 2u);
  EXPECT_TRUE(same(room.keys().archives.at(Generation{1}).front(), sender.keys().archives.at(Generation{1}).front()));
  EXPECT_TRUE(same(room.keys().archives.at(Generation{2}).front(), sender.keys().archives.at(Generation{2}).front()));
  EXPECT_EQ(room.keys().generation, Generation{2});
  // Held keys are not counted again.
  EXPECT_EQ(room.open_envelopes(envelopes, pairs), 0u);
  // A generation without room for a next one is not taken, even from an envelope that opens.
  const auto top = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  const SecretBytes room_key = random_key(16);
  const std::vector<Envelope> too_high{
      Envelope{"alice", 3, top, *seal_envelope(alice_key_.public_key, {kRoom, "alice", top, 3}, room_key.view())}};
  EXPECT_EQ(room.open_envelopes(too_high, pairs), 0u);
  EXPECT_EQ(room.keys().generation, Generation{2});

  // Bob's pair does not help alice's room to open bob's envelopes.
  Room other = Room::empty(std::string(kRoom), alice_, ca_, test_clock());
  std::vector<MembershipPair> bob_pairs;
  bob_pairs.push_back(pair_of(bob_key_));
  EXPECT_EQ(other.open_envelopes(envelopes, bob_pairs), 0u);
  EXPECT_TRUE(other.keys().archives.empty());
}

// Anyone can seal keys to a person's published membership key: of one generation, a room holds a
// few, and the same envelopes again count nothing.
TEST_P(EnvelopeTest, KeysSealedForOneGenerationAreHeldAFewAtMost) {
  std::vector<Envelope> junk;
  for (int i = 0; i < 12; ++i) {
    const SecretBytes chosen = random_key(16);
    junk.push_back(
        Envelope{"alice", 3, 5, *seal_envelope(alice_key_.public_key, {kRoom, "alice", 5, 3}, chosen.view())});
  }
  std::vector<MembershipPair> pairs;
  pairs.push_back(pair_of(alice_key_));
  Room room = Room::empty(std::string(kRoom), alice_, ca_, test_clock());
  EXPECT_EQ(room.open_envelopes(junk, pairs), kMaxKeysPerGeneration);
  EXPECT_EQ(room.keys().archives.at(Generation{5}).size(), kMaxKeysPerGeneration);
  EXPECT_EQ(room.open_envelopes(junk, pairs), 0U);
  EXPECT_TRUE(room.keys().confirmed.empty());
  // Other generations still take theirs.
  const SecretBytes other = random_key(16);
  const std::vector<Envelope> next{
      Envelope{"alice", 3, 6, *seal_envelope(alice_key_.public_key, {kRoom, "alice", 6, 3}, other.view())}};
  EXPECT_EQ(room.open_envelopes(next, pairs), 1U);
}

}  // namespace
}  // namespace corvane::room
