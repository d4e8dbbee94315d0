/*
 * Decodes posted bytes into the one kind of MLS message the caller expects, and answers yes-or-no
 * questions about extension lists. Each parser gives the same error for unreadable bytes as for a
 * message of another kind. The extension checks answer false when the extension is absent or does
 * not decode, so callers have no separate error to handle.
 */
#include "service/posted.h"

#include <algorithm>
#include <variant>

#include "mls/codec/fields.h"
#include "mls/messages/mls_message.h"

namespace corvane::service {

Checked<mls::GroupInfo> parse_group_info(crypto::ByteView posted) {
  auto message = mls::decode_mls_message(posted);
  if (!message) return std::unexpected(Refusal("groupInfo must be a GroupInfo"));
  auto* info = std::get_if<mls::GroupInfo>(&message->body);
  if (info == nullptr) return std::unexpected(Refusal("groupInfo must be a GroupInfo"));
  // `info` points into the local `message`, so the body is moved out before that is destroyed.
  return std::move(*info);
}

groupbase::Result<mls::KeyPackage> parse_key_package(crypto::ByteView posted) {
  auto message = mls::decode_mls_message(posted);
  if (!message) return std::unexpected(groupbase::Error::text("not a KeyPackage"));
  auto* key_package = std::get_if<mls::KeyPackage>(&message->body);
  if (key_package == nullptr) return std::unexpected(groupbase::Error::text("not a KeyPackage"));
  return std::move(*key_package);
}

bool lists_service_sender(const std::vector<mls::Extension>& extensions, crypto::ByteView service_key) {
  const mls::Extension* extension = mls::find_extension(extensions, mls::ExtensionType::ExternalSenders);
  if (extension == nullptr) return false;
  auto senders = mls::decode_bytes<mls::ExternalSenders>(extension->extension_data);
  // The empty list has to be ruled out here, because front() on an empty vector is undefined.
  if (!senders || senders->senders.empty()) return false;
  const mls::ExternalSender& first = senders->senders.front();
  const auto* basic = std::get_if<mls::BasicCredential>(&first.credential.value);
  // Lengths must match too, so an identity of "corvane" fails.
  return std::ranges::equal(first.signature_key, service_key) && basic != nullptr &&
         std::ranges::equal(basic->identity, kServiceIdentity,
                            [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
}

bool has_external_pub(const std::vector<mls::Extension>& extensions) {
  auto external_pub = mls::read_extension<mls::ExternalPub>(extensions);
  return external_pub && external_pub->has_value();
}

}  // namespace corvane::service
