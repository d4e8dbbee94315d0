// Public and private message protection between two members of a hand-made epoch, on both suites:
// every tampering is refused with its own error, a refused private message leaves the secret tree
// as it was, keys open one message each, and the sender rules hold.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "crypto/random.h"
#include "mls/codec/fields.h"
#include "mls/protection/content_auth.h"
#include "mls/protection/private_message_protection.h"
#include "mls/protection/public_message_protection.h"
#include "mls/schedule/key_schedule.h"
#include "mls/schedule/secret_tree.h"
#include "mls/tests/member_fixture.h"

namespace corvane::mls {
namespace {

using fixture::TestMember;

// Leaf numbers double as indexes into the fixture's members_, so Alice must stay first there and
// Bob second.
constexpr LeafIndex kAliceLeaf(0);
constexpr LeafIndex kBobLeaf(1);
// Sizes the secret tree and also bounds the index in lookup(), so it must not exceed the number of
// entries in members_.
constexpr uint32_t kProtectedLeaves = 2;

ContentBody application(std::string_view text) {
  return ContentBody{ApplicationData{SecretBytes(crypto::as_bytes(text))}};
}
ContentBody remove_proposal() { return ContentBody{Proposal{Remove{LeafIndex(1)}}}; }

// Sender and receiver are played by the same object: they share the group context, the membership
// key and the sender data secret, and differ only in the SecretTree they hold. GoogleTest builds a
// new fixture for each test, so the random secrets are not carried from one test to the next.
class MessageProtection : public ::testing::TestWithParam<CipherSuite> {
 protected:
  void SetUp() override {
    // The two hashes are filler bytes, but they have the length of the suite's hash, as real ones
    // would.
    const size_t nh = suite_.kdf().hash_size();
    context_.cipher_suite = suite_.suite();
    context_.group_id = {0xc0, 0xde};
    context_.epoch = Epoch(3);
    context_.tree_hash = Bytes(nh, 0x31);
    context_.confirmed_transcript_hash = Bytes(nh, 0x32);
  }

  // Each call starts a new tree from the same encryption secret. Two calls therefore give a sender
  // and a receiver that agree on the keys but advance independently.
  SecretTree tree() const {
    return SecretTree::create(suite_.kdf(), encryption_secret_.view(), kProtectedLeaves).value();
  }

  // Members' keys by leaf; other senders have none.
  SignatureKeyLookup lookup() const {
    // The lambda keeps a pointer to the fixture and must not outlive it. The bound is checked
    // before members_ is indexed, so a sender at leaf 7 gets an error and not an out-of-range
    // read.
    return [this](const FramedContent& content) -> Result<Bytes> {
      const auto* member = std::get_if<MemberSender>(&content.sender.value);
      if (member == nullptr || member->leaf_index.value >= kProtectedLeaves) return fail("unknown sender");
      return members_[member->leaf_index.value].signature_key;
    };
  }

  // Group and epoch are copied from context_, so the content passes the receiver's group and epoch
  // checks until a test changes it.
  FramedContent framed(LeafIndex sender, ContentBody body) const {
    FramedContent content;
    content.group_id = context_.group_id;
    content.epoch = context_.epoch;
    content.sender = Sender{MemberSender{sender}};
    content.authenticated_data = {0xad};
    content.content = std::move(body);
    return content;
  }

  // The wire format chosen here has to match the protect function that takes the result, which
  // refuses content signed for the other format.
  AuthenticatedContent signed_by(LeafIndex sender, WireFormat wire_format, ContentBody body) const {
    auto content = sign_content(suite_, wire_format, framed(sender, std::move(body)),
                                members_[sender.value].signature_seed.view(), &context_);
    // ASSERT_TRUE returns without a value and cannot be used in a function that returns one, so
    // EXPECT_TRUE records the error message before value() is called.
    EXPECT_TRUE(content) << content.error().message();
    return std::move(content.value());
  }

  // Alice is the sender in every message made here; tests that need another sender call
  // sign_content or signed_by themselves.
  PublicMessage public_message(ContentBody body) const {
    auto message = protect_public_message(suite_, signed_by(kAliceLeaf, WireFormat::PublicMessage, std::move(body)),
                                          &context_, membership_key_.view());
    EXPECT_TRUE(message) << message.error().message();
    return std::move(message.value());
  }

  // Takes the next application or handshake key from sender_tree, so successive calls with one
  // tree use successive generations: the first application message has generation 0, the second
  // generation 1.
  PrivateMessage private_message(SecretTree& sender_tree, ContentBody body) const {
    auto message = protect_private_message(suite_, signed_by(kAliceLeaf, WireFormat::PrivateMessage, std::move(body)),
                                           sender_tree, sender_data_secret_.view());
    EXPECT_TRUE(message) << message.error().message();
    return std::move(message.value());
  }

  // The receiver tree is taken by reference because a successful open uses up the message's key,
  // and later calls must see that.
  Result<VerifiedContent> open(const PrivateMessage& message, SecretTree& receiver) const {
    return unprotect_private_message(suite_, message, receiver, sender_data_secret_.view(), context_, lookup());
  }

  Result<VerifiedContent> open(PublicMessage message) const {
    return unprotect_public_message(suite_, std::move(message), context_, membership_key_.view(), lookup());
  }

  // Members are initialised in the order they are declared, and the secrets below ask suite_ for
  // the hash size, so suite_ has to stay first.
  const SuiteProvider suite_ = fixture::provider(GetParam());
  const SecretBytes encryption_secret_ = crypto::random_bytes(suite_.kdf().hash_size());
  const SecretBytes sender_data_secret_ = crypto::random_bytes(suite_.kdf().hash_size());
  const SecretBytes membership_key_ = crypto::random_bytes(suite_.kdf().hash_size());
  const std::vector<TestMember> members_ = [] {
    std::vector<TestMember> members;
    members.push_back(fixture::make_member("alice"));
    members.push_back(fixture::make_member("bob"));
    return members;
  }();
  GroupContext context_;
};

// std::get throws if the content is not application data, so this is for messages built with
// application().
std::string text_of(const VerifiedContent& verified) {
  const auto& data = std::get<ApplicationData>(verified.content().content.value).data;
  return {data.begin(), data.end()};
}

TEST_P(MessageProtection, PublicMessageOpensToItsContent) {
  auto opened = open(public_message(remove_proposal()));
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->wire_format(), WireFormat::PublicMessage);
  EXPECT_EQ(opened->content().sender, (Sender{MemberSender{kAliceLeaf}}));
  EXPECT_EQ(std::get<Proposal>(opened->content().content.value), (Proposal{Remove{LeafIndex(1)}}));
  EXPECT_EQ(opened->content().authenticated_data, Bytes{0xad});
}

// One change to a valid message, with the exact error text expected for it.
struct PublicTampering {
  const char* name;
  std::function<void(PublicMessage&)> tamper;
  const char* error;
};

TEST_P(MessageProtection, TamperedPublicMessagesAreRefused) {
  // The expected errors also pin the order of the checks. A changed group or epoch is reported as
  // such and not as a bad tag, so those checks come before the tag. Sender leaf 7 has no key, yet
  // the error is about the tag and not "unknown sender", so the tag is checked before the key
  // lookup.
  const PublicTampering cases[] = {
      {"membership tag", [](PublicMessage& m) { m.membership_tag->back() ^= 1; }, "membership tag is invalid"},
      {"no membership tag", [](PublicMessage& m) { m.membership_tag.reset(); }, "membership tag is invalid"},
      {"authenticated data", [](PublicMessage& m) { m.content.authenticated_data = {0xae}; },
       "membership tag is invalid"},
      {"epoch", [](PublicMessage& m) { m.content.epoch = Epoch(4); },
       "message is for epoch 4, not the current epoch 3"},
      {"group", [](PublicMessage& m) { m.content.group_id = {0xc0}; }, "message is for another group"},
      {"sender", [](PublicMessage& m) { m.content.sender = Sender{MemberSender{LeafIndex(7)}}; },
       "membership tag is invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, because tamper changes the message and open consumes it.
    PublicMessage message = public_message(remove_proposal());
    c.tamper(message);
    auto opened = open(std::move(message));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), c.error);
  }
}

// A member who holds the membership key but signs as another member is caught by the signature.
TEST_P(MessageProtection, PublicMessageSignedByAnotherMemberIsRefused) {
  // The sender is swapped after signing but before protection. The membership tag is then computed
  // over the swapped sender and matches, so the receiver gets as far as looking up Alice's key,
  // which does not fit Bob's signature.
  AuthenticatedContent forged = signed_by(kBobLeaf, WireFormat::PublicMessage, remove_proposal());
  forged.content.sender = Sender{MemberSender{kAliceLeaf}};
  auto message = protect_public_message(suite_, std::move(forged), &context_, membership_key_.view());
  ASSERT_TRUE(message);
  auto opened = open(std::move(*message));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "content signature is invalid");
}

TEST_P(MessageProtection, UnknownSenderIsRefused) {
  PublicMessage message = public_message(remove_proposal());
  // The message itself is valid; only the lookup fails, and its error must reach the caller
  // unchanged.
  auto opened = unprotect_public_message(suite_, std::move(message), context_, membership_key_.view(),
                                         [](const FramedContent&) -> Result<Bytes> { return fail("blank leaf"); });
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "blank leaf");
}

// An external sender (the service) signs without a group context and sends no membership tag.
TEST_P(MessageProtection, ExternalSenderProposalCarriesNoMembershipTag) {
  const TestMember service = fixture::make_member("service");
  FramedContent content = framed(kAliceLeaf, remove_proposal());
  // framed() fills in a member sender, so it is replaced before signing to have the signature
  // cover the external one.
  content.sender = Sender{ExternalSenderIndex{0}};
  auto signed_content =
      sign_content(suite_, WireFormat::PublicMessage, std::move(content), service.signature_seed.view(), nullptr);
  ASSERT_TRUE(signed_content) << signed_content.error().message();
  auto message = protect_public_message(suite_, std::move(*signed_content), nullptr, {});
  ASSERT_TRUE(message) << message.error().message();
  EXPECT_FALSE(message->membership_tag);
  // The receiver passes its context and membership key as usual. The missing tag is accepted here
  // because the sender is not a member, whereas a member's message with its tag removed is
  // refused.
  auto opened = unprotect_public_message(suite_, std::move(*message), context_, membership_key_.view(),
                                         [&service](const FramedContent& framed) -> Result<Bytes> {
                                           // The lookup sees the framed content, so it can pick
                                           // the key by sender type; here it answers with the
                                           // service's key, not a member's.
                                           EXPECT_EQ(framed.sender.sender_type(), SenderType::External);
                                           return service.signature_key;
                                         });
  ASSERT_TRUE(opened) << opened.error().message();
}

TEST_P(MessageProtection, CommitsNeedTheirConfirmationTag) {
  Commit commit;
  // Signing a commit without the tag works, as signed_by expects; it is the protect step that
  // refuses it, in both wire formats.
  auto as_public = protect_public_message(suite_, signed_by(kAliceLeaf, WireFormat::PublicMessage, ContentBody{commit}),
                                          &context_, membership_key_.view());
  ASSERT_FALSE(as_public);
  EXPECT_EQ(as_public.error().message(), "commit has no confirmation tag");
  SecretTree sender = tree();
  auto as_private =
      protect_private_message(suite_, signed_by(kAliceLeaf, WireFormat::PrivateMessage, ContentBody{commit}), sender,
                              sender_data_secret_.view());
  ASSERT_FALSE(as_private);
  EXPECT_EQ(as_private.error().message(), "commit has no confirmation tag");
}

TEST_P(MessageProtection, ContentSignedForOneWireFormatIsNotSentInTheOther) {
  SecretTree sender = tree();
  // Both directions are tried, with content that either format could otherwise carry, so the
  // mismatch is the reason for the refusal.
  EXPECT_FALSE(protect_private_message(suite_, signed_by(kAliceLeaf, WireFormat::PublicMessage, remove_proposal()),
                                       sender, sender_data_secret_.view()));
  EXPECT_FALSE(protect_public_message(suite_, signed_by(kAliceLeaf, WireFormat::PrivateMessage, remove_proposal()),
                                      &context_, membership_key_.view()));
}

TEST_P(MessageProtection, PrivateMessageOpensOnceAndOutOfOrder) {
  SecretTree sender = tree();
  const PrivateMessage first = private_message(sender, application("first"));
  const PrivateMessage second = private_message(sender, application("second"));
  SecretTree receiver = tree();
  // Opening generation 1 first makes the receiver's ratchet pass generation 0. It has to keep that
  // skipped key, or the first message could not be opened below.
  auto opened_second = open(second, receiver);
  ASSERT_TRUE(opened_second) << opened_second.error().message();
  EXPECT_EQ(text_of(*opened_second), "second");
  auto opened_first = open(first, receiver);
  ASSERT_TRUE(opened_first) << opened_first.error().message();
  EXPECT_EQ(text_of(*opened_first), "first");
  EXPECT_EQ(opened_first->content().sender, (Sender{MemberSender{kAliceLeaf}}));
  EXPECT_EQ(opened_first->content().authenticated_data, Bytes{0xad});

  // Opening removed the key of generation 0, so the same message fails the second time even though
  // nothing in it has changed.
  auto replayed = open(first, receiver);
  ASSERT_FALSE(replayed);
  EXPECT_EQ(replayed.error().message(), "key of generation 0 was already used or has expired");
}

// The reuse guard makes two messages of the same key differ even in their first bytes.
TEST_P(MessageProtection, ProtectingTheSameContentTwiceNeverRepeatsACiphertext) {
  // Two trees from the same secret both start at generation 0 and so yield the same key and nonce
  // for Alice. Using one tree twice would move on to generation 1 and prove nothing about the
  // guard.
  SecretTree first_sender = tree();
  SecretTree second_sender = tree();
  const PrivateMessage first = private_message(first_sender, application("same"));
  const PrivateMessage second = private_message(second_sender, application("same"));
  EXPECT_NE(first.ciphertext, second.ciphertext);
  // The sender data carries the reuse guard and is encrypted under a key derived from the
  // ciphertext, so it differs along with the ciphertext.
  EXPECT_NE(first.encrypted_sender_data, second.encrypted_sender_data);
}

struct PrivateTampering {
  const char* name;
  std::function<void(PrivateMessage&)> tamper;
  const char* error;
};

TEST_P(MessageProtection, TamperedPrivateMessagesAreRefusedAndLeaveTheTreeUnchanged) {
  // The errors show which layer covers which field. Content type is bound to the sender data, so
  // changing it fails there, before the content is reached. Authenticated data is bound only to
  // the content, so the sender data still decrypts and the failure comes one step later.
  const PrivateTampering cases[] = {
      // The first Nh bytes of the ciphertext key the sender data; the rest only the content.
      {"ciphertext sample", [](PrivateMessage& m) { m.ciphertext.front() ^= 1; }, "sender data did not decrypt"},
      {"ciphertext tag", [](PrivateMessage& m) { m.ciphertext.back() ^= 1; }, "message content did not decrypt"},
      {"sender data", [](PrivateMessage& m) { m.encrypted_sender_data.back() ^= 1; }, "sender data did not decrypt"},
      {"content type", [](PrivateMessage& m) { m.content_type = ContentType::Proposal; },
       "sender data did not decrypt"},
      {"authenticated data", [](PrivateMessage& m) { m.authenticated_data = {0xae}; },
       "message content did not decrypt"},
      {"epoch", [](PrivateMessage& m) { m.epoch = Epoch(2); }, "message is for epoch 2, not the current epoch 3"},
  };
  SecretTree sender = tree();
  const PrivateMessage genuine = private_message(sender, application("hello"));
  // One receiver serves all cases on purpose: if a refused message used up the key of generation
  // 0, the genuine message at the end could no longer be opened.
  SecretTree receiver = tree();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, so that changes do not add up from case to case and genuine stays as it was sent.
    PrivateMessage message = genuine;
    c.tamper(message);
    auto opened = open(message, receiver);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), c.error);
  }
  // A wrong signature is found only after decryption; the key must still be there afterwards.
  auto wrong_key = unprotect_private_message(
      suite_, genuine, receiver, sender_data_secret_.view(), context_,
      [this](const FramedContent&) -> Result<Bytes> { return members_[kBobLeaf.value].signature_key; });
  ASSERT_FALSE(wrong_key);
  EXPECT_EQ(wrong_key.error().message(), "content signature is invalid");

  // The proof that the refusals above changed nothing: the same tree still holds the key for this
  // message.
  auto opened = open(genuine, receiver);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(text_of(*opened), "hello");
}

TEST_P(MessageProtection, WrongSenderDataSecretIsRefused) {
  SecretTree sender = tree();
  const PrivateMessage message = private_message(sender, application("hello"));
  SecretTree receiver = tree();
  // A secret of the right length but other content, so the failure comes from decryption and not
  // from a length check.
  const SecretBytes other = crypto::random_bytes(suite_.kdf().hash_size());
  auto opened = unprotect_private_message(suite_, message, receiver, other.view(), context_, lookup());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "sender data did not decrypt");
}

// What a sender that pads does (section 6.3.1), built step by step: the content's encoding,
// `padding` bytes of `fill`, the ratchet key with a zero reuse guard, and the sender data.
PrivateMessage seal_padded(const SuiteProvider& suite, AuthenticatedContent content, SecretTree& sender_tree,
                           ByteView sender_data_secret, size_t padding, uint8_t fill) {
  // The header fields are copied first, because content's body and auth are moved from a few lines
  // down and the headers are needed again for both AADs.
  PrivateMessage message;
  message.group_id = content.content.group_id;
  message.epoch = content.content.epoch;
  message.content_type = content.content.content_type();
  message.authenticated_data = content.content.authenticated_data;
  const PrivateMessageContent plain{std::move(content.content.content), std::move(content.auth), padding};
  SecretBytes plaintext = encode_secret_bytes(plain).value();
  // Padding lies at the end of the plaintext, and only its last byte is set to `fill`: padding 4
  // with fill 1 ends in 00 00 00 01. With no padding the last byte would belong to the message's
  // auth data, hence the condition.
  if (padding > 0) plaintext[plaintext.size() - 1] = fill;
  // Advances the sender's ratchet; the generation that comes with the key goes into the sender
  // data, where the receiver reads which key to use.
  const RatchetKey key = sender_tree.next_key(kAliceLeaf, RatchetType::Application).value();
  const Bytes aad =
      encode_bytes(PrivateContentAad{message.group_id, message.epoch, message.content_type, message.authenticated_data})
          .value();
  // A reuse guard is XORed into the nonce, and a zero guard leaves it unchanged, so the ratchet's
  // nonce is used directly.
  message.ciphertext = suite.aead_seal(key.key.view(), key.nonce.view(), aad, plaintext.view()).value();
  // The sender data key is derived from a sample of the ciphertext, so the content has to be
  // sealed before the sender data can be.
  const SenderDataKey sender_key = sender_data_key(suite.kdf(), sender_data_secret, message.ciphertext).value();
  const Bytes sender_aad = encode_bytes(SenderDataAad{message.group_id, message.epoch, message.content_type}).value();
  // The empty braces are the zero reuse guard that matches the unmodified nonce above.
  const Bytes sender_data = encode_bytes(SenderData{kAliceLeaf, key.generation, {}}).value();
  message.encrypted_sender_data =
      suite.aead_seal(sender_key.key.view(), sender_key.nonce.view(), sender_aad, sender_data).value();
  return message;
}

// Both trees are shared by all the messages, which are opened in the order they were sealed: the
// three paddings use generations 0, 1 and 2, and the nonzero one generation 3.
TEST_P(MessageProtection, ZeroPaddingIsAcceptedAndAnyOtherIsRefused) {
  SecretTree sender = tree();
  SecretTree receiver = tree();
  for (const size_t padding : {size_t{1}, size_t{16}, size_t{1000}}) {
    SCOPED_TRACE("padding " + std::to_string(padding));
    const PrivateMessage padded =
        seal_padded(suite_, signed_by(kAliceLeaf, WireFormat::PrivateMessage, application("hi")), sender,
                    sender_data_secret_.view(), padding, 0);
    auto opened = open(padded, receiver);
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(text_of(*opened), "hi");
  }
  // Sealed with the right keys and signed by Alice, so it decrypts without error and is refused
  // only when the plaintext is parsed.
  const PrivateMessage nonzero =
      seal_padded(suite_, signed_by(kAliceLeaf, WireFormat::PrivateMessage, application("hi")), sender,
                  sender_data_secret_.view(), 4, 0x01);
  auto opened = open(nonzero, receiver);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "message content is malformed: private message padding is not all zero bytes");
}

// Runs each TEST_P above once per suite; suite_name makes the test names end in Classic or
// PostQuantum.
INSTANTIATE_TEST_SUITE_P(BothSuites, MessageProtection, ::testing::Values(fixture::kClassic, fixture::kPostQuantum),
                         fixture::suite_name);

// Who may send what, in which wire format.
TEST(SenderRules, EachSenderTypeSendsOnlyWhatItMay) {
  const Sender member{MemberSender{LeafIndex(0)}};
  const Sender external{ExternalSenderIndex{0}};
  const Sender new_member_proposal{NewMemberProposalSender{}};
  const Sender new_member_commit{NewMemberCommitSender{}};
  const auto add = [] { return ContentBody{Proposal{Add{}}}; };
  const auto update = [] { return ContentBody{Proposal{Update{}}}; };
  const auto remove = [] { return ContentBody{Proposal{Remove{LeafIndex(1)}}}; };
  const auto commit = [] { return ContentBody{Commit{}}; };
  const auto data = [] { return application("x"); };
  constexpr auto kPublic = WireFormat::PublicMessage;
  constexpr auto kPrivate = WireFormat::PrivateMessage;
  // `sender` is a reference to one of the locals above, which outlive the table. `body` is a
  // function, so each case builds its own content.
  struct Case {
    const char* name;
    WireFormat wire_format;
    const Sender& sender;
    std::function<ContentBody()> body;
    bool allowed;
  };
  // The cases come in near pairs that differ in one respect, so a rule that is too loose or too
  // strict shows up. A member's data passes as a private message and fails as a public one; an
  // external sender's remove passes in public and fails in private; a new member's commit passes
  // where an add from the same sender type fails.
  const Case cases[] = {
      {"member data, private", kPrivate, member, data, true},
      {"member data, public", kPublic, member, data, false},
      {"member commit, public", kPublic, member, commit, true},
      {"member update, private", kPrivate, member, update, true},
      {"external remove", kPublic, external, remove, true},
      {"external add", kPublic, external, add, true},
      {"external update", kPublic, external, update, false},
      {"external commit", kPublic, external, commit, false},
      {"external remove, private", kPrivate, external, remove, false},
      {"new member add", kPublic, new_member_proposal, add, true},
      {"new member remove", kPublic, new_member_proposal, remove, false},
      {"new member commit", kPublic, new_member_commit, commit, true},
      {"new member commit sending a proposal", kPublic, new_member_commit, add, false},
      {"welcome wire format", WireFormat::Welcome, member, remove, false},
  };
  // The rules are asked directly, with no keys, signature or tag. Group, epoch and authenticated
  // data keep their defaults, so the result rests on wire format, sender and body. EXPECT_EQ lets
  // the remaining cases run after a failure.
  for (const auto& c : cases) {
    FramedContent content;
    content.sender = c.sender;
    content.content = c.body();
    EXPECT_EQ(check_sender_rules(c.wire_format, content).has_value(), c.allowed) << c.name;
  }
}

}  // namespace
}  // namespace corvane::mls
