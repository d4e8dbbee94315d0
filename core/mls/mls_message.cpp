/*
 * Wraps each kind of MLS message in a common envelope: protocol version, wire format, then the
 * body. Encoding derives the format from the variant's active alternative; decoding reads the
 * format and uses it to pick the body's decoder. decode_mls_message is the entry point for a whole
 * byte string and adds context to errors.
 */
#include "mls/mls_message.h"

#include <string>

#include "mls/fields.h"

namespace corvane::mls {

// A body at index 2 is sent with code 3, so reordering the variant would change the codes on the
// wire.
WireFormat MlsMessage::wire_format() const {
  // The alternatives are in the order of their wire format codes, starting at public = 1.
  return static_cast<WireFormat>(body.index() + 1);
}

void MlsMessage::encode(Writer& writer) const {
  write_fields(writer, ProtocolVersion::kMls10, wire_format());
  std::visit([&writer](const auto& message) { write_fields(writer, message); }, body);
}

namespace {

template <class Body>
Result<MlsMessage> decode_body(Reader& reader) {
  // The Body type selects the variant alternative, which is how the format just read becomes the
  // one wire_format() later reports.
  auto body = Body::decode(reader);
  if (!body) return std::unexpected(body.error());
  return MlsMessage{std::move(*body)};
}

}  // namespace

Result<MlsMessage> MlsMessage::decode(Reader& reader) {
  ProtocolVersion version{};
  WireFormat wire_format{};
  if (auto status = read_fields(reader, version, wire_format); !status) return std::unexpected(status.error());
  // Checked before the body is touched, since the decoders below apply to this version's layout
  // only.
  if (version != ProtocolVersion::kMls10) {
    return fail(ErrorKind::kMalformed, "unsupported protocol version " + std::to_string(static_cast<unsigned>(version)));
  }
  switch (wire_format) {
    case WireFormat::kPublicMessage:
      return decode_body<PublicMessage>(reader);
    case WireFormat::kPrivateMessage:
      return decode_body<PrivateMessage>(reader);
    case WireFormat::kWelcome:
      return decode_body<Welcome>(reader);
    case WireFormat::kGroupInfo:
      return decode_body<GroupInfo>(reader);
    case WireFormat::kKeyPackage:
      return decode_body<KeyPackage>(reader);
    default:
      return fail(ErrorKind::kMalformed, "unknown wire format " + std::to_string(static_cast<unsigned>(wire_format)));
  }
}

Result<MlsMessage> decode_mls_message(ByteView bytes) {
  auto message = decode_bytes<MlsMessage>(bytes);
  // The prefix tells the caller which layer failed, with the inner error's detail kept behind it.
  if (!message) return fail_within("malformed MLS message: ", message.error());
  return message;
}

}  // namespace corvane::mls
