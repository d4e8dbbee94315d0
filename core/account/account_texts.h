#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/bytes.h"

// The bytes the account protocol signs or hashes. The service and other devices build the same
// bytes from the same fields, so every byte is wire format.
//
// Signed texts: the label line, then each field on a line of its own, joined by single line feeds
// (none after the last field, no carriage returns). Fields are inserted exactly as given; keys
// are their base64url texts as published, not re-encoded; numbers are plain decimal.
namespace corvane::account {

// "corvane-chat device link v1" / product / org / user / device / signature key. Signed with the
// person's membership signing key.
std::string device_link_bytes(std::string_view product, std::string_view org, std::string_view user,
                              std::string_view device, std::string_view signature_key);

// "corvane-chat account {kind} v1" / product / device / time stamp. Signed with this device's seed.
// Note the order: the kind is the third argument but goes into the label.
std::string account_proof_bytes(std::string_view product, std::string_view device, std::string_view kind,
                                int64_t timestamp);

// "corvane-chat membership key v1" / product / org / user / public key / signing key / version.
std::string membership_key_bytes(std::string_view product, std::string_view org, std::string_view user,
                                 std::string_view public_key, std::string_view signing_key, uint64_t version);

// "corvane-chat org recovery key v1" / product / org / public key / version.
std::string org_recovery_key_bytes(std::string_view product, std::string_view org, std::string_view public_key,
                                   uint64_t version);

// The six digits both devices of a link show: keys::link_digits of SHA-256 of
// frame("corvane-chat link code v2", session, link public key, challenge).
std::string link_code_v2(std::string_view session, crypto::ByteView link_public_key, crypto::ByteView challenge);

// What a new device commits to when it starts a link: SHA-256 of
// frame("corvane-chat link commit v2", link public key, nonce).
crypto::Bytes link_commitment(crypto::ByteView link_public_key, crypto::ByteView nonce);

}  // namespace corvane::account
