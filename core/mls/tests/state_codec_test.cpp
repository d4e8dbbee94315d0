// The stored forms of a group's parts: the secret tree with its ratchets, the epoch secrets, the
// private tree and the public group. Each must read back to the same state and encode to the same
// bytes again, and bytes that a state could not have written must be refused, never trusted.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "crypto/random.h"
#include "mls/codec/codec.h"
#include "mls/codec/fields.h"
#include "mls/protection/content_auth.h"
#include "mls/protection/group_info_auth.h"
#include "mls/publicgroup/public_group.h"
#include "mls/schedule/key_schedule.h"
#include "mls/schedule/secret_tree.h"
#include "mls/tests/member_fixture.h"
#include "mls/tree/tree_hash.h"
#include "mls/treekem/private_tree.h"

namespace corvane::mls {
namespace {

using fixture::TestMember;

// The stored form as plain bytes. Comparing two of these is how the tests tell that a reloaded
// state is the same, including parts that have no getter.
template <class T>
Bytes written(const T& value) {
  Writer writer;
  value.encode(writer);
  return writer.take();
}

// `T` can't be deduced and has to be named by the caller. The decoder reads just its own value
// from the Reader; the trailing-byte checks rely on decode_all to refuse whatever is left over.
template <class T, class Decode>
Result<T> decoded_whole(ByteView bytes, Decode&& decode) {
  return decode_all<T>(bytes, std::forward<Decode>(decode));
}

// Every strict prefix of `bytes` must be refused (and none may crash).
template <class T, class Decode>
void expect_prefixes_refused(const Bytes& bytes, Decode decode) {
  // Length 0 is tried too, and the full length is left out because it is valid. `decode` is passed
  // on as an lvalue, so it isn't moved from and can serve every round.
  for (size_t length = 0; length < bytes.size(); ++length) {
    auto result = decoded_whole<T>(ByteView(bytes.data(), length), decode);
    EXPECT_FALSE(result) << "a prefix of " << length << " of " << bytes.size() << " bytes was accepted";
  }
}

// Works on its own copy, so the caller's sound bytes stay usable.
Bytes with_trailing_byte(Bytes bytes) {
  bytes.push_back(0);
  return bytes;
}

// Runs each test once per cipher suite. Lengths that depend on the suite come from kdf() and not
// from literals, so that the same cases hold for each hash, key and nonce size.
class StateCodecTest : public ::testing::TestWithParam<CipherSuite> {
 protected:
  StateCodecTest() : suite_(fixture::provider(GetParam())) {}

  const SuiteKdf& kdf() const { return suite_.kdf(); }
  // Each call draws new random bytes of the hash's length. Tests therefore compare a loaded value
  // with the original object and never with a fixed value.
  SecretBytes secret() const { return crypto::random_bytes(kdf().hash_size()); }

  // The stored tree is decoded against the suite's KDF, which the caller has to supply. The
  // function captures `this`, so it must not outlive the fixture.
  std::function<Result<SecretTree>(Reader&)> read_tree() const {
    return [this](Reader& reader) { return SecretTree::decode(kdf(), reader); };
  }

  SuiteProvider suite_;
};

// --- secret tree ---------------------------------------------------------------------------------

TEST_P(StateCodecTest, SecretTreeReloadKeepsEveryRatchetWhereItWas) {
  // Brings the tree into three conditions before it is stored: leaf 0 has a ratchet moved on by
  // sending, leaf 2 has one with kept and used keys, and leaf 4 is untouched.
  SecretTree tree = SecretTree::create(kdf(), secret().view(), 5).value();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(tree.next_key(LeafIndex(0), RatchetType::Handshake));
  ASSERT_TRUE(tree.key(LeafIndex(2), RatchetType::Application, 4));  // keeps 0 to 3
  ASSERT_TRUE(tree.key(LeafIndex(2), RatchetType::Application, 1));  // a kept key, used once

  // Taken before any of the reads below. Those reads use up keys in both trees, and the two must
  // start from the same point.
  const Bytes bytes = written(tree);
  auto loaded = decoded_whole<SecretTree>(bytes, read_tree());
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(written(*loaded), bytes) << "encode, decode, encode must give the same bytes";

  // Used keys stay used: a reloaded member never reuses a key and nonce.
  EXPECT_FALSE(loaded->key(LeafIndex(2), RatchetType::Application, 1)) << "a used kept key came back";
  // Generation 4 was used by moving the ratchet past it, generation 1 by taking it from the kept
  // keys, so the two refusals cover different parts of the stored state.
  EXPECT_FALSE(loaded->key(LeafIndex(2), RatchetType::Application, 4)) << "a used generation came back";
  // Kept keys, the sending ratchet and untouched leaves go on as they would have.
  for (uint32_t generation : {0u, 3u}) {
    // The same read is made on the original and on the reloaded tree. Each read spends the key on
    // its own side, so the two stay in step.
    auto before = tree.key(LeafIndex(2), RatchetType::Application, generation);
    auto after = loaded->key(LeafIndex(2), RatchetType::Application, generation);
    ASSERT_TRUE(before && after) << "kept key of generation " << generation << " was lost";
    EXPECT_EQ(before->key, after->key);
    EXPECT_EQ(before->nonce, after->nonce);
  }
  auto sent_before = tree.next_key(LeafIndex(0), RatchetType::Handshake);
  auto sent_after = loaded->next_key(LeafIndex(0), RatchetType::Handshake);
  ASSERT_TRUE(sent_before && sent_after);
  // Generations 0, 1 and 2 were handed out before storing, so the next one is 3.
  EXPECT_EQ(sent_after->generation, 3u);
  EXPECT_EQ(sent_before->key, sent_after->key);
  // Nothing was read from leaf 4 before storing, so its key has to come from the stored node
  // secrets and not from a stored ratchet.
  auto fresh_before = tree.key(LeafIndex(4), RatchetType::Handshake, 0);
  auto fresh_after = loaded->key(LeafIndex(4), RatchetType::Handshake, 0);
  ASSERT_TRUE(fresh_before && fresh_after);
  EXPECT_EQ(fresh_before->key, fresh_after->key);
}

TEST_P(StateCodecTest, SecretTreeRefusesWhatNoTreeHolds) {
  SecretTree tree = SecretTree::create(kdf(), secret().view(), 4).value();
  // Reading generation 2 first leaves 0 and 1 as kept keys, so the prefixes below also cut through
  // a ratchet and its kept keys.
  ASSERT_TRUE(tree.key(LeafIndex(1), RatchetType::Handshake, 2));
  const Bytes good = written(tree);
  expect_prefixes_refused<SecretTree>(good, read_tree());
  EXPECT_FALSE(decoded_whole<SecretTree>(with_trailing_byte(good), read_tree()));

  const size_t nh = kdf().hash_size();
  // Writes one ratchet by hand: the next generation, its secret, then the kept keys. The
  // generation takes 64 bits, which lets a case write a value beyond the 32-bit range. The key and
  // nonce have the right sizes, so only the generations can be at fault.
  auto ratchet = [&](Writer& out, uint64_t next, std::vector<uint32_t> kept) {
    out.u64(next);
    out.opaque(secret().view());
    out.vector([&](Writer& items) {
      for (uint32_t generation : kept) {
        items.u32(generation);
        items.opaque(SecretBytes(kdf().key_size()).view());
        items.opaque(SecretBytes(kdf().nonce_size()).view());
      }
    });
  };
  // Writes a whole tree by hand: the leaf count, the node secrets, then the unlocked leaves with
  // two ratchets each. `next` and `kept` shape the first ratchet and the second stays at 0; with
  // no unlocked leaf, neither is written.
  auto state = [&](uint32_t leaves, std::vector<std::pair<uint32_t, size_t>> nodes, std::vector<uint32_t> unlocked,
                   uint64_t next, std::vector<uint32_t> kept) {
    Writer out;
    out.u32(leaves);
    out.vector([&](Writer& items) {
      for (auto [node, size] : nodes) {
        items.u32(node);
        items.opaque(SecretBytes(size).view());
      }
    });
    out.vector([&](Writer& items) {
      for (uint32_t leaf : unlocked) {
        items.u32(leaf);
        ratchet(items, next, kept);
        ratchet(items, 0, {});
      }
    });
    return out.take();
  };
  // A control for the cases below. If the hand-written layout were wrong, each of them would be
  // refused for that reason and would prove nothing. Kept keys 2 and 4 are in order and behind
  // generation 6.
  ASSERT_TRUE(decoded_whole<SecretTree>(state(4, {{3, nh}}, {1}, 6, {2, 4}), read_tree()))
      << "the hand-made form must read when sound";

  struct Case {
    std::string name;
    Bytes bytes;
  };
  // Four leaves have nodes 0 to 6, so 7 is the first outside; five leaves sit in a tree of eight
  // with nodes 0 to 14. Leaf 1 is node 2, which can't hold a secret once its ratchets exist. A
  // ratchet at 10 last gave 9 and keeps five keys behind that, so 4 is the oldest and 3 is gone.
  // After the last 32-bit generation a ratchet stands at 2^32, so 2^32 + 1 is out of reach.
  const std::vector<Case> cases = {
      {"no leaves", state(0, {}, {}, 0, {})},
      {"node outside the tree", state(4, {{7, nh}}, {}, 0, {})},
      {"node outside the tree of 5 leaves", state(5, {{15, nh}}, {}, 0, {})},
      {"node secret of the wrong length", state(4, {{3, nh - 1}}, {}, 0, {})},
      {"nodes out of order", state(4, {{5, nh}, {3, nh}}, {}, 0, {})},
      {"leaf outside the tree", state(4, {}, {4}, 0, {})},
      {"leaves out of order", state(4, {}, {2, 1}, 0, {})},
      {"leaf with both its secret and ratchets", state(4, {{2, nh}}, {1}, 0, {})},
      {"kept key not behind the ratchet", state(4, {}, {1}, 3, {3})},
      {"kept key beyond the tolerance", state(4, {}, {1}, 10, {3})},
      {"kept keys out of order", state(4, {}, {1}, 6, {4, 2})},
      {"generation past the last", state(4, {}, {1}, (uint64_t{1} << 32) + 1, {})},
  };
  for (const Case& c : cases) {
    auto result = decoded_whole<SecretTree>(c.bytes, read_tree());
    EXPECT_FALSE(result) << c.name << " was accepted";
  }
}

// --- epoch secrets -------------------------------------------------------------------------------

TEST_P(StateCodecTest, EpochSecretsRoundTripWithASpentEncryptionSecret) {
  auto read = [this](Reader& reader) { return EpochSecrets::decode(kdf(), reader); };
  // The nine secrets are drawn separately, so an exporter or init secret read back into the wrong
  // place would not match.
  EpochSecrets secrets{secret(), secret(), secret(), secret(), secret(), secret(), secret(), secret(), secret()};
  // The full state has to come first: clearing the encryption secret is not undone, and it stays
  // empty for the refusals after the loop.
  for (bool spent : {false, true}) {
    SCOPED_TRACE(spent ? "spent encryption secret" : "full");
    if (spent) secrets.encryption_secret.clear();
    const Bytes bytes = written(secrets);
    auto loaded = decoded_whole<EpochSecrets>(bytes, read);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(written(*loaded), bytes);
    EXPECT_EQ(loaded->exporter_secret, secrets.exporter_secret);
    EXPECT_EQ(loaded->init_secret, secrets.init_secret);
    EXPECT_EQ(loaded->encryption_secret.empty(), spent);
    expect_prefixes_refused<EpochSecrets>(bytes, read);
  }
  secrets.exporter_secret.resize(kdf().hash_size() - 1);
  EXPECT_FALSE(decoded_whole<EpochSecrets>(written(secrets), read)) << "a short exporter secret was accepted";
  // Back to the full length, so that the next refusal can come only from the empty init secret.
  secrets.exporter_secret.resize(kdf().hash_size());
  secrets.init_secret.clear();
  EXPECT_FALSE(decoded_whole<EpochSecrets>(written(secrets), read)) << "only the encryption secret may be empty";
}

// --- private tree --------------------------------------------------------------------------------

TEST_P(StateCodecTest, PrivateTreeRoundTripAndRefusals) {
  auto read = [](Reader& reader) { return PrivateTree::decode(reader); };
  // Leaf 2 is node 4; its ancestors are 5, 3 and 7.
  PrivateTree tree(LeafIndex(2), secret());
  // Set out of order on purpose. The decoder refuses node keys that don't increase, so the round
  // trip also shows that the tree writes them sorted as 3, 5, 7.
  for (uint32_t node : {7u, 3u, 5u})
    tree.set_node_key({NodeIndex(node), Bytes(32, static_cast<uint8_t>(node)), secret()});
  const Bytes bytes = written(tree);
  auto loaded = decoded_whole<PrivateTree>(bytes, read);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(written(*loaded), bytes);
  EXPECT_EQ(loaded->leaf(), LeafIndex(2));
  EXPECT_TRUE(std::ranges::equal(loaded->leaf_private_key(), tree.leaf_private_key()));
  EXPECT_EQ(loaded->parent_nodes(), tree.parent_nodes());
  expect_prefixes_refused<PrivateTree>(bytes, read);

  // Writes a private tree by hand with a leaf key of the chosen length. The node keys have sound
  // sizes, so a refusal comes from the leaf, its key or the list of nodes.
  auto state = [&](uint32_t leaf, size_t leaf_key, std::vector<uint32_t> nodes) {
    Writer out;
    out.u32(leaf);
    out.opaque(SecretBytes(leaf_key).view());
    out.vector([&](Writer& items) {
      for (uint32_t node : nodes) {
        items.u32(node);
        items.opaque(Bytes(32, 1));
        items.opaque(SecretBytes(32).view());
      }
    });
    return out.take();
  };
  ASSERT_TRUE(decoded_whole<PrivateTree>(state(2, 32, {3, 5}), read)) << "the hand-made form must read when sound";
  struct Case {
    std::string name;
    Bytes bytes;
  };
  // Leaf 2 is node 4. Node 1 spans only nodes 0 to 2, and node 4 is the leaf itself, so neither is
  // a parent above it. Node indices must strictly increase, which rules out 5, 5 as well as 5, 3.
  // Leaf i sits at node 2i, so leaf 0x80000000 would need node 2^32, which does not fit in 32
  // bits.
  const std::vector<Case> cases = {
      {"empty leaf key", state(2, 0, {})},
      {"key of a node not above the leaf", state(2, 32, {1})},
      {"key of a leaf node", state(2, 32, {4})},
      {"node keys twice", state(2, 32, {5, 5})},
      {"node keys out of order", state(2, 32, {5, 3})},
      {"leaf out of range", state(0x80000000u, 32, {})},
  };
  for (const Case& c : cases) EXPECT_FALSE(decoded_whole<PrivateTree>(c.bytes, read)) << c.name << " was accepted";
}

// --- public group --------------------------------------------------------------------------------

class PublicGroupCodecTest : public StateCodecTest {
 protected:
  // The order of the names matters: members_[i] becomes leaf i in group(), which signs as leaf 0
  // with members_[0] and proposes as leaf 1 with members_[1].
  PublicGroupCodecTest() : service_(fixture::make_member("service")) {
    for (const char* name : {"alice", "bob", "carol"}) members_.push_back(fixture::make_member(name));
  }

  // A three-member group at epoch 5, as imported from its GroupInfo, with a proposal pending from a
  // member and one from the service.
  PublicGroup group() const {
    std::vector<LeafNode> leaves;
    for (const TestMember& member : members_)
      leaves.push_back(fixture::make_key_package(suite_, member).key_package.leaf_node);
    PublicTree tree = PublicTree::with_creator(leaves[0]);
    EXPECT_TRUE(tree.add_leaf(leaves[1]));
    EXPECT_TRUE(tree.add_leaf(leaves[2]));
    GroupInfo info;
    info.group_context.cipher_suite = suite_.suite();
    info.group_context.group_id = Bytes{0x72, 0x6f, 0x6f, 0x6d};
    info.group_context.epoch = Epoch(5);
    // Computed after both adds, because it has to match the tree that is handed over with the
    // GroupInfo.
    info.group_context.tree_hash = tree_hash(tree, kdf()).value();
    info.group_context.confirmed_transcript_hash = Bytes(kdf().hash_size(), 0x11);
    // Puts the service at index 0 of the external senders, the index its proposal below names as
    // sender.
    info.group_context.extensions = {
        make_extension(ExternalSenders{{ExternalSender{service_.signature_key, service_.credential}}}).value()};
    info.confirmation_tag = Bytes(kdf().hash_size(), 0x22);
    info.signer = LeafIndex(0);
    // Signed last, since the signature covers the context, the confirmation tag and the signer;
    // setting any of them later would make it invalid.
    EXPECT_TRUE(sign_group_info(suite_, info, members_[0].signature_seed.view()));
    PublicGroup group = PublicGroup::from_group_info(info, tree.to_nodes()).value();

    propose(group, Sender{MemberSender{LeafIndex(1)}}, Proposal{Remove{LeafIndex(2)}}, members_[1]);
    propose(group, Sender{ExternalSenderIndex{0}}, Proposal{Remove{LeafIndex(1)}}, service_);
    // An ASSERT that fails in propose() leaves only propose(), so this count is what shows here
    // that both proposals were stored.
    EXPECT_EQ(group.pending_proposals().size(), 2u);
    return group;
  }

  // Signs a proposal, verifies it and stores the verified result, as store_proposal takes what
  // verify_content returns. `by` must hold the keys of the sender named in `sender`, or
  // verification fails.
  void propose(PublicGroup& group, Sender sender, Proposal body, const TestMember& by) const {
    // Read before `sender` is moved into the framed content. A member's signature covers the group
    // context and an external sender's does not, so signing and verifying must make the same
    // choice.
    const bool member = sender.sender_type() == SenderType::Member;
    FramedContent framed{group.group_id(), group.epoch(), std::move(sender), {}, ContentBody{std::move(body)}};
    auto content = sign_content(suite_, WireFormat::PublicMessage, std::move(framed), by.signature_seed.view(),
                                member ? &group.context() : nullptr);
    ASSERT_TRUE(content) << content.error().message();
    auto verified = verify_content(suite_, std::move(*content), by.signature_key, member ? &group.context() : nullptr);
    ASSERT_TRUE(verified) << verified.error().message();
    ASSERT_TRUE(group.store_proposal(*verified));
  }

  static Bytes public_bytes(const PublicGroup& group) {
    Writer writer;
    group.encode(writer);
    return writer.take();
  }
  // Unlike the secret tree, a group needs no suite from the caller, because its stored form begins
  // with one.
  static Result<PublicGroup> read(const Bytes& bytes) {
    return decode_all<PublicGroup>(bytes, [](Reader& reader) { return PublicGroup::decode(reader); });
  }

  TestMember service_;
  std::vector<TestMember> members_;
};

TEST_P(PublicGroupCodecTest, RoundTripKeepsTreeContextAndPendingProposals) {
  const PublicGroup original = group();
  const Bytes bytes = public_bytes(original);
  auto loaded = read(bytes);
  ASSERT_TRUE(loaded) << loaded.error().message();
  // Equality covers the whole state; the narrower checks after it help to show which part differs.
  EXPECT_TRUE(*loaded == original) << "every part of the state must come back";
  EXPECT_EQ(public_bytes(*loaded), bytes);
  EXPECT_EQ(loaded->external_senders(), original.external_senders());
  EXPECT_EQ(loaded->pending_proposals().all(), original.pending_proposals().all());
  expect_prefixes_refused<PublicGroup>(bytes, [](Reader& reader) { return PublicGroup::decode(reader); });
  EXPECT_FALSE(read(with_trailing_byte(bytes)));
}

TEST_P(PublicGroupCodecTest, RefusesStateThatDoesNotHangTogether) {
  const PublicGroup original = group();
  // Rewrites the stored parts and encodes them again.
  struct Parts {
    CipherSuite suite;
    GroupContext context;
    RatchetTreeNodes tree;
    Bytes interim;
    std::vector<PendingProposal> pending;
  };
  // Each call copies the parts afresh from the sound group, so the damage of one case never
  // reaches the next.
  auto parts = [&] {
    return Parts{original.suite().suite(), original.context(), original.tree().to_nodes(),
                 original.interim_transcript_hash(), original.pending_proposals().all()};
  };
  // Repeats the stored layout by hand: suite, context, tree, interim hash, then the pending
  // proposals, each as ref, proposal and sender. A change to the group's encoding has to be made
  // here too.
  auto bytes_of = [](const Parts& p) {
    Writer writer;
    write_fields(writer, p.suite, p.context, p.tree, p.interim);
    writer.vector([&p](Writer& items) {
      for (const PendingProposal& pending : p.pending)
        write_fields(items, pending.ref, pending.proposal, pending.sender);
    });
    return writer.take();
  };
  // Undamaged parts must give exactly the group's own bytes. Otherwise the cases below could be
  // refused for a wrong layout and not for the damage they name.
  ASSERT_EQ(bytes_of(parts()), public_bytes(original)) << "the test's copy of the form is out of date";

  struct Case {
    std::string name;
    std::function<void(Parts&)> damage;
  };
  // Each case breaks one rule and keeps the rest sound. The unsupported suite is written in both
  // places so that the two still agree. The changed leaf is leaf 1 at node 2, while the context
  // keeps the old tree hash. The lone byte 0x05 announces five bytes that don't follow.
  const std::vector<Case> cases = {
      {"suite other than the context's",
       [&](Parts& p) { p.suite = GetParam() == fixture::kClassic ? fixture::kPostQuantum : fixture::kClassic; }},
      {"unsupported suite", [](Parts& p) { p.suite = p.context.cipher_suite = CipherSuite::P256Aes128GcmSha256P256; }},
      {"a leaf changed under the tree hash",
       [](Parts& p) { std::get<LeafNode>(p.tree.nodes[2]->value).credential = Credential::basic(Bytes{0x6d}); }},
      {"a tree ending in a blank", [](Parts& p) { p.tree.nodes.emplace_back(); }},
      {"malformed external senders", [](Parts& p) { p.context.extensions[0].extension_data = Bytes{0x05}; }},
      {"interim hash of the wrong length", [](Parts& p) { p.interim.pop_back(); }},
      {"proposal ref of the wrong length", [](Parts& p) { p.pending[0].ref.pop_back(); }},
      {"one ref twice", [](Parts& p) { p.pending[1].ref = p.pending[0].ref; }},
  };
  for (const Case& c : cases) {
    Parts damaged = parts();
    c.damage(damaged);
    EXPECT_FALSE(read(bytes_of(damaged))) << c.name << " was accepted";
  }
}

INSTANTIATE_TEST_SUITE_P(Suites, StateCodecTest, ::testing::Values(fixture::kClassic, fixture::kPostQuantum),
                         fixture::suite_name);
// The derived fixture needs its own instantiation; the one above covers only the tests written
// against StateCodecTest. Both can use the same prefix because the fixture's name is part of the
// full test name.
INSTANTIATE_TEST_SUITE_P(Suites, PublicGroupCodecTest, ::testing::Values(fixture::kClassic, fixture::kPostQuantum),
                         fixture::suite_name);

}  // namespace
}  // namespace corvane::mls
