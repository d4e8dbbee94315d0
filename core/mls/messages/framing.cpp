/*
 * Serializes and parses framed content with its sender and authentication data, and builds the
 * bytes that a signature and a membership tag cover. FramedContent goes first in both directions:
 * its content type decides whether a confirmation tag follows the signature, and in a
 * PublicMessage its sender type decides whether a membership tag comes last. The result of
 * framed_content_tbs is what authenticated_content_tbm extends with the authentication data.
 * Structures without such outside conditions use the field lists in the header; the conditional
 * parts are written by hand, so each encode must change together with its decode.
 */
#include "mls/messages/framing.h"

#include <string>

#include "mls/codec/fields.h"

namespace corvane::mls {

void Sender::encode(Writer& writer) const { write_struct(writer, *this); }

Result<Sender> Sender::decode(Reader& reader) { return read_struct<Sender>(reader); }

void ContentBody::encode(Writer& writer) const { write_select_arm(writer, value); }

// The arm is read in place: moving a whole Commit into a temporary trips GCC 12's
// maybe-uninitialized analysis under the sanitizers.
Result<ContentBody> ContentBody::decode(Reader& reader, ContentType type) {
  ContentBody body;
  return decoded(read_select_arm<Arms>(reader, body.value, type, "content type"), std::move(body));
}

void FramedContent::encode(Writer& writer) const { write_struct(writer, *this); }

Result<FramedContent> FramedContent::decode(Reader& reader) { return read_struct<FramedContent>(reader); }

void FramedContentAuthData::encode(Writer& writer, ContentType type) const {
  write_fields(writer, signature);
  // The empty value still takes its place on the wire, because decode expects a tag after every
  // commit's signature and would otherwise read whatever follows as the tag.
  if (type == ContentType::Commit) write_fields(writer, confirmation_tag.value_or(Bytes()));
}

Result<FramedContentAuthData> FramedContentAuthData::decode(Reader& reader, ContentType type) {
  FramedContentAuthData auth;
  if (auto status = read_fields(reader, auth.signature); !status) return std::unexpected(status.error());
  if (type == ContentType::Commit) {
    Bytes tag;
    if (auto status = read_fields(reader, tag); !status) return std::unexpected(status.error());
    // A decoded commit has this optional set even when the tag is empty, so it does not compare
    // equal to a commit that was encoded with no tag at all.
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
  return wire_format == WireFormat::PublicMessage || wire_format == WireFormat::PrivateMessage;
}

// Reads the content and its authentication data, which share one content type.
Status read_content_and_auth(Reader& reader, FramedContent& content, FramedContentAuthData& auth) {
  // Both parts are read into locals and moved out only once both succeed, so on failure the
  // caller's objects are left as they were.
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
  // Checked before the content is read, so that a welcome or key package format is reported as
  // such and not as some later parse error.
  if (!carries_content(authenticated.wire_format)) {
    return fail("wire format " + std::to_string(static_cast<unsigned>(authenticated.wire_format)) +
                " does not carry framed content");
  }
  return decoded(read_content_and_auth(reader, authenticated.content, authenticated.auth), std::move(authenticated));
}

Result<crypto::SecretBytes> framed_content_tbs(WireFormat wire_format, const FramedContent& content,
                                               const GroupContext* context) {
  Writer writer;
  // The wire format is part of the signed bytes, so the same content signed as a public message
  // and as a private message gives different input.
  write_fields(writer, ProtocolVersion::Mls10, wire_format, content);
  const SenderType sender = content.sender.sender_type();
  // For the other sender types a context is ignored even when one is passed.
  if (sender == SenderType::Member || sender == SenderType::NewMemberCommit) {
    if (context == nullptr)
      return fail(ErrorKind::Misuse, "the group context is needed to sign or verify a member's content");
    write_fields(writer, *context);
  }
  // The content may be application plaintext, hence the secret buffer.
  return writer.take_secret();
}

Result<Bytes> authenticated_content_tbm(ByteView content_tbs, const FramedContentAuthData& auth, ContentType type) {
  Writer writer;
  // Appended without a length prefix, since the encoded FramedContentTBS is a nested structure
  // here and not an opaque field.
  writer.raw(content_tbs);
  auth.encode(writer, type);
  // The encode calls return nothing; a failure stays in the writer and is picked up once, after
  // the last write.
  if (!writer.ok()) return fail(ErrorKind::Internal, "value is too long to encode");
  return writer.take();
}

void PublicMessage::encode(Writer& writer) const {
  write_fields(writer, content);
  auth.encode(writer, content.content_type());
  // Narrower than the condition in framed_content_tbs: a new member's commit signs the group
  // context but carries no membership tag.
  if (content.sender.sender_type() == SenderType::Member) write_fields(writer, membership_tag.value_or(Bytes()));
}

Result<PublicMessage> PublicMessage::decode(Reader& reader) {
  PublicMessage message;
  if (auto status = read_content_and_auth(reader, message.content, message.auth); !status) {
    return std::unexpected(status.error());
  }
  if (message.content.sender.sender_type() == SenderType::Member) {
    Bytes tag;
    if (auto status = read_fields(reader, tag); !status) return std::unexpected(status.error());
    message.membership_tag = std::move(tag);
  }
  return message;
}

}  // namespace corvane::mls
