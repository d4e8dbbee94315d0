/*
 * Stateless helpers that turn MLS and certificate outcomes into room results. The sender extension
 * goes into a group when it is created; the tree reader and the member check come into play when
 * one is joined. The member check refuses a whole group over one bad certificate, while the roster
 * just leaves that member out.
 */
#include "room/room_group.h"

#include <utility>

#include "groupbase/certificate.h"
#include "mls/codec/codec.h"
#include "mls/codec/fields.h"

namespace corvane::room {

Result<mls::Extension> external_senders_extension(crypto::ByteView signature_key) {
  mls::ExternalSenders senders;
  senders.senders.push_back(
      mls::ExternalSender{crypto::to_bytes(signature_key),
                          mls::Credential::basic(crypto::to_bytes(crypto::as_bytes(kExternalSenderIdentity)))});
  auto extension = mls::make_extension(senders);
  if (!extension) return std::unexpected(Error(extension.error()));
  return std::move(*extension);
}

Result<std::optional<mls::RatchetTreeNodes>> read_ratchet_tree(std::optional<crypto::ByteView> bytes) {
  // No bytes is a success holding an empty optional, so a caller can tell it from bytes that fail
  // to decode.
  if (!bytes) return std::optional<mls::RatchetTreeNodes>();
  auto tree = mls::decode_bytes<mls::RatchetTreeNodes>(*bytes);
  if (!tree) return std::unexpected(Error::text(kRatchetTreeText));
  return std::optional<mls::RatchetTreeNodes>(std::move(*tree));
}

Result<crypto::Bytes> encode_message(const mls::MlsMessage& message) {
  mls::Writer writer;
  message.encode(writer);
  // A failed encoding shows in the writer, so it is asked before its bytes are taken.
  if (!writer.ok()) return std::unexpected(Error::mls(mls::ErrorKind::Internal, "the message does not encode"));
  return writer.take();
}

Result<void> validate_members(const mls::Group& group, const groupbase::CertificateAuthority& ca) {
  for (const mls::Member& member : group.members()) {
    if (!ca.validate(groupbase::credential_identity(member.credential), member.signature_key)) {
      return std::unexpected(Error::composed(std::string(kInvalidMemberText)));
    }
  }
  return {};
}

std::set<std::string, std::less<>> roster_users(const mls::Group& group, const groupbase::CertificateAuthority& ca) {
  std::set<std::string, std::less<>> users;
  for (const mls::Member& member : group.members()) {
    auto cert = ca.validate(groupbase::credential_identity(member.credential), member.signature_key);
    // Two members certified for the same user give one entry, so the set can be smaller than the
    // group.
    if (cert) users.insert(std::move(cert->user));
  }
  return users;
}

}  // namespace corvane::room
