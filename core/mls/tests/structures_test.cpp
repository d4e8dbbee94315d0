// Hand-made edge cases of the structure codecs: truncation, trailing bytes, presence bytes, unknown
// values, sender- and content-dependent fields, and the encodings that get signed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mls/codec/fields.h"
#include "mls/messages/commit.h"
#include "mls/messages/extensions.h"
#include "mls/messages/framing.h"
#include "mls/messages/leaf_node.h"
#include "mls/messages/mls_message.h"
#include "mls/messages/private_message.h"
#include "mls/messages/proposals.h"
#include "mls/messages/ratchet_tree.h"
#include "mls/messages/welcome.h"
#include "testing/hex.h"

namespace corvane::mls {
namespace {

using testing::from_hex;
using testing::to_hex;

// An extension type that the library has no name for. Its decimal form, 2570, is what the error
// texts show for the wire bytes 0a0a.
constexpr auto kGrease = static_cast<ExtensionType>(0x0a0a);

// Bytes of a recognisable fill, so that a field read from the wrong place shows in a comparison.
Bytes filled(size_t size, uint8_t fill) { return Bytes(size, fill); }

// Encodes a value that is expected to be encodable. A failure is recorded with EXPECT because the
// ASSERT macros work only in functions returning void; the empty result then lets the caller go
// on, and its own comparison or index check runs on no bytes.
template <class T>
Bytes encoded(const T& value) {
  auto bytes = encode_bytes(value);
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or(Bytes());
}

// Builds a leaf in which each byte field has its own fill, so that swapped fields compare unequal.
// The caller picks the source because it decides which fields follow the source byte. The 64-byte
// signature is a fill and would not verify; its size matters to the tests that cut it off the end
// of an encoding.
LeafNode sample_leaf(std::variant<KeyPackageLeaf, UpdateLeaf, CommitLeaf> source) {
  LeafNode leaf;
  leaf.encryption_key = filled(32, 0x11);
  leaf.signature_key = filled(32, 0x12);
  leaf.credential = Credential::basic(filled(5, 0x13));
  leaf.capabilities.versions = {ProtocolVersion::Mls10};
  leaf.capabilities.cipher_suites = {CipherSuite::X25519Aes128GcmSha256Ed25519,
                                     CipherSuite::Mlkem768X25519Aes256GcmSha384Ed25519};
  leaf.capabilities.extensions = {kGrease};
  leaf.capabilities.proposals = {static_cast<ProposalType>(0x1a1a)};
  // The order matters: the test for unknown values reads the unlisted credential type back at
  // index 1.
  leaf.capabilities.credentials = {CredentialType::Basic, static_cast<CredentialType>(0x2a2a)};
  leaf.source = std::move(source);
  leaf.extensions = {Extension{kGrease, filled(3, 0x14)}};
  leaf.signature = filled(64, 0x15);
  return leaf;
}

// Nests a leaf inside a key package, so that one value covers both structures. The 40-byte init
// key is a fill that still round-trips under this cipher suite: the codec does not hold key
// lengths against the suite.
KeyPackage sample_key_package() {
  KeyPackage key_package;
  key_package.cipher_suite = CipherSuite::Mlkem768X25519Aes256GcmSha384Ed25519;
  key_package.init_key = filled(40, 0x21);
  key_package.leaf_node = sample_leaf(KeyPackageLeaf{Lifetime{1, 2}});
  key_package.extensions = {Extension{ExtensionType::ApplicationId, filled(2, 0x22)}};
  key_package.signature = filled(64, 0x23);
  return key_package;
}

// Uses the same group ID and epoch as sample_content, so the two can be signed together as if they
// belonged to one group. The extensions stay empty.
GroupContext sample_context() {
  GroupContext context;
  context.cipher_suite = CipherSuite::X25519Aes128GcmSha256Ed25519;
  context.group_id = filled(8, 0x31);
  context.epoch = Epoch(7);
  context.tree_hash = filled(32, 0x32);
  context.confirmed_transcript_hash = filled(32, 0x33);
  return context;
}

// Mixes proposals by value with one by reference, and adds a path, so that both arms of
// ProposalOrRef and a present optional are encoded. The Add proposal carries a whole key package,
// which puts a second leaf several levels deep.
Commit sample_commit() {
  Commit commit;
  commit.proposals.push_back(ProposalOrRef{Proposal{Remove{LeafIndex(3)}}});
  commit.proposals.push_back(ProposalOrRef{ProposalRef(filled(32, 0x41))});
  commit.proposals.push_back(ProposalOrRef{Proposal{Add{sample_key_package()}}});
  // The resumption form of a PSK ID, with usage, group and epoch. The external form is covered by
  // sample_group_secrets.
  ResumptionPskId resumption{ResumptionPskUsage::Branch, filled(4, 0x42), Epoch(9)};
  commit.proposals.push_back(ProposalOrRef{Proposal{PreSharedKey{PreSharedKeyId{resumption, filled(32, 0x43)}}}});
  UpdatePathNode node{filled(32, 0x44), {HpkeCiphertext{filled(32, 0x45), filled(48, 0x46)}}};
  commit.path = UpdatePath{sample_leaf(CommitLeaf{filled(32, 0x47)}), {node}};
  return commit;
}

// Frames any body for any sender. It does not check that the pair makes sense, so each caller must
// set the tags that its own sender and content type call for.
FramedContent sample_content(Sender sender, ContentBody body) {
  FramedContent content;
  content.group_id = filled(8, 0x31);
  content.epoch = Epoch(7);
  content.sender = sender;
  content.authenticated_data = filled(3, 0x51);
  content.content = std::move(body);
  return content;
}

// The size of the joiner secret is relied on elsewhere: a one-byte length and 32 bytes of secret
// put the presence byte of the path secret at offset 33.
GroupSecrets sample_group_secrets() {
  GroupSecrets secrets;
  secrets.joiner_secret = crypto::SecretBytes(filled(32, 0x61));
  secrets.path_secret = PathSecret{crypto::SecretBytes(filled(32, 0x62))};
  secrets.psks.push_back(PreSharedKeyId{ExternalPskId{filled(6, 0x63)}, filled(32, 0x64)});
  return secrets;
}

// One message of every wire format, with the sender- and content-dependent fields exercised.
std::vector<MlsMessage> sample_messages() {
  // Other tests take the Welcome at index 4 and the GroupInfo at index 5, and the round-trip test
  // expects seven entries. Add new samples at the end and adjust that count.
  std::vector<MlsMessage> messages;
  PublicMessage commit;
  commit.content = sample_content(Sender{MemberSender{LeafIndex(1)}}, ContentBody{sample_commit()});
  // A commit carries a confirmation tag and a member's message a membership tag, so this sample is
  // the one that needs both.
  commit.auth = FramedContentAuthData{filled(64, 0x71), filled(32, 0x72)};
  commit.membership_tag = filled(32, 0x73);
  messages.push_back(MlsMessage{std::move(commit)});

  PublicMessage external;
  external.content = sample_content(Sender{ExternalSenderIndex{2}},
                                    ContentBody{Proposal{GroupContextExtensions{{Extension{kGrease, {}}}}}});
  // A proposal has no confirmation tag on the wire. One set here would be dropped by the encoder,
  // and the decoded message would no longer equal this one.
  external.auth = FramedContentAuthData{filled(64, 0x74), std::nullopt};
  messages.push_back(MlsMessage{std::move(external)});

  PublicMessage joiner;
  joiner.content = sample_content(Sender{NewMemberCommitSender{}}, ContentBody{Commit{}});
  // The reverse of the first sample: the content is a commit, so there is a confirmation tag, but
  // the sender is not yet a member, so the membership tag stays unset.
  joiner.auth = FramedContentAuthData{filled(64, 0x75), filled(32, 0x76)};
  messages.push_back(MlsMessage{std::move(joiner)});

  messages.push_back(MlsMessage{PrivateMessage{filled(8, 0x31), Epoch(7), ContentType::Application, filled(2, 0x81),
                                               filled(28, 0x82), filled(60, 0x83)}});

  Welcome welcome;
  welcome.cipher_suite = CipherSuite::Mlkem768X25519Aes256GcmSha384Ed25519;
  // Sizes on both sides of 64 are used on purpose of coverage: the 32-byte field gets a one-byte
  // length, while the 1120-byte and 90-byte fields need two bytes.
  welcome.secrets.push_back(
      EncryptedGroupSecrets{filled(32, 0x91), HpkeCiphertext{filled(1120, 0x92), filled(90, 0x93)}});
  welcome.encrypted_group_info = filled(200, 0x94);
  messages.push_back(MlsMessage{std::move(welcome)});

  GroupInfo info;
  info.group_context = sample_context();
  // The payload is itself an encoded structure, so lengths nest: the 32-byte key becomes 33 bytes
  // with its own length, and those 33 bytes are then the extension's data.
  info.extensions = {Extension{ExtensionType::ExternalPub, encoded(ExternalPub{filled(32, 0xa1)})}};
  info.confirmation_tag = filled(32, 0xa2);
  info.signer = LeafIndex(4);
  info.signature = filled(64, 0xa3);
  messages.push_back(MlsMessage{std::move(info)});

  messages.push_back(MlsMessage{sample_key_package()});
  return messages;
}

// Compares twice because each check covers a gap in the other. Equality of values shows that no
// field was misread, and equality of the re-encoded bytes shows that the decoded value still
// produces the same wire form, which signatures depend on.
TEST(StructureRoundTrip, EveryWireFormatDecodesToTheSameValueAndBytes) {
  const auto messages = sample_messages();
  ASSERT_EQ(messages.size(), 7u);
  for (size_t i = 0; i < messages.size(); ++i) {
    const Bytes bytes = encoded(messages[i]);
    const auto decoded = decode_mls_message(bytes);
    // Fatal, because the lines below dereference the result.
    ASSERT_TRUE(decoded.has_value()) << "message " << i << ": " << decoded.error().message();
    EXPECT_TRUE(*decoded == messages[i]) << "message " << i;
    EXPECT_EQ(to_hex(encoded(*decoded)), to_hex(bytes)) << "message " << i;
  }
}

// Unknown values in lists and extensions must be kept as they came. They are part of the signed
// bytes, so dropping one would make the re-encoded leaf differ from what its signer signed.
TEST(StructureRoundTrip, UnknownExtensionAndCapabilityValuesSurvive) {
  const auto decoded = decode_bytes<KeyPackage>(encoded(sample_key_package()));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
  const LeafNode& leaf = decoded->leaf_node;
  ASSERT_EQ(leaf.extensions.size(), 1u);
  EXPECT_EQ(leaf.extensions[0].extension_type, kGrease);
  EXPECT_EQ(to_hex(leaf.extensions[0].extension_data), "141414");
  EXPECT_EQ(leaf.capabilities.extensions, std::vector<ExtensionType>{kGrease});
  EXPECT_EQ(leaf.capabilities.proposals, std::vector<ProposalType>{static_cast<ProposalType>(0x1a1a)});
  EXPECT_EQ(leaf.capabilities.credentials[1], static_cast<CredentialType>(0x2a2a));
  EXPECT_EQ(leaf.leaf_node_source(), LeafNodeSource::KeyPackage);
  EXPECT_EQ(decoded->cipher_suite, CipherSuite::Mlkem768X25519Aes256GcmSha384Ed25519);
}

// Every strict prefix of a value must be refused with an error. Each prefix is copied into a buffer
// of its own size, so that under AddressSanitizer a read past its end is caught.
TEST(Truncation, EveryPrefixIsRefused) {
  std::vector<std::pair<std::string, Bytes>> values;
  for (const auto& message : sample_messages()) {
    values.emplace_back("wire format " + std::to_string(static_cast<unsigned>(message.wire_format())),
                        encoded(message));
  }
  for (const auto& [name, bytes] : values) {
    // Starts at 0, so empty input is covered, and stops one byte short of the whole value, which
    // would decode.
    for (size_t size = 0; size < bytes.size(); ++size) {
      const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
      const auto decoded = decode_mls_message(prefix);
      ASSERT_FALSE(decoded.has_value()) << name << " cut to " << size << " bytes";
      EXPECT_FALSE(decoded.error().message().empty());
    }
  }
  // GroupSecrets is not a wire format of its own and so is not among the messages above. It is cut
  // the same way through decode_bytes.
  const Bytes secrets = encoded(sample_group_secrets());
  for (size_t size = 0; size < secrets.size(); ++size) {
    const Bytes prefix(secrets.begin(), secrets.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_FALSE(decode_bytes<GroupSecrets>(prefix).has_value()) << size;
  }
}

// The added byte is zero because that is the easiest one to overlook: it could pass for an empty
// vector, an absent optional or padding.
TEST(Trailing, AByteAfterAWholeValueIsRefused) {
  for (const auto& message : sample_messages()) {
    Bytes bytes = encoded(message);
    bytes.push_back(0);
    const auto decoded = decode_mls_message(bytes);
    ASSERT_FALSE(decoded.has_value()) << static_cast<unsigned>(message.wire_format());
    EXPECT_EQ(decoded.error().message(), "malformed MLS message: trailing bytes after the value");
  }
  // Without the message wrapper, decode_bytes must itself insist that the value uses up its input.
  Bytes commit = encoded(sample_commit());
  commit.push_back(0);
  EXPECT_FALSE(decode_bytes<Commit>(commit).has_value());
}

TEST(Optional, PresenceByteOtherThanZeroOrOneIsRefused) {
  // Commit: the path's presence byte is the last byte when there is no path.
  Bytes commit = encoded(Commit{});
  // The first byte is the length of the empty proposal list, the second says that there is no
  // path. The check pins this layout before byte 1 is changed.
  ASSERT_EQ(to_hex(commit), "0000");
  commit[1] = 2;
  const auto decoded = decode_bytes<Commit>(commit);
  ASSERT_FALSE(decoded.has_value());
  // The text matters here. If 2 were taken as "present", decoding would still fail, but only
  // because no path bytes follow.
  EXPECT_EQ(decoded.error().message(), "invalid optional presence byte");

  // GroupSecrets: the path secret's presence byte follows the 32-byte joiner secret.
  Bytes secrets = encoded(sample_group_secrets());
  // Byte 0 is the length 32, bytes 1 to 32 are the secret, so the presence byte is byte 33. The
  // check fails first if that layout ever moves.
  ASSERT_EQ(secrets[33], 1);
  secrets[33] = 2;
  // Here a whole path secret does follow, so a decoder that took any nonzero byte as "present"
  // would succeed and be caught.
  EXPECT_FALSE(decode_bytes<GroupSecrets>(secrets).has_value());

  // A blank node in a ratchet tree.
  EXPECT_TRUE(decode_bytes<RatchetTreeNodes>(from_hex("0100")).has_value());
  // The first byte is the length of the list in bytes, the second the presence byte of its single
  // node. Only 00, a blank, makes a whole value in this form.
  EXPECT_FALSE(decode_bytes<RatchetTreeNodes>(from_hex("0102")).has_value());
  EXPECT_FALSE(decode_bytes<RatchetTreeNodes>(from_hex("01ff")).has_value());
}

TEST(MlsMessageHeader, UnknownWireFormatsAndVersionsAreRefused) {
  // Two bytes of version, then two of wire format: version 1, format 5. What follows is a valid
  // key package, so in each case the changed header is the only reason to refuse.
  const Bytes good = encoded(MlsMessage{sample_key_package()});
  ASSERT_EQ(to_hex(ByteView(good).first(4)), "00010005");
  struct Case {
    const char* header;
    const char* error;
  };
  // The values lie just outside the accepted ones: formats 0 and 6 around 1 to 5, versions 0 and 2
  // around 1. 65535 is the largest value the two-byte field can hold.
  const Case cases[] = {
      {"00010000", "unknown wire format 0"},          {"00010006", "unknown wire format 6"},
      {"0001ffff", "unknown wire format 65535"},      {"00000005", "unsupported protocol version 0"},
      {"00020005", "unsupported protocol version 2"},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh copy, so no header is patched over an earlier one.
    Bytes bytes = good;
    const Bytes header = from_hex(c.header);
    std::copy(header.begin(), header.end(), bytes.begin());
    const auto decoded = decode_mls_message(bytes);
    ASSERT_FALSE(decoded.has_value()) << c.header;
    EXPECT_EQ(decoded.error().message(), std::string("malformed MLS message: ") + c.error) << c.header;
  }
}

// Returns the error text, or nullopt when decoding succeeds, so an unexpected success shows up as
// a mismatch and not as a crash. Its instances share one signature whatever T is, which lets a
// single table hold cases for many types.
template <class T>
std::optional<std::string> decode_error(ByteView bytes) {
  const auto decoded = decode_bytes<T>(bytes);
  if (decoded) return std::nullopt;
  return decoded.error().message();
}

// Selects whose type decides what follows cannot skip a value they do not know.
TEST(UnknownSelect, IsRefusedWithWhatWasUnknown) {
  // A leaf node whose source byte, found from the length of the fields before it, says 4.
  const LeafNode leaf = sample_leaf(UpdateLeaf{});
  // Writing just the four fields in front of the source byte makes the writer's size equal to that
  // byte's offset. The offset therefore follows along if the sample's field sizes change.
  Writer before_source;
  write_fields(before_source, leaf.encryption_key, leaf.signature_key, leaf.credential, leaf.capabilities);
  Bytes bad_source = encoded(leaf);
  // The sample is an update leaf, whose source value is 2. Finding it here proves the offset
  // before the byte is overwritten.
  ASSERT_EQ(bad_source[before_source.bytes().size()], 2);
  bad_source[before_source.bytes().size()] = 4;

  // FramedContent up to its content type: group_id, epoch 7, member 1, no authenticated data.
  const std::string framed =
      "00"
      "0000000000000007"
      "0100000001"
      "00";
  struct Case {
    const char* name;
    std::optional<std::string> (*decode)(ByteView);
    Bytes bytes;
    const char* error;
  };
  // Values are taken from just outside the known ranges where possible. The GREASE proposal type
  // shows the contrast with capabilities: there an unknown number is merely listed and kept, here
  // it decides the layout of what follows, so it must be refused. In the last case everything
  // after wire format 3 is well formed, with empty application data and an empty signature, so
  // only the wire format can be the cause.
  const Case cases[] = {
      {"sender type 0", decode_error<Sender>, from_hex("00"), "unknown sender type 0"},
      {"sender type 5", decode_error<Sender>, from_hex("0500000000"), "unknown sender type 5"},
      {"content type 0", decode_error<FramedContent>, from_hex(framed + "00"), "unknown content type 0"},
      {"content type 4", decode_error<FramedContent>, from_hex(framed + "0400"), "unknown content type 4"},
      {"private content type 4", decode_error<PrivateMessage>,
       from_hex("00"
                "0000000000000007"
                "04"
                "000000"),
       "unknown content type 4"},
      {"proposal type 0", decode_error<Proposal>, from_hex("0000"), "unknown proposal type 0"},
      {"proposal type 8", decode_error<Proposal>, from_hex("000800"), "unknown proposal type 8"},
      {"GREASE proposal type", decode_error<Proposal>, from_hex("0a0a00"), "unknown proposal type 2570"},
      {"credential type 0", decode_error<Credential>, from_hex("000000"), "unknown credential type 0"},
      {"credential type 3", decode_error<Credential>, from_hex("000300"), "unknown credential type 3"},
      {"PSK type 3", decode_error<PreSharedKeyId>, from_hex("030000"), "unknown PSK type 3"},
      {"resumption usage 0", decode_error<PreSharedKeyId>,
       from_hex("0200"
                "00"
                "0000000000000000"
                "00"),
       "unknown resumption PSK usage 0"},
      {"resumption usage 4", decode_error<PreSharedKeyId>,
       from_hex("0204"
                "00"
                "0000000000000000"
                "00"),
       "unknown resumption PSK usage 4"},
      {"node type 0", decode_error<Node>, from_hex("00"), "unknown node type 0"},
      {"node type 3", decode_error<Node>, from_hex("03000000"), "unknown node type 3"},
      {"proposal-or-reference type 3", decode_error<ProposalOrRef>, from_hex("0300"),
       "unknown proposal-or-reference type 3"},
      {"leaf node source 4", decode_error<LeafNode>, bad_source, "unknown leaf node source 4"},
      {"authenticated content of a welcome", decode_error<AuthenticatedContent>,
       from_hex("0003" + framed +
                "0100"
                "00"),
       "wire format 3 does not carry framed content"},
  };
  for (const auto& c : cases) {
    // Comparing the exact text proves that the unknown value was the reason, since a truncated
    // read would also be an error.
    EXPECT_EQ(c.decode(c.bytes), std::optional<std::string>(c.error)) << c.name;
  }
}

TEST(ContentDependentFields, FollowTheSenderAndContentType) {
  // A member's message carries a membership tag; a missing one encodes as empty.
  PublicMessage member;
  member.content = sample_content(Sender{MemberSender{LeafIndex(1)}}, ContentBody{Proposal{Remove{LeafIndex(0)}}});
  member.auth.signature = filled(2, 0xee);
  const Bytes member_bytes = encoded(member);
  ASSERT_FALSE(member_bytes.empty());
  // The last byte is the zero length of the tag. A forgotten tag is thus visible on the wire and
  // does not make encoding fail.
  EXPECT_EQ(member_bytes.back(), 0) << "empty membership tag";
  const auto decoded_member = decode_bytes<PublicMessage>(member_bytes);
  ASSERT_TRUE(decoded_member.has_value()) << decoded_member.error().message();
  // The decoded tag is present but empty, which differs from nullopt. A message encoded without
  // its tag therefore does not compare equal after decoding.
  EXPECT_EQ(decoded_member->membership_tag, Bytes());
  EXPECT_EQ(decoded_member->auth.confirmation_tag, std::nullopt) << "a proposal has no confirmation tag";

  // Another sender's does not: a tag set on it is not encoded.
  PublicMessage external;
  external.content = sample_content(Sender{ExternalSenderIndex{0}}, ContentBody{Proposal{Remove{LeafIndex(0)}}});
  external.auth.signature = filled(2, 0xee);
  // Set against the rules on purpose. If the encoder wrote it, the decoder would either meet
  // leftover bytes or return a tag, and one of the two checks below would fail.
  external.membership_tag = filled(32, 0xff);
  const auto decoded_external = decode_bytes<PublicMessage>(encoded(external));
  ASSERT_TRUE(decoded_external.has_value()) << decoded_external.error().message();
  EXPECT_EQ(decoded_external->membership_tag, std::nullopt);

  // A commit's auth data ends with its confirmation tag.
  FramedContentAuthData auth{filled(2, 0xee), filled(3, 0xcc)};
  Writer commit_auth;
  // The content type has to be passed in, because the auth data does not record which content it
  // belongs to. The same value gives two encodings: for a commit 02eeee and then 03cccccc, for a
  // proposal the signature alone, with the tag silently left out.
  auth.encode(commit_auth, ContentType::Commit);
  EXPECT_EQ(to_hex(commit_auth.bytes()), "02eeee03cccccc");
  Writer proposal_auth;
  auth.encode(proposal_auth, ContentType::Proposal);
  EXPECT_EQ(to_hex(proposal_auth.bytes()), "02eeee");
}

// The encoding holds neither the content type nor the length of the padding. The decoder is told
// the type, reads content and auth data, and takes all that remains as padding: here 12 bytes less
// 4 of content and 3 of signature leave 5.
TEST(PrivateMessageContent, PaddingMustBeZeroBytes) {
  PrivateMessageContent content;
  content.content = ContentBody{ApplicationData{crypto::SecretBytes(from_hex("68690a"))}};
  content.auth.signature = filled(2, 0xee);
  content.padding_size = 5;
  const auto secret = encode_secret_bytes(content);
  ASSERT_TRUE(secret.has_value()) << secret.error().message();
  EXPECT_EQ(to_hex(secret->view()),
            "0368690a"
            "02eeee"
            "0000000000");

  const auto decoded = PrivateMessageContent::decode(secret->view(), ContentType::Application);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
  EXPECT_EQ(decoded->padding_size, 5u);
  EXPECT_TRUE(*decoded == content);

  // Padding begins at offset 7, after four bytes of content and three of signature. Spoiling one
  // byte at a time catches a check that looks only at the first or the last of them.
  for (size_t i = 7; i < secret->size(); ++i) {
    crypto::SecretBytes bad = secret->clone();
    bad[i] = 1;
    const auto refused = PrivateMessageContent::decode(bad.view(), ContentType::Application);
    ASSERT_FALSE(refused.has_value()) << "nonzero padding byte at " << i;
    EXPECT_EQ(refused.error().message(), "private message padding is not all zero bytes");
  }

  // Read as a commit, the same bytes are not a commit.
  EXPECT_FALSE(PrivateMessageContent::decode(secret->view(), ContentType::Commit).has_value());
  // Reserved selects no body that could be read, so even bytes that are valid as application data
  // are refused.
  EXPECT_FALSE(PrivateMessageContent::decode(secret->view(), ContentType::Reserved).has_value());
}

// Covers the large, nested case of the secret encoder: a commit with its path, followed by an auth
// part that includes a confirmation tag because the content is a commit.
TEST(PrivateMessageContent, CommitReadsBackFromItsWipedEncoding) {
  PrivateMessageContent content;
  content.content = ContentBody{sample_commit()};
  content.auth = FramedContentAuthData{filled(64, 0x71), filled(32, 0x72)};
  const auto secret = encode_secret_bytes(content);
  ASSERT_TRUE(secret.has_value());
  const auto decoded = PrivateMessageContent::decode(secret->view(), ContentType::Commit);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
  EXPECT_TRUE(*decoded == content);
}

// A secret-holding structure can be encoded into plain bytes or into SecretBytes, and the two must
// agree byte for byte. Both states of the optional path secret are tried.
TEST(GroupSecrets, SecretEncodingMatchesTheStructure) {
  for (bool with_path : {true, false}) {
    GroupSecrets secrets = sample_group_secrets();
    if (!with_path) secrets.path_secret.reset();
    const auto secret = encode_secret_bytes(secrets);
    ASSERT_TRUE(secret.has_value());
    EXPECT_EQ(to_hex(secret->view()), to_hex(encoded(secrets))) << with_path;
    const auto decoded = decode_bytes<GroupSecrets>(secret->view());
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_TRUE(*decoded == secrets) << with_path;
  }
}

// The bytes to be signed are version, wire format and framed content, followed by the group
// context for members and for new members who join by commit. The other two senders sign without
// it.
TEST(SignedContent, FramedContentTbsNeedsTheContextOnlyForMembers) {
  const GroupContext context = sample_context();
  struct Case {
    Sender sender;
    bool needs_context;
  };
  const Case cases[] = {
      {Sender{MemberSender{LeafIndex(1)}}, true},
      {Sender{NewMemberCommitSender{}}, true},
      {Sender{ExternalSenderIndex{0}}, false},
      {Sender{NewMemberProposalSender{}}, false},
  };
  for (const auto& c : cases) {
    const unsigned type = static_cast<unsigned>(c.sender.sender_type());
    // The same proposal is used for each sender, so differences between the cases come from the
    // sender alone.
    const FramedContent content = sample_content(c.sender, ContentBody{Proposal{Remove{LeafIndex(0)}}});
    const std::string expected_prefix =
        "0001"
        "0001" +
        to_hex(encoded(content));

    const auto with_context = framed_content_tbs(WireFormat::PublicMessage, content, &context);
    ASSERT_TRUE(with_context.has_value()) << type;
    // The context is passed in even where it is not needed; in those cases it must be ignored, not
    // appended.
    const std::string tail = c.needs_context ? to_hex(encoded(context)) : "";
    EXPECT_EQ(to_hex(with_context->view()), expected_prefix + tail) << type;

    const auto without = framed_content_tbs(WireFormat::PublicMessage, content, nullptr);
    // A null context is an error for senders whose signature covers it. Leaving it out silently
    // would produce a signature over the wrong bytes.
    EXPECT_EQ(without.has_value(), !c.needs_context) << type;
    if (without) {
      EXPECT_EQ(to_hex(without->view()), expected_prefix) << type;
    }
  }

  const FramedContent content = sample_content(Sender{MemberSender{LeafIndex(1)}}, ContentBody{Commit{}});
  const auto tbs = framed_content_tbs(WireFormat::PrivateMessage, content, &context);
  ASSERT_TRUE(tbs.has_value());
  // Version 1, then wire format 2 for a private message. Since the format is part of the signed
  // bytes, a signature made for one framing does not fit the other.
  EXPECT_EQ(to_hex(tbs->view().first(4)), "00010002");
  const FramedContentAuthData auth{filled(2, 0xee), filled(1, 0xcc)};
  // The MAC input is the signed bytes followed by the auth data. For this commit that adds the
  // signature as 02eeee and the confirmation tag as 01cc.
  const auto tbm = authenticated_content_tbm(tbs->view(), auth, ContentType::Commit);
  ASSERT_TRUE(tbm.has_value());
  EXPECT_EQ(to_hex(*tbm), to_hex(tbs->view()) + "02eeee01cc");
}

TEST(SignedContent, TbsIsTheEncodingWithoutTheSignature) {
  // Works only while the signature is the last field. For 64 bytes it removes 66 from the end: the
  // signature and its two-byte length.
  const auto without_signature = [](const Bytes& whole, size_t signature_size) {
    // The signature's length takes one byte below 64 and two from 64 on.
    const size_t prefix = signature_size < 64 ? 1 : 2;
    return to_hex(ByteView(whole).first(whole.size() - signature_size - prefix));
  };

  const KeyPackage key_package = sample_key_package();
  Writer key_package_tbs;
  key_package.encode_tbs(key_package_tbs);
  EXPECT_EQ(to_hex(key_package_tbs.bytes()), without_signature(encoded(key_package), 64));

  // Relies on the order in sample_messages: std::get throws if entry 5 is not a GroupInfo.
  const auto info = std::get<GroupInfo>(sample_messages()[5].body);
  Writer info_tbs;
  info.encode_tbs(info_tbs);
  EXPECT_EQ(to_hex(info_tbs.bytes()), without_signature(encoded(info), 64));

  // A key package leaf ignores the group binding; update and commit leaves append it.
  const Bytes group_id = from_hex("abcd");
  const LeafNode from_key_package = sample_leaf(KeyPackageLeaf{Lifetime{1, 2}});
  Writer key_package_leaf;
  // The group ID and index are given although this leaf must not use them: a key package is made
  // before its owner has a place in any group.
  from_key_package.encode_tbs(key_package_leaf, group_id, LeafIndex(5));
  EXPECT_EQ(to_hex(key_package_leaf.bytes()), without_signature(encoded(from_key_package), 64));

  for (const auto& leaf : {sample_leaf(UpdateLeaf{}), sample_leaf(CommitLeaf{filled(32, 0x47)})}) {
    Writer tbs;
    leaf.encode_tbs(tbs, group_id, LeafIndex(5));
    // The group ID comes with its one-byte length, the leaf index as four bytes. They are signed
    // but not sent in the leaf, so whoever verifies it has to supply the same group and position.
    EXPECT_EQ(to_hex(tbs.bytes()), without_signature(encoded(leaf), 64) +
                                       "02abcd"
                                       "00000005")
        << static_cast<unsigned>(leaf.leaf_node_source());
  }
}

TEST(Extensions, TypedPayloadsComeAndGoThroughTheirExtension) {
  RequiredCapabilities required;
  required.extension_types = {ExtensionType::ExternalSenders, kGrease};
  required.proposal_types = {ProposalType::ReInit};
  required.credential_types = {CredentialType::Basic};
  ExternalSenders senders;
  senders.senders.push_back(
      ExternalSender{filled(32, 0x01), Credential{X509Credential{{Certificate{filled(3, 0x02)}}}}});
  RatchetTreeNodes tree;
  // One leaf, one blank and one parent, so that each form a tree entry can take passes through the
  // extension.
  tree.nodes = {Node{sample_leaf(KeyPackageLeaf{})}, std::nullopt, Node{ParentNode{filled(32, 3), {}, {LeafIndex(2)}}}};

  std::vector<Extension> extensions;
  // The loop variable is a copy because the elements of an initializer list are const, and moving
  // out of them directly would only copy.
  for (auto extension : {make_extension(required), make_extension(senders), make_extension(tree)}) {
    ASSERT_TRUE(extension.has_value());
    extensions.push_back(std::move(*extension));
  }
  EXPECT_EQ(extensions[0].extension_type, ExtensionType::RequiredCapabilities);
  EXPECT_TRUE(check_unique_extension_types(extensions).has_value());

  EXPECT_EQ(read_extension<RequiredCapabilities>(extensions).value(), required);
  EXPECT_EQ(read_extension<ExternalSenders>(extensions).value(), senders);
  EXPECT_EQ(read_extension<RatchetTreeNodes>(extensions).value(), tree);
  // An absent extension is a success holding nullopt. Callers can thus tell it from a malformed
  // one, which is an error.
  EXPECT_EQ(read_extension<ExternalPub>(extensions).value(), std::nullopt) << "absent";

  // A payload must fill its extension exactly.
  std::vector<Extension> bad = {Extension{ExtensionType::ExternalPub, from_hex("0201")},
                                Extension{ExtensionType::ApplicationId, from_hex("01aaff")}};
  // The payload 0201 announces two bytes and has one. In the other, 01aaff, the value ends after
  // aa and ff is left over.
  EXPECT_FALSE(read_extension<ExternalPub>(bad).has_value()) << "truncated";
  EXPECT_FALSE(read_extension<ApplicationId>(bad).has_value()) << "trailing byte";

  // The new entry repeats a type already in the list but has an empty payload: the uniqueness
  // check goes by type alone.
  extensions.push_back(Extension{ExtensionType::ExternalSenders, {}});
  const auto repeated = check_unique_extension_types(extensions);
  ASSERT_FALSE(repeated.has_value());
  EXPECT_EQ(repeated.error().message(), "extension type 5 appears more than once");

  // The first extension, in list order, whose type comes again is named.
  const std::vector<Extension> crossed = {Extension{ExtensionType(0x0a0a), {}}, Extension{ExtensionType(0x0b0b), {}},
                                          Extension{ExtensionType(0x0b0b), {}}, Extension{ExtensionType(0x0a0a), {}}};
  // The inner pair 0b0b, 2827 in decimal, is the first repeat met when reading forward, yet 0a0a
  // must be named because it stands first in the list.
  EXPECT_EQ(check_unique_extension_types(crossed).error().message(), "extension type 2570 appears more than once");
}

TEST(RatchetTreeNodes, ListsPastTheLeafCapAreRefusedWhileRead) {
  // A blank costs one byte on the wire: a list of them is the cheapest hostile tree there is.
  const auto blanks = [](size_t count) {
    // Writes the wire form directly: a length followed by one zero presence byte for each blank,
    // so count nodes cost count bytes.
    Writer writer;
    writer.vector([count](Writer& items) {
      for (size_t i = 0; i < count; ++i) items.u8(0);
    });
    return writer.take();
  };
  // The cap itself is still allowed. That a list of nothing but blanks decodes also shows that the
  // codec leaves the shape of the tree to others.
  auto at_cap = decode_bytes<RatchetTreeNodes>(blanks(kMaxTreeNodes));
  ASSERT_TRUE(at_cap) << at_cap.error().message();
  EXPECT_EQ(at_cap->nodes.size(), kMaxTreeNodes);
  auto past = decode_bytes<RatchetTreeNodes>(blanks(kMaxTreeNodes + 1));
  ASSERT_FALSE(past);
  // One node more must be refused as invalid input. The bytes are otherwise well formed, so the
  // count is the only thing wrong with them.
  EXPECT_EQ(past.error().kind(), ErrorKind::Invalid) << past.error().message();
}

TEST(Welcome, FindsTheSecretsOfAMember) {
  // Entry 4 of the samples, which holds secrets for a single reference of 32 bytes 0x91.
  const auto welcome = std::get<Welcome>(sample_messages()[4].body);
  ASSERT_NE(welcome.find_secrets(filled(32, 0x91)), nullptr);
  // Same fill but one byte shorter, so a lookup that compared only the common prefix would wrongly
  // match. The next line keeps the length and changes the value. Not found is a null pointer,
  // which callers must test for.
  EXPECT_EQ(welcome.find_secrets(filled(31, 0x91)), nullptr);
  EXPECT_EQ(welcome.find_secrets(filled(32, 0x90)), nullptr);
}

}  // namespace
}  // namespace corvane::mls
