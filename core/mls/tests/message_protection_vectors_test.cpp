// Public and private message protection against the interop message-protection vectors: the
// given proposal, commit and application messages open to the given values, and fresh ones
// protected here open again. The sender is leaf 1 of a two-leaf secret tree in every case.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>

#include "mls/codec/fields.h"
#include "mls/messages/mls_message.h"
#include "mls/protection/content_auth.h"
#include "mls/protection/private_message_protection.h"
#include "mls/protection/public_message_protection.h"
#include "mls/schedule/secret_tree.h"
#include "mls/tests/schedule_vectors.h"

namespace corvane::mls {
namespace {

using test::field;
using test::json;

// Both framed() and lookup() use this index, so a message made here passes the same sender check
// as the vector's own. It has to stay below kLeaves to name a leaf of the tree.
constexpr LeafIndex kSender(1);
constexpr uint32_t kLeaves = 2;

// One vector case: its epoch and keys.
struct ProtectionCase {
  // Refers into the parsed JSON, so a case must not outlive the document it was read from; the
  // test below keeps it inside the loop over that document.
  const json& entry;
  SuiteProvider suite;
  GroupContext context;

  Bytes signature_public() const { return field(entry, "signature_pub"); }
  Bytes membership_key() const { return field(entry, "membership_key"); }
  Bytes sender_data_secret() const { return field(entry, "sender_data_secret"); }

  // Each call derives the tree anew from the encryption secret, with no message key used yet.
  // Protecting and opening both take a tree they can change and use up keys in it, so each such
  // step needs its own. A failed derivation throws from value().
  SecretTree fresh_tree() const {
    return SecretTree::create(suite.kdf(), field(entry, "encryption_secret"), kLeaves).value();
  }

  // Gives out the vector's public key only when the content names member leaf kSender; any other
  // sender gets an error in place of a key. The key is captured by value, so the returned function
  // does not depend on the lifetime of this object.
  SignatureKeyLookup lookup() const {
    return [key = signature_public()](const FramedContent& content) -> Result<Bytes> {
      if (content.sender != Sender{MemberSender{kSender}}) return fail("unexpected sender");
      return key;
    };
  }

  // Group id and epoch come from the same context the content is later signed and opened with, so
  // the two agree.
  FramedContent framed(ContentBody body) const {
    FramedContent content;
    content.group_id = context.group_id;
    content.epoch = context.epoch;
    content.sender = Sender{MemberSender{kSender}};
    content.content = std::move(body);
    return content;
  }
};

// The message an encoded MLSMessage carries; an empty one (which will not open) after reporting a
// failure.
template <class Message>
Message carried(ByteView bytes, const std::string& what) {
  auto message = decode_mls_message(bytes);
  if (!message) {
    // A non-fatal failure, because the ASSERT macros return without a value and cannot be used in
    // a function that returns one.
    ADD_FAILURE() << what << ": " << message.error().message();
    return {};
  }
  if (!std::holds_alternative<Message>(message->body)) {
    ADD_FAILURE() << what << ": another wire format";
    return {};
  }
  return std::move(std::get<Message>(message->body));
}

template <class Message>
Message message_of(const json& entry, const char* name) {
  return carried<Message>(field(entry, name), std::string("field ") + name);
}

// Encodes as an MLSMessage and decodes again, as a message crosses the wire.
template <class Message>
Message over_the_wire(Message message) {
  return carried<Message>(encode_bytes(MlsMessage{std::move(message)}).value(), "message sent");
}

// The bytes of the content body, to compare with the vector's raw proposal, commit or data.
Bytes body_bytes(const VerifiedContent& verified) {
  // Application data is compared as its bare payload, while a proposal or commit is encoded again
  // to give the form of its raw field. A body that is neither of the first two must be a Commit,
  // or std::get throws.
  const auto& body = verified.content().content.value;
  if (const auto* application = std::get_if<ApplicationData>(&body)) return application->data.expose();
  if (const auto* proposal = std::get_if<Proposal>(&body)) return encode_bytes(*proposal).value();
  return encode_bytes(std::get<Commit>(body)).value();
}

// The content body the vector's raw value decodes to.
ContentBody raw_body(const json& entry, ContentType type) {
  const Bytes raw = field(entry, type == ContentType::Application ? "application"
                                 : type == ContentType::Proposal  ? "proposal"
                                                                  : "commit");
  // The raw application field is the payload itself, so it is wrapped instead of decoded.
  if (type == ContentType::Application) return ContentBody{ApplicationData{SecretBytes(raw)}};
  if (type == ContentType::Proposal) return ContentBody{decode_bytes<Proposal>(raw).value()};
  return ContentBody{decode_bytes<Commit>(raw).value()};
}

// Opens the vector's message first, then signs, protects and reopens the same body, so an error
// shared by both directions here would still show against the vector. A failed ASSERT returns from
// this helper only, and the caller goes on to its next check.
void check_public(const ProtectionCase& c, ContentType type, const char* raw_name, const char* message_name) {
  SCOPED_TRACE(message_name);
  const Bytes raw = field(c.entry, raw_name);
  auto opened = unprotect_public_message(c.suite, message_of<PublicMessage>(c.entry, message_name), c.context,
                                         c.membership_key(), c.lookup());
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(testing::to_hex(body_bytes(*opened)), testing::to_hex(raw)) << "field " << raw_name;

  auto signed_content = sign_content(c.suite, WireFormat::PublicMessage, c.framed(raw_body(c.entry, type)),
                                     field(c.entry, "signature_priv"), &c.context);
  ASSERT_TRUE(signed_content) << signed_content.error().message();
  // The signature does not cover the confirmation tag but the membership tag does, so it is filled
  // in after signing and before protecting. The filler only has the length of a real tag, 32 bytes
  // with SHA-256; the opening call receives no confirmation key to compare it with.
  if (type == ContentType::Commit) signed_content->auth.confirmation_tag = Bytes(c.suite.kdf().hash_size(), 0x5a);
  auto message = protect_public_message(c.suite, std::move(*signed_content), &c.context, c.membership_key());
  ASSERT_TRUE(message) << message.error().message();
  auto reopened =
      unprotect_public_message(c.suite, over_the_wire(std::move(*message)), c.context, c.membership_key(), c.lookup());
  ASSERT_TRUE(reopened) << reopened.error().message();
  EXPECT_EQ(testing::to_hex(body_bytes(*reopened)), testing::to_hex(raw));
}

// Takes the same two steps as check_public, with keys from a secret tree and the sender data
// secret in place of the membership key.
void check_private(const ProtectionCase& c, ContentType type, const char* raw_name, const char* message_name) {
  SCOPED_TRACE(message_name);
  const Bytes raw = field(c.entry, raw_name);
  SecretTree tree = c.fresh_tree();
  auto opened = unprotect_private_message(c.suite, message_of<PrivateMessage>(c.entry, message_name), tree,
                                          c.sender_data_secret(), c.context, c.lookup());
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(testing::to_hex(body_bytes(*opened)), testing::to_hex(raw)) << "field " << raw_name;

  auto signed_content = sign_content(c.suite, WireFormat::PrivateMessage, c.framed(raw_body(c.entry, type)),
                                     field(c.entry, "signature_priv"), &c.context);
  ASSERT_TRUE(signed_content) << signed_content.error().message();
  if (type == ContentType::Commit) signed_content->auth.confirmation_tag = Bytes(c.suite.kdf().hash_size(), 0x5a);
  SecretTree sender_tree = c.fresh_tree();
  auto message = protect_private_message(c.suite, std::move(*signed_content), sender_tree, c.sender_data_secret());
  ASSERT_TRUE(message) << message.error().message();
  // Sender and receiver start from equal trees, so both reach the same key for the first message
  // of leaf 1. The sender's tree will not do here, since protecting has already used that key.
  SecretTree receiver_tree = c.fresh_tree();
  auto reopened = unprotect_private_message(c.suite, over_the_wire(std::move(*message)), receiver_tree,
                                            c.sender_data_secret(), c.context, c.lookup());
  ASSERT_TRUE(reopened) << reopened.error().message();
  EXPECT_EQ(testing::to_hex(body_bytes(*reopened)), testing::to_hex(raw));
}

TEST(MessageProtectionVectors, EveryCaseOfSupportedSuites) {
  test::CaseCount count;
  for (const auto& file : testing::vector_files("mls", "message-protection", ".json")) {
    const json cases = testing::read_json(file);
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(test::where(file, i));
      const json& entry = cases[i];
      auto suite = SuiteProvider::of(static_cast<CipherSuite>(entry.at("cipher_suite").get<uint16_t>()));
      // A suite the provider does not offer is counted as skipped, not failed.
      if (!suite) {
        count.skipped();
        continue;
      }
      GroupContext context;
      context.cipher_suite = suite->suite();
      context.group_id = field(entry, "group_id");
      context.epoch = Epoch(entry.at("epoch").get<uint64_t>());
      context.tree_hash = field(entry, "tree_hash");
      context.confirmed_transcript_hash = field(entry, "confirmed_transcript_hash");
      const ProtectionCase c{entry, *suite, std::move(context)};

      check_public(c, ContentType::Proposal, "proposal", "proposal_pub");
      check_public(c, ContentType::Commit, "commit", "commit_pub");
      check_private(c, ContentType::Proposal, "proposal", "proposal_priv");
      check_private(c, ContentType::Commit, "commit", "commit_priv");
      check_private(c, ContentType::Application, "application", "application_priv");

      // Application data never travels unencrypted.
      auto application =
          sign_content(c.suite, WireFormat::PublicMessage, c.framed(raw_body(entry, ContentType::Application)),
                       field(entry, "signature_priv"), &c.context);
      // The refusal is expected from signing itself, before any call to protect the message.
      EXPECT_FALSE(application) << "application data signed for a public message";
      // Reached even after an ASSERT failed in a helper, so this counts cases run, not cases
      // passed.
      count.checked();
    }
  }
}

}  // namespace
}  // namespace corvane::mls
