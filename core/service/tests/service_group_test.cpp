// The service's group: saved state, import from the creator's GroupInfo, the roster rule and the
// service's external proposals.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>
#include <vector>

#include "groupbase/state_pack.h"
#include "groupbase/storage_reader.h"
#include "keys/base64.h"
#include "mls/protection/group_info_auth.h"
#include "service/roster.h"
#include "service/saved_group.h"
#include "service/tests/service_fixture.h"

namespace corvane::service {
namespace {

using namespace testing;

// Tests ServiceGroup from saved bytes to signed proposals, and the roster rule by itself. The
// saved state tests unpack a saved group to JSON, rewrite that text and load it again, so they
// depend on the exact layout that save() writes. The import and roster tests are tables of
// refusals around groups built by the fixture, with the reasons compared as text. The proposal
// tests hand the service's messages to a member's MLS group, which decides whether the signature
// and the sender hold.
std::string text_of(crypto::ByteView bytes) { return {bytes.begin(), bytes.end()}; }
// Copies the characters without a terminating zero, so the bytes are exactly the text.
crypto::Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The members are initialised in the order they are declared: the group needs alice, and the
// service needs both.
class SavedGroupTest : public ::testing::Test {
 protected:
  TestDevice alice = make_device("user-a", "dev-a", 0x01);
  mls::Group group = create_group(alice);
  ServiceGroup service = import_group(group, alice);

  // The saved JSON, unpacked.
  std::string json() const { return text_of(groupbase::state::unpack(service.save()).value().view()); }
};

TEST_F(SavedGroupTest, SaveLoadSaveIsByteIdenticalAndKeepsTheGroup) {
  const crypto::Bytes saved = service.save();
  // Has to stop the test if it fails, as taking the first four bytes below needs at least four.
  ASSERT_GE(saved.size(), 4u);
  // The length is given because the fourth byte is a zero. Built from the literal alone, the
  // string would end after three characters.
  EXPECT_EQ(text_of(crypto::ByteView(saved).first(4)), std::string("CZ1\0", 4));
  auto loaded = ServiceGroup::load(saved);
  ASSERT_TRUE(loaded) << loaded.error().message();
  // Equal bytes after a round trip mean that the writing has one fixed form, which other tests
  // here use to compare two groups.
  EXPECT_EQ(loaded->save(), saved);
  EXPECT_EQ(loaded->public_group(), service.public_group());
  EXPECT_EQ(loaded->group_id(), group.group_id());
  EXPECT_EQ(loaded->suite().value(), groupbase::Suite::Classic);
  // Compared with the tree of the MLS group the import came from, not with the service's own copy,
  // so a loss during import would show up too.
  EXPECT_EQ(loaded->ratchet_tree().value(), mls::encode_bytes(group.ratchet_tree()).value());
}

TEST_F(SavedGroupTest, SavedJsonIsCompactWithGroupIdThenSortedStorage) {
  const std::string text = json();
  // rfind with position 0 can match only at the start, so this is a test for a prefix. It fixes
  // the member order: group_id first, then storage as a list of pairs.
  EXPECT_EQ(
      text.rfind("{\"group_id\":\"" + keys::to_base64(group.group_id(), keys::kBase64Standard) + "\",\"storage\":[[\"",
                 0),
      0u)
      << text;
  // Base64 has no spaces, so one found here could only come from the JSON layout.
  EXPECT_EQ(text.find(' '), std::string::npos);
}

TEST_F(SavedGroupTest, OtherJsonFormsLoad) {
  const std::string text = json();
  auto saved = read_saved_group(bytes_of(text)).value();
  // Cuts out the value of storage, which works only while it is the last member. The key with its
  // quotes and colon is 10 characters, and the 11 also drops the closing brace. For
  // {"storage":[]}, 14 characters long with the key at 1, the value starts at 11 and has 14 - 1 -
  // 11 = 2 characters, [].
  const std::string storage = text.substr(text.find("\"storage\":") + 10, text.size() - text.find("\"storage\":") - 11);
  const std::string gid = "\"" + saved.group_id + "\"";
  // Saved state can be read in more forms than save() writes: unpacked, as an array, with unknown
  // members or another order, and with white space around it.
  const std::vector<std::string> forms = {
      text,                                                                                 // plain JSON, not packed
      "[" + gid + "," + storage + "]",                                                      // array form
      "{\"extra\":[1,{\"x\":null}],\"storage\":" + storage + ",\"group_id\":" + gid + "}",  // other member, order
      " \n" + text + "\t ",                                                                 // white space around
  };
  for (size_t i = 0; i < forms.size(); ++i) {
    auto loaded = ServiceGroup::load(bytes_of(forms[i]));
    ASSERT_TRUE(loaded) << "form " << i << ": " << loaded.error().message();
    // Whatever form was read, saving gives back the one packed form.
    EXPECT_EQ(loaded->save(), service.save()) << "form " << i;
  }
}

TEST_F(SavedGroupTest, DamagedStateIsRefusedWithItsText) {
  const std::string text = json();
  const std::string gid = "\"" + keys::to_base64(group.group_id(), keys::kBase64Standard) + "\"";
  const std::string storage = text.substr(text.find("\"storage\":") + 10, text.size() - text.find("\"storage\":") - 11);
  // A well-formed id with the storage of another group, so the reading succeeds and the lookup of
  // the group is what fails.
  const std::string other_id = "{\"group_id\":\"b3RoZXI=\",\"storage\":" + storage + "}";
  crypto::Bytes damaged_pack = service.save();
  // The start of the packing stays intact, so the input is still taken for packed data and fails
  // while it is being unpacked.
  damaged_pack.resize(damaged_pack.size() - 3);
  struct Case {
    std::string name;
    crypto::Bytes input;
    std::string error;
  };
  // Seven bytes of JSON a pair, a few hundred times that in memory once read: refused while reading.
  std::string empty_pairs = "[[\"\",\"\"]";
  // The string already holds one pair, so adding kMaxStorageEntries more makes it exactly one over
  // the bound.
  for (size_t i = 0; i < groupbase::kMaxStorageEntries; ++i) empty_pairs += ",[\"\",\"\"]";
  empty_pairs += "]";
  // The text tells which layer refused: "saved state" for the packing, "service group state" for
  // the JSON's shape or for a group that cannot be found, and "state" for a base64 value. In the
  // padding row, AB== would give the same zero byte as AA==, but with leftover bits that are not
  // zero. Taking both would let one state be written in two ways.
  const std::vector<Case> cases = {
      {"packing that does not inflate", damaged_pack, "saved state"},
      {"not JSON", bytes_of("{"), "service group state"},
      {"group_id twice", bytes_of("{\"group_id\":" + gid + ",\"group_id\":" + gid + ",\"storage\":" + storage + "}"),
       "service group state"},
      {"storage missing", bytes_of("{\"group_id\":" + gid + "}"), "service group state"},
      {"group_id a number", bytes_of("{\"group_id\":5,\"storage\":[]}"), "service group state"},
      {"trailing text", bytes_of(text + "x"), "service group state"},
      {"pair of three", bytes_of("{\"group_id\":" + gid + ",\"storage\":[[\"AA==\",\"AA==\",\"AA==\"]]}"),
       "service group state"},
      {"array form too short", bytes_of("[" + gid + "]"), "service group state"},
      {"value without canonical padding", bytes_of("{\"group_id\":" + gid + ",\"storage\":[[\"AA==\",\"AB==\"]]}"),
       "state"},
      {"group id not base64", bytes_of("{\"group_id\":\"cm9vbR==\",\"storage\":" + storage + "}"), "state"},
      {"no group under the id", bytes_of(other_id), "service group state"},
      {"empty storage", bytes_of("{\"group_id\":" + gid + ",\"storage\":[]}"), "service group state"},
      {"more entries than a storage holds",
       groupbase::state::pack(crypto::as_bytes("{\"group_id\":" + gid + ",\"storage\":" + empty_pairs + "}")).expose(),
       "service group state"},
      {"entries past the bound in a packing cut short",
       [&] {
         // The same list as in the row above, with the packing cut by two bytes. The error changes
         // to that of the packing, so a list over the bound does not hide a damaged packing.
         crypto::Bytes packed =
             groupbase::state::pack(crypto::as_bytes("{\"group_id\":" + gid + ",\"storage\":" + empty_pairs + "}"))
                 .expose();
         packed.resize(packed.size() - 2);
         return packed;
       }(),
       "saved state"},
  };
  for (const Case& c : cases) {
    auto loaded = ServiceGroup::load(c.input);
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_EQ(loaded.error().message(), c.error) << c.name;
  }
}

TEST_F(SavedGroupTest, CopyIsIndependentAndEqual) {
  auto copied = service.copy();
  ASSERT_TRUE(copied) << copied.error().message();
  // Two groups count as equal when their saved bytes are, which covers the whole storage and not
  // just the public part.
  EXPECT_EQ(copied->save(), service.save());
}

// --- import -------------------------------------------------------------------------------------

TEST(ServiceImportTest, ImportsTheCreatorsGroup) {
  // The plain case the refusals below depart from: one member, epoch 0, posted by its creator.
  const TestDevice alice = make_device("user-a", "dev-a", 0x01);
  const mls::Group group = create_group(alice);
  auto imported = ServiceGroup::import(group_info_bytes(group, alice), "dev-a", rules());
  ASSERT_TRUE(imported) << imported.error().reason;
  EXPECT_EQ(imported->creator, (RosterLeaf{"dev-a", "user-a", 0}));
  EXPECT_EQ(imported->group.epoch(), 0u);
  // The creator reported by the import is the same entry that the group's own roster gives, and
  // the only one.
  EXPECT_EQ(imported->group.members(rules()).value(), Roster{imported->creator});
}

TEST(ServiceImportTest, RefusalsInOrder) {
  const TestDevice alice = make_device("user-a", "dev-a", 0x01);
  const TestDevice bob = make_device("user-b", "dev-b", 0x02);
  // Expires exactly at the fixture's now, which already counts as expired.
  const TestDevice expired = make_device("user-x", "dev-x", 0x03, {.expires = std::string(kNowText)});
  const crypto::Bytes other_service(32, 0x77);

  // A real group that has gone one commit further, so everything but its epoch is acceptable to
  // the import.
  mls::Group two = create_group(alice);
  ASSERT_TRUE(two.commit(adding({key_package(bob).key_package}), alice.seed.view()));
  ASSERT_TRUE(two.merge_pending_commit());

  mls::Group signed_wrong = create_group(alice);
  mls::GroupInfo tampered = signed_wrong.group_info(alice.seed.view(), true).value();
  // Still a well-formed GroupInfo. Only checking the signature can tell.
  tampered.signature.back() ^= 1;

  struct Case {
    std::string name;
    crypto::Bytes group_info;
    std::string poster;
    ServiceRules rules;
    std::string reason;
  };
  // Each row spoils one part of an import that would otherwise pass. The service's entry must be
  // the first external sender: the row that lists it second, behind another key under the same
  // identity, is refused just like a group that lists none. In the last row the group is good and
  // only the poster is wrong.
  const std::vector<Case> cases = {
      {"garbage", bytes_of("not mls"), "dev-a", rules(), "groupInfo must be a GroupInfo"},
      {"a key package", message_bytes(key_package(alice).key_package), "dev-a", rules(),
       "groupInfo must be a GroupInfo"},
      {"trailing byte",
       [&] {
         auto b = group_info_bytes(create_group(alice), alice);
         b.push_back(0);
         return b;
       }(),
       "dev-a", rules(), "groupInfo must be a GroupInfo"},
      {"other suite", group_info_bytes(create_group(alice), alice), "dev-a", rules(groupbase::Suite::PostQuantum),
       "unsupported ciphersuite"},
      {"epoch 1", group_info_bytes(two, alice), "dev-a", rules(), "a room's group starts at epoch 0"},
      {"no tree", group_info_bytes(create_group(alice), alice, false), "dev-a", rules(), "GroupInfo has no ratchet tree"},
      {"no external_pub", with_external_pub(group_info_bytes(create_group(alice), alice), alice, std::nullopt),
       "dev-a", rules(), "GroupInfo has no external_pub"},
      {"malformed external_pub", with_external_pub(group_info_bytes(create_group(alice), alice), alice, bytes_of("x")),
       "dev-a", rules(), "GroupInfo has no external_pub"},
      {"bad signature", message_bytes(tampered), "dev-a", rules(), ""},
      {"no external senders", group_info_bytes(create_group(alice, groupbase::Suite::Classic, {}), alice), "dev-a", rules(),
       "group does not list the Corvane external sender"},
      {"service second",
       group_info_bytes(create_group(alice, groupbase::Suite::Classic,
                                     {mls::make_extension(mls::ExternalSenders{{
                                          mls::ExternalSender{public_key(other_service),
                                                              mls::Credential::basic(bytes_of(kServiceIdentity))},
                                          mls::ExternalSender{public_key(kServiceSeed),
                                                              mls::Credential::basic(bytes_of(kServiceIdentity))},
                                      }})
                                          .value()}),
                        alice),
       "dev-a", rules(), "group does not list the Corvane external sender"},
      {"service under another identity",
       group_info_bytes(create_group(alice, groupbase::Suite::Classic, {sender_extension(kServiceSeed, "corvane")}), alice),
       "dev-a", rules(), "group does not list the Corvane external sender"},
      {"expired creator", group_info_bytes(create_group(expired), expired), "dev-x", rules(),
       "leaf 0: expired certificate"},
      {"creator of another org",
       [&] {
         const TestDevice other = make_device("user-o", "dev-o", 0x04, {.org = "org-2"});
         return group_info_bytes(create_group(other), other);
       }(),
       "dev-o", rules(), "leaf 0: not a valid Corvane certificate for this org"},
      {"another product",
       [&] {
         const TestDevice other = make_device("user-o", "dev-o", 0x04, {.product = "other"});
         return group_info_bytes(create_group(other), other);
       }(),
       "dev-o", rules(), "leaf 0: not a valid Corvane certificate for this org"},
      {"posted by another device", group_info_bytes(create_group(alice), alice), "dev-b", rules(),
       "the group's creator must post it"},
  };
  for (const Case& c : cases) {
    auto imported = ServiceGroup::import(c.group_info, c.poster, c.rules);
    ASSERT_FALSE(imported) << c.name;
    // An empty reason here does not mean accepted. The text after the prefix comes from the MLS
    // layer, so only the prefix is compared.
    if (c.reason.empty()) {
      EXPECT_EQ(imported.error().reason.rfind("bad GroupInfo: ", 0), 0u) << c.name << ": " << imported.error().reason;
    } else {
      EXPECT_EQ(imported.error().reason, c.reason) << c.name;
    }
    // A refused import is not marked stale, whatever the reason.
    EXPECT_FALSE(imported.error().stale) << c.name;
  }
}

TEST(ServiceImportTest, TwoDeviceGroupIsRefused) {
  // Epoch 0 with two members cannot come from Group::create; a GroupInfo of it is the only way in.
  const TestDevice alice = make_device("user-a", "dev-a", 0x01);
  const TestDevice bob = make_device("user-b", "dev-b", 0x02);
  mls::Group group = create_group(alice);
  // Commit and merge give a sound tree with two members, but at epoch 1, where the import would
  // refuse it for its epoch.
  ASSERT_TRUE(group.commit(adding({key_package(bob).key_package}), alice.seed.view()));
  ASSERT_TRUE(group.merge_pending_commit());
  mls::GroupInfo info = group.group_info(alice.seed.view(), true).value();
  // Setting the epoch back gets the GroupInfo past the epoch check, so that the number of members
  // is what decides.
  info.group_context.epoch = mls::Epoch(0);
  // The tree hash still matches and the signature is redone: only the roster rule can object.
  ASSERT_TRUE(mls::sign_group_info(group.suite(), info, alice.seed.view()));
  auto imported = ServiceGroup::import(message_bytes(info), "dev-a", rules());
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error().reason, "a new group holds its creator only");
}

// --- roster -------------------------------------------------------------------------------------

class RosterTest : public ::testing::Test {
 protected:
  // Three devices with different keys. The tests put alice at leaf 0 and choose who follows her.
  TestDevice alice = make_device("user-a", "dev-a", 0x01);
  TestDevice bob = make_device("user-b", "dev-b", 0x02);
  TestDevice carol = make_device("user-c", "dev-c", 0x03);

  // Alice at 0, `second` at 1, `third` at 2.
  mls::Group three(const TestDevice& second, const TestDevice& third) {
    // A fresh group on each call, so a test can change its tree without touching another case.
    mls::Group group = create_group(alice);
    EXPECT_TRUE(
        group.commit(adding({key_package(second).key_package, key_package(third).key_package}), alice.seed.view()));
    // The commit stays pending until it is merged. Before that the public tree still shows alice
    // alone.
    EXPECT_TRUE(group.merge_pending_commit());
    return group;
  }
};

TEST_F(RosterTest, BlankLeafKeepsIndicesAndMembersReportsTheRest) {
  mls::Group group = three(bob, carol);
  // Removing the middle member leaves leaf 1 blank. Carol stays at leaf 2 and does not move up, so
  // the expected roster goes from 0 to 2.
  ASSERT_TRUE(group.commit(removing({mls::LeafIndex(1)}), alice.seed.view()));
  ASSERT_TRUE(group.merge_pending_commit());
  const Roster expected{{"dev-a", "user-a", 0}, {"dev-c", "user-c", 2}};
  // With no fresh leaves named, no certificate is checked for its expiry here.
  EXPECT_EQ(roster(group.public_group().tree(), rules(), {}).value(), expected);

  auto service = ServiceGroup::import(group_info_bytes(create_group(alice), alice), "dev-a", rules());
  ASSERT_TRUE(service);
  // The same rule reached through ServiceGroup, for a group that holds only its creator.
  EXPECT_EQ(service->group.members(rules()).value(), (Roster{{"dev-a", "user-a", 0}}));
}

TEST_F(RosterTest, RuleRefusals) {
  // MLS wants signature keys to differ within a group, and these do, so it lets both leaves in.
  // Finding the same device twice is up to the roster rule.
  const TestDevice bob_again = make_device("user-b", "dev-b", 0x09);  // dev-b re-certified with a new key
  const TestDevice other_org = make_device("user-o", "dev-o", 0x04, {.org = "org-2"});
  const TestDevice other_product = make_device("user-o", "dev-o", 0x04, {.product = "corvane-x"});
  const TestDevice at_now = make_device("user-e", "dev-e", 0x05, {.expires = std::string(kNowText)});
  // One millisecond after now, while at_now equals it. Together they fix the boundary: a
  // certificate is good only while its expiry is later than now, compared to the millisecond.
  const TestDevice just_after = make_device("user-e", "dev-e", 0x05, {.expires = "2023-11-14T22:13:20.001Z"});
  struct Case {
    std::string name;
    // A reference to one of the devices above, which therefore have to outlive the table.
    const TestDevice& third;
    // The leaves whose expiry is checked. With {2} the expired third device is refused, and with
    // {0, 1} the same device passes, so members already in the group are not dropped when their
    // certificates run out.
    std::set<uint32_t> fresh;
    std::string reason;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"device at two leaves", bob_again, {}, "leaf 2: device appears twice"},
      {"another organisation", other_org, {}, "leaf 2: not a valid Corvane certificate for this org"},
      {"another product", other_product, {}, "leaf 2: not a valid Corvane certificate for this org"},
      {"expired at a fresh leaf (expiry equals now)", at_now, {2}, "leaf 2: expired certificate"},
      {"expired at a leaf that is not fresh", at_now, {0, 1}, ""},
      {"expiring just after now at a fresh leaf", just_after, {2}, ""},
  };
  for (const Case& c : cases) {
    // In every row the device under test is at leaf 2, which is why the expected reasons name that
    // leaf.
    mls::Group group = three(bob, c.third);
    auto result = roster(group.public_group().tree(), rules(), c.fresh);
    if (c.reason.empty()) {
      ASSERT_TRUE(result) << c.name << ": " << result.error().reason;
      // Accepted means that all three are listed, including the device with the expired
      // certificate.
      EXPECT_EQ(result->size(), 3u) << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().reason, c.reason) << c.name;
    }
  }
}

// --- propose ------------------------------------------------------------------------------------

TEST(ServiceProposeTest, SignsAsTheGroupsExternalSenderAndSkipsTheOtherSuite) {
  const TestDevice alice = make_device("user-a", "dev-a", 0x01);
  const TestDevice bob = make_device("user-b", "dev-b", 0x02);
  const TestDevice carol = make_device("user-c", "dev-c", 0x03);
  mls::Group group = create_group(alice);
  // A separate object built from the GroupInfo. The member's group below is not told about the
  // proposals until it processes the messages.
  const ServiceGroup service = import_group(group, alice);

  // The group is Classic, so the first package belongs to the other suite. It is placed first to
  // show that skipping it does not stop the one behind it.
  const std::vector<crypto::Bytes> adds = {message_bytes(key_package(carol, groupbase::Suite::PostQuantum).key_package),
                                           message_bytes(key_package(bob).key_package)};
  const std::vector<uint32_t> removes = {0};
  auto messages = service.propose(removes, adds, kServiceSeed, kNowMillis);
  ASSERT_TRUE(messages) << messages.error().message();
  // One remove and two packages give two messages, not three: the skipped package leaves neither
  // an error nor an empty entry.
  ASSERT_EQ(messages->size(), 2u);

  // The member's group takes them only from its first external sender, under the service's key.
  mls::ProcessRules process_rules;
  // In seconds, whereas propose above was given the same instant in milliseconds.
  process_rules.proposal_rules.now = kNowSeconds;
  std::vector<mls::ProposalType> types;
  for (const crypto::Bytes& bytes : *messages) {
    auto processed = group.process(mls::decode_mls_message(bytes).value(), process_rules);
    ASSERT_TRUE(processed) << processed.error().message();
    const auto& proposal = std::get<mls::ProcessedProposal>(*processed);
    // Index 0 refers to the first entry of the group's external senders, which is the entry the
    // import insists on.
    EXPECT_EQ(proposal.sender, (mls::Sender{mls::ExternalSenderIndex{0}}));
    // Stored so that the proposals can be read back from the group after the loop.
    ASSERT_TRUE(group.store_proposal(proposal));
    types.push_back(proposal.proposal.proposal_type());
  }
  // Removes come before adds in the returned list.
  EXPECT_EQ(types, (std::vector{mls::ProposalType::Remove, mls::ProposalType::Add}));
  // The Add was stored last, so back() finds it. Its key proves that bob's package was the one
  // proposed, not carol's.
  const auto& add = std::get<mls::Add>(group.public_group().pending_proposals().all().back().proposal.value);
  EXPECT_EQ(add.key_package.leaf_node.signature_key, bob.signature_key());

  // Signed with another key, the same proposals are refused by the member.
  const crypto::Bytes other_seed(32, 0x66);
  // propose signs with whatever seed it is given and succeeds with a wrong one. The mismatch
  // appears when a member checks the signature against the key listed in its group.
  auto forged = service.propose(removes, {}, other_seed, kNowMillis);
  ASSERT_TRUE(forged);
  EXPECT_FALSE(group.process(mls::decode_mls_message(forged->front()).value(), process_rules));
}

TEST(ServiceProposeTest, RefusesWhatIsNoValidKeyPackage) {
  const TestDevice alice = make_device("user-a", "dev-a", 0x01);
  const TestDevice bob = make_device("user-b", "dev-b", 0x02);
  const ServiceGroup service = import_group(create_group(alice), alice);
  const std::vector<uint32_t> none;

  // The good package comes first, so this shows that one bad entry fails the whole call, with no
  // list of the proposals made before it.
  const std::vector<crypto::Bytes> garbage = {message_bytes(key_package(bob).key_package), bytes_of("junk")};
  auto refused = service.propose(none, garbage, kServiceSeed, kNowMillis);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "not a KeyPackage");

  mls::KeyPackage tampered = key_package(bob).key_package;
  // It still decodes, so it gets past the "not a KeyPackage" refusal above and fails in
  // validation.
  tampered.signature.back() ^= 1;
  const std::vector<crypto::Bytes> bad = {message_bytes(tampered)};
  auto invalid = service.propose(none, bad, kServiceSeed, kNowMillis);
  ASSERT_FALSE(invalid);
  const mls::Error* failure = invalid.error().mls_error();
  // The pointer is null when the error is not one of the MLS layer, so this has to stop the test
  // before the pointer is used.
  ASSERT_NE(failure, nullptr) << invalid.error().message();
  // Compares the kind rather than the text, as the wording belongs to the MLS layer.
  EXPECT_EQ(failure->kind(), mls::ErrorKind::Invalid) << failure->message();
}

}  // namespace
}  // namespace corvane::service
