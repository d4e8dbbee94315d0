/*
 * Encodes and decodes framed MLS content, and builds the byte strings that its signature and
 * membership tag cover. Sender and content variants are tagged by type, and the content type also
 * decides whether the authentication data holds a confirmation tag. FramedContent is therefore
 * read first and its type handed on to the authentication data, which does not record it. The
 * sender type in turn decides whether the group context is signed and whether a public message
 * ends with a membership tag.
 */
#include "mls/framing.h"

#include <string>

#include "mls/fields.h"

namespace corvane::mls {

SenderType Sender::sender_type() const {
  // The cases follow the order of the variant's alternatives, so reordering those would change the
  // tag sent for a sender.
  switch (value.index()) {
    case 0:
      return SenderType::kMember;
    case 1:
      return SenderType::kExternal;
    case 2:
      return SenderType::kNewMemberProposal;
    default:
      return SenderType::kNewMemberCommit;
  }
}

// A new member's proposal or commit has no index to send, so for those two the type is the whole
// encoding.
void Sender::encode(Writer& writer) const {
  write_fields(writer, sender_type());
  if (const auto* member = std::get_if<MemberSender>(&value)) {
    write_fields(writer, member->leaf_index);
  } else if (const auto* external = std::get_if<ExternalSenderIndex>(&value)) {
    write_fields(writer, external->sender_index);
  }
}

Result<Sender> Sender::decode(Reader& reader) {
  SenderType type{};
  if (auto status = read_fields(reader, type); !status) return std::unexpected(status.error());
  switch (type) {
    case SenderType::kMember: {
      MemberSender member;
      if (auto status = read_fields(reader, member.leaf_index); !status) return std::unexpected(status.error());
      return Sender{member};
    }
    case SenderType::kExternal: {
      ExternalSenderIndex external;
      if (auto status = read_fields(reader, external.sender_index); !status) return std::unexpected(status.error());
      return Sender{external};
    }
    case SenderType::kNewMemberProposal:
      return Sender{NewMemberProposalSender{}};
    case SenderType::kNewMemberCommit:
      return Sender{NewMemberCommitSender{}};
    default:
      return fail(ErrorKind::kMalformed, "unknown sender type " + std::to_string(static_cast<unsigned>(type)));
  }
}

ContentType ContentBody::content_type() const {
  switch (value.index()) {
    case 0:
      return ContentType::kApplication;
    case 1:
      return ContentType::kProposal;
    default:
      return ContentType::kCommit;
  }
}

// No type is written here: FramedContent writes it just before the body, and decode takes it as an
// argument.
void ContentBody::encode(Writer& writer) const {
  if (const auto* application = std::get_if<ApplicationData>(&value)) {
    write_fields(writer, application->data);
  } else if (const auto* proposal = std::get_if<Proposal>(&value)) {
    write_fields(writer, *proposal);
  } else {
    write_fields(writer, std::get<Commit>(value));
  }
}

Result<ContentBody> ContentBody::decode(Reader& reader, ContentType type) {
  // Each alternative is read in place: moving a whole Commit into a temporary trips GCC 12's
  // maybe-uninitialized analysis under the sanitizers.
  ContentBody body;
  Status status;
  switch (type) {
    case ContentType::kApplication:
      status = read_fields(reader, body.value.emplace<ApplicationData>().data);
      break;
    case ContentType::kProposal:
      status = read_fields(reader, body.value.emplace<Proposal>());
      break;
    case ContentType::kCommit:
      status = read_fields(reader, body.value.emplace<Commit>());
      break;
    default:
      return fail(ErrorKind::kMalformed, "unknown content type " + std::to_string(static_cast<unsigned>(type)));
  }
  return decoded(status, std::move(body));
}

void FramedContent::encode(Writer& writer) const {
  write_fields(writer, group_id, epoch, sender, authenticated_data, content_type(), content);
}

Result<FramedContent> FramedContent::decode(Reader& reader) {
  FramedContent framed;
  ContentType type{};
  if (auto status = read_fields(reader, framed.group_id, framed.epoch, framed.sender, framed.authenticated_data, type);
      !status) {
    return std::unexpected(status.error());
  }
  auto content = ContentBody::decode(reader, type);
  if (!content) return std::unexpected(content.error());
  framed.content = std::move(*content);
  return framed;
}

void FramedContentAuthData::encode(Writer& writer, ContentType type) const {
  write_fields(writer, signature);
  // Only a commit has the second field. One without a tag still writes it, as an empty byte
  // string, because decode expects the field whenever the type is commit.
  if (type == ContentType::kCommit) write_fields(writer, confirmation_tag.value_or(Bytes()));
}

Result<FramedContentAuthData> FramedContentAuthData::decode(Reader& reader, ContentType type) {
  FramedContentAuthData auth;
  if (auto status = read_fields(reader, auth.signature); !status) return std::unexpected(status.error());
  if (type == ContentType::kCommit) {
    Bytes tag;
    if (auto status = read_fields(reader, tag); !status) return std::unexpected(status.error());
    auth.confirmation_tag = std::move(tag);
  }
  return auth;
}

void AuthenticatedContent::encode(Writer& writer) const {
  write_fields(writer, wire_format, content);
  auth.encode(writer, content.content_type());
}

namespace {

bool carries_content(WireFormat wire_format) {
  return wire_format == WireFormat::kPublicMessage || wire_format == WireFormat::kPrivateMessage;
}

// Reads the content and its authentication data, which share one content type.
Status read_content_and_auth(Reader& reader, FramedContent& content, FramedContentAuthData& auth) {
  // Both parts are read into locals first, so the caller's objects stay untouched if either read
  // fails.
  auto framed = FramedContent::decode(reader);
  if (!framed) return std::unexpected(framed.error());
  auto read_auth = FramedContentAuthData::decode(reader, framed->content_type());
  if (!read_auth) return std::unexpected(read_auth.error());
  content = std::move(*framed);
  auth = std::move(*read_auth);
  return {};
}

}  // namespace

Result<AuthenticatedContent> AuthenticatedContent::decode(Reader& reader) {
  AuthenticatedContent authenticated;
  if (auto status = read_fields(reader, authenticated.wire_format); !status) return std::unexpected(status.error());
  // Checked before anything else is read: a format that exists but frames no content, such as a
  // Welcome, is refused here.
  if (!carries_content(authenticated.wire_format)) {
    return fail("wire format " + std::to_string(static_cast<unsigned>(authenticated.wire_format)) +
                " does not carry framed content");
  }
  return decoded(read_content_and_auth(reader, authenticated.content, authenticated.auth), std::move(authenticated));
}

// Builds the bytes the content's signature covers: version, wire format, content and, for a member
// or a new member's commit, the group context. Because the wire format is included, a signature
// made for a PublicMessage does not verify for a PrivateMessage. External senders and new-member
// proposals sign without the context, so null is accepted for them.
Result<crypto::SecretBytes> framed_content_tbs(WireFormat wire_format, const FramedContent& content,
                                               const GroupContext* context) {
  Writer writer;
  write_fields(writer, ProtocolVersion::kMls10, wire_format, content);
  const SenderType sender = content.sender.sender_type();
  if (sender == SenderType::kMember || sender == SenderType::kNewMemberCommit) {
    if (context == nullptr) return fail(ErrorKind::kMisuse, "the group context is needed to sign or verify a member's content");
    write_fields(writer, *context);
  }
  // Taken as secret bytes because the content may be application data in the clear.
  return writer.take_secret();
}

Result<Bytes> authenticated_content_tbm(ByteView content_tbs, const FramedContentAuthData& auth, ContentType type) {
  Writer writer;
  // The signed bytes go in first, followed by the authentication data, so the membership tag
  // covers the signature and any confirmation tag too.
  writer.raw(content_tbs);
  auth.encode(writer, type);
  if (!writer.ok()) return fail(ErrorKind::kInternal, "value is too long to encode");
  return writer.take();
}

void PublicMessage::encode(Writer& writer) const {
  write_fields(writer, content);
  auth.encode(writer, content.content_type());
  // A missing tag is written as an empty byte string, since decode reads the field for every
  // member's message.
  if (content.sender.sender_type() == SenderType::kMember) write_fields(writer, membership_tag.value_or(Bytes()));
}

Result<PublicMessage> PublicMessage::decode(Reader& reader) {
  PublicMessage message;
  if (auto status = read_content_and_auth(reader, message.content, message.auth); !status) {
    return std::unexpected(status.error());
  }
  // Can only be decided now, as the sender is part of the content read above.
  if (message.content.sender.sender_type() == SenderType::kMember) {
    Bytes tag;
    if (auto status = read_fields(reader, tag); !status) return std::unexpected(status.error());
    message.membership_tag = std::move(tag);
  }
  return message;
}

}  // namespace corvane::mls
