#pragma once

#include <string_view>

#include "crypto/bytes.h"
#include "keys/error.h"
#include "keys/personal_key.h"

// The personal key sealed (HPKE, see hpke_seal.h) to the one-time link key of a device that is
// being linked, for one link session:
//   info "corvane-chat device link session v1", aad frame(session)
// The plaintext is the personal key's stored form; no version is checked on opening.
namespace corvane::keys {

Result<crypto::Bytes> seal_for_link(crypto::ByteView link_public_key, std::string_view session, const PersonalKey& key);

Result<PersonalKey> open_link(crypto::ByteView link_private_key, crypto::ByteView link_public_key,
                              std::string_view session, crypto::ByteView sealed);

}  // namespace corvane::keys
