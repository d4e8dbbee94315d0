/*
 * Encodes and decodes a PrivateMessage, the plaintext inside its ciphertext, the sender data and
 * the associated data for both encryptions. No encryption happens here: these methods only lay out
 * bytes and read them back. Structs that carry a content type refuse an unknown one on decoding,
 * through check_content_type. PrivateMessageContent differs in that it needs the type from its
 * caller and consumes a whole plaintext instead of reading from a shared reader.
 */
#include "mls/private_message.h"

#include <algorithm>
#include <string>

#include "mls/fields.h"

namespace corvane::mls {
namespace {

// Lists the accepted values one by one, so zero and any number without an enumerator are
// malformed.
Status check_content_type(ContentType type) {
  if (type == ContentType::kApplication || type == ContentType::kProposal || type == ContentType::kCommit) return {};
  return fail(ErrorKind::kMalformed, "unknown content type " + std::to_string(static_cast<unsigned>(type)));
}

}  // namespace

void PrivateMessage::encode(Writer& writer) const {
  write_fields(writer, group_id, epoch, content_type, authenticated_data, encrypted_sender_data, ciphertext);
}

Result<PrivateMessage> PrivateMessage::decode(Reader& reader) {
  PrivateMessage message;
  if (auto status = read_fields(reader, message.group_id, message.epoch, message.content_type,
                                message.authenticated_data, message.encrypted_sender_data, message.ciphertext);
      !status) {
    return std::unexpected(status.error());
  }
  return decoded(check_content_type(message.content_type), std::move(message));
}

// The content type is not written, as it travels in the enclosing PrivateMessage; decode must be
// given that same type. Padding goes last and has no length prefix.
void PrivateMessageContent::encode(Writer& writer) const {
  content.encode(writer);
  auth.encode(writer, content.content_type());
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
  // Whatever follows the auth data is padding: with a 100-byte plaintext and the reader at 88, the
  // last 12 bytes. An empty remainder passes the check below.
  const ByteView padding = plaintext.subspan(reader.position());
  // Nonzero bytes are refused so that padding cannot carry hidden data past the parser.
  if (std::any_of(padding.begin(), padding.end(), [](uint8_t byte) { return byte != 0; })) {
    return fail(ErrorKind::kMalformed, "private message padding is not all zero bytes");
  }
  // The length is kept so that encoding again writes the same number of zeros.
  message.padding_size = padding.size();
  return message;
}

void PrivateContentAad::encode(Writer& writer) const {
  write_fields(writer, group_id, epoch, content_type, authenticated_data);
}

Result<PrivateContentAad> PrivateContentAad::decode(Reader& reader) {
  PrivateContentAad aad;
  if (auto status = read_fields(reader, aad.group_id, aad.epoch, aad.content_type, aad.authenticated_data); !status) {
    return std::unexpected(status.error());
  }
  return decoded(check_content_type(aad.content_type), std::move(aad));
}

// The guard is a fixed-size array without a length prefix, so the result is 12 bytes: 4 each for
// leaf index, generation and guard.
void SenderData::encode(Writer& writer) const { write_fields(writer, leaf_index, generation, reuse_guard); }

Result<SenderData> SenderData::decode(Reader& reader) {
  SenderData data;
  return decoded(read_fields(reader, data.leaf_index, data.generation, data.reuse_guard), std::move(data));
}

void SenderDataAad::encode(Writer& writer) const { write_fields(writer, group_id, epoch, content_type); }

Result<SenderDataAad> SenderDataAad::decode(Reader& reader) {
  SenderDataAad aad;
  if (auto status = read_fields(reader, aad.group_id, aad.epoch, aad.content_type); !status) {
    return std::unexpected(status.error());
  }
  return decoded(check_content_type(aad.content_type), std::move(aad));
}

}  // namespace corvane::mls
