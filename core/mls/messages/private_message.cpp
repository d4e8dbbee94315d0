/*
 * Encodes and decodes private messages, the content they encrypt, the sender data, and the
 * additional data for both. The decrypted content does not name its own type, so
 * PrivateMessageContent::decode needs the type from its caller. The structures that do carry a
 * content type are read whole and then have that type checked.
 */
#include "mls/messages/private_message.h"

#include <algorithm>
#include <string>

#include "mls/codec/fields.h"

namespace corvane::mls {
namespace {

// In these structures the content type is a plain field with no select arm behind it to refuse an
// unknown value, so it is checked separately.
Status check_content_type(ContentType type) {
  if (type == ContentType::Application || type == ContentType::Proposal || type == ContentType::Commit) return {};
  return fail(ErrorKind::Malformed, "unknown content type " + std::to_string(static_cast<unsigned>(type)));
}

}  // namespace

void PrivateMessage::encode(Writer& writer) const { write_struct(writer, *this); }

Result<PrivateMessage> PrivateMessage::decode(Reader& reader) {
  auto message = read_struct<PrivateMessage>(reader);
  if (!message) return message;
  return decoded(check_content_type(message->content_type), std::move(*message));
}

void PrivateMessageContent::encode(Writer& writer) const {
  content.encode(writer);
  auth.encode(writer, content.content_type());
  // Padding has no length field: it is simply the zeros after the authentication data, so nothing
  // may be written after it.
  writer.zeros(padding_size);
}

Result<PrivateMessageContent> PrivateMessageContent::decode(ByteView plaintext, ContentType type) {
  Reader reader(plaintext);
  PrivateMessageContent message;
  auto body = ContentBody::decode(reader, type);
  if (!body) return std::unexpected(body.error());
  message.content = std::move(*body);
  auto auth = FramedContentAuthData::decode(reader, type);
  if (!auth) return std::unexpected(auth.error());
  message.auth = std::move(*auth);
  // Whatever the reader has not consumed is padding. With a 100-byte plaintext and the reader at
  // 60, the last 40 bytes must be zero and padding_size becomes 40. No bytes left over is valid
  // and gives 0.
  const ByteView padding = plaintext.subspan(reader.position());
  if (std::any_of(padding.begin(), padding.end(), [](uint8_t byte) { return byte != 0; })) {
    return fail(ErrorKind::Malformed, "private message padding is not all zero bytes");
  }
  // Kept so that encoding the message again restores the same padding length.
  message.padding_size = padding.size();
  return message;
}

void PrivateContentAad::encode(Writer& writer) const { write_struct(writer, *this); }

Result<PrivateContentAad> PrivateContentAad::decode(Reader& reader) {
  auto aad = read_struct<PrivateContentAad>(reader);
  if (!aad) return aad;
  return decoded(check_content_type(aad->content_type), std::move(*aad));
}

void SenderData::encode(Writer& writer) const { write_struct(writer, *this); }

Result<SenderData> SenderData::decode(Reader& reader) { return read_struct<SenderData>(reader); }

void SenderDataAad::encode(Writer& writer) const { write_struct(writer, *this); }

Result<SenderDataAad> SenderDataAad::decode(Reader& reader) {
  auto aad = read_struct<SenderDataAad>(reader);
  if (!aad) return aad;
  return decoded(check_content_type(aad->content_type), std::move(*aad));
}

}  // namespace corvane::mls
