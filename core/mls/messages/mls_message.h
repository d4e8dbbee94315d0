#pragma once

#include <variant>

#include "mls/codec/codec.h"
#include "mls/codec/fields.h"
#include "mls/messages/framing.h"
#include "mls/messages/group_info.h"
#include "mls/messages/key_package.h"
#include "mls/messages/private_message.h"
#include "mls/messages/welcome.h"
#include "mls/types.h"

namespace corvane::mls {

// struct {
//     ProtocolVersion version = mls10;
//     WireFormat wire_format;
//     select (MLSMessage.wire_format) {
//         case mls_public_message:
//             PublicMessage public_message;
//         case mls_private_message:
//             PrivateMessage private_message;
//         case mls_welcome:
//             Welcome welcome;
//         case mls_group_info:
//             GroupInfo group_info;
//         case mls_key_package:
//             KeyPackage key_package;
//     };
// } MLSMessage;
//
// Decoding refuses another version or an unknown wire format: what follows could not be read.
struct MlsMessage {
  using Arms = Selector<WireFormat::PublicMessage, WireFormat::PrivateMessage, WireFormat::Welcome,
                        WireFormat::GroupInfo, WireFormat::KeyPackage>;
  std::variant<PublicMessage, PrivateMessage, Welcome, GroupInfo, KeyPackage> body;

  [[nodiscard]] WireFormat wire_format() const { return Arms::kTags[body.index()]; }

  void encode(Writer& writer) const;
  static Result<MlsMessage> decode(Reader& reader);
  friend bool operator==(const MlsMessage&, const MlsMessage&) = default;
};

// A whole message: nothing may follow it. Errors say what was malformed.
Result<MlsMessage> decode_mls_message(ByteView bytes);

}  // namespace corvane::mls
