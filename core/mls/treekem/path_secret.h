#pragma once

#include "crypto/bytes.h"
#include "crypto/hpke.h"
#include "crypto/secret_bytes.h"
#include "mls/error.h"
#include "mls/schedule/suite.h"
#include "mls/schedule/suite_kdf.h"

// The derivations along an UpdatePath (RFC 9420 section 7.4): each path secret gives the next one
// up the filtered direct path and, through a node secret, the key pair of its own node.
//
//   path_secret[n] = DeriveSecret(path_secret[n-1], "path")
//   node_secret[n] = DeriveSecret(path_secret[n], "node")
//   node_priv[n], node_pub[n] = KEM.DeriveKeyPair(node_secret[n])
//
// The commit secret is the "path_secret[n+1]" past the last node.
namespace corvane::mls {

Result<SecretBytes> next_path_secret(const SuiteKdf& kdf, ByteView path_secret);

// The node secret is a wiped intermediate: it never leaves this call.
Result<crypto::HpkeKeyPair> node_key_pair(const SuiteProvider& suite, ByteView path_secret);

}  // namespace corvane::mls
