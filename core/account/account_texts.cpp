/*
 * Builds the exact byte strings that the account protocol signs or hashes. The signed texts all
 * pass through one line joiner and differ only in their label and field order, while the link code
 * and the link commitment frame raw bytes and take the SHA-256 of the frame. No state is kept and
 * no field is checked here.
 */
#include "account/account_texts.h"

#include <initializer_list>
#include <string>

#include "crypto/hash.h"
#include "keys/frame.h"
#include "keys/link_texts.h"

namespace corvane::account {
namespace {

// The label line and the fields, one line feed between each pair and none at the end.
std::string lines(std::initializer_list<std::string_view> label_and_fields) {
  std::string out;
  bool first = true;
  for (const std::string_view line : label_and_fields) {
    // The flag, not an empty result, decides about the separator, so an empty field still takes a
    // line of its own: "a", "", "b" become "a\n\nb".
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  return out;
}

}  // namespace

std::string device_link_bytes(std::string_view product, std::string_view org, std::string_view user,
                              std::string_view device, std::string_view signature_key) {
  return lines({"corvane-chat device link v1", product, org, user, device, signature_key});
}

std::string account_proof_bytes(std::string_view product, std::string_view device, std::string_view kind,
                                int64_t timestamp) {
  const std::string label = "corvane-chat account " + std::string(kind) + " v1";
  // The list holds views into label and into the to_string temporary; both live until lines has
  // copied them.
  return lines({label, product, device, std::to_string(timestamp)});
}

std::string membership_key_bytes(std::string_view product, std::string_view org, std::string_view user,
                                 std::string_view public_key, std::string_view signing_key, uint64_t version) {
  return lines(
      {"corvane-chat membership key v1", product, org, user, public_key, signing_key, std::to_string(version)});
}

std::string org_recovery_key_bytes(std::string_view product, std::string_view org, std::string_view public_key,
                                   uint64_t version) {
  return lines({"corvane-chat org recovery key v1", product, org, public_key, std::to_string(version)});
}

std::string link_code_v2(std::string_view session, crypto::ByteView link_public_key, crypto::ByteView challenge) {
  // The key and the challenge are raw bytes that may contain line feeds, so they are framed, not
  // joined by lines.
  const crypto::Bytes digest =
      crypto::sha256(keys::frame({"corvane-chat link code v2", session, link_public_key, challenge}));
  return keys::link_digits(digest);
}

crypto::Bytes link_commitment(crypto::ByteView link_public_key, crypto::ByteView nonce) {
  return crypto::sha256(keys::frame({"corvane-chat link commit v2", link_public_key, nonce}));
}

}  // namespace corvane::account
