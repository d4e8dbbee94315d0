/*
 * Carries a personal key to another device by encoding it, sealing it to the link's public key,
 * and decoding it after opening. The session is bound in as associated data, so a value sealed for
 * one session does not open under another.
 */
#include "keys/link_seal.h"

#include "keys/frame.h"
#include "keys/hpke_seal.h"

namespace corvane::keys {
namespace {

constexpr std::string_view kLinkSession = "corvane-chat device link session v1";

}  // namespace

Result<crypto::Bytes> seal_for_link(crypto::ByteView link_public_key, std::string_view session,
                                    const PersonalKey& key) {
  return hpke_seal(link_public_key, kLinkSession, frame({session}), encode_personal_key(key).view());
}

Result<PersonalKey> open_link(crypto::ByteView link_private_key, crypto::ByteView link_public_key,
                              std::string_view session, crypto::ByteView sealed) {
  const auto plaintext = hpke_open(link_private_key, link_public_key, kLinkSession, frame({session}), sealed);
  if (!plaintext) return std::unexpected(plaintext.error());
  return decode_personal_key(plaintext->view());
}

}  // namespace corvane::keys
