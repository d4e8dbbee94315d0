/*
 * Wraps each kind of message in a versioned envelope whose wire format selects the body.
 */
#include "mls/messages/mls_message.h"

#include <string>

#include "mls/codec/fields.h"

namespace corvane::mls {

void MlsMessage::encode(Writer& writer) const {
  write_fields(writer, ProtocolVersion::Mls10, select_field<Arms>(body, "wire format"));
}

Result<MlsMessage> MlsMessage::decode(Reader& reader) {
  ProtocolVersion version{};
  if (auto status = read_fields(reader, version); !status) return std::unexpected(status.error());
  // The version has to be settled before the wire format is read, as another version may lay out
  // the rest differently.
  if (version != ProtocolVersion::Mls10) {
    return fail(ErrorKind::Malformed, "unsupported protocol version " + std::to_string(static_cast<unsigned>(version)));
  }
  MlsMessage message;
  // Refers to message.body, so reading through it fills the message returned below.
  auto body = select_field<Arms>(message.body, "wire format");
  return decoded(read_fields(reader, body), std::move(message));
}

Result<MlsMessage> decode_mls_message(ByteView bytes) {
  auto message = decode_bytes<MlsMessage>(bytes);
  if (!message) return fail_within("malformed MLS message: ", message.error());
  return message;
}

}  // namespace corvane::mls
