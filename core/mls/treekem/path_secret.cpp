/*
 * Turns one path secret into its node's key pair or into the next path secret, using the labels
 * "node" and "path" to separate them.
 */
#include "mls/treekem/path_secret.h"

namespace corvane::mls {

Result<SecretBytes> next_path_secret(const SuiteKdf& kdf, ByteView path_secret) {
  return kdf.derive_secret(path_secret, "path");
}

Result<crypto::HpkeKeyPair> node_key_pair(const SuiteProvider& suite, ByteView path_secret) {
  auto node_secret = suite.kdf().derive_secret(path_secret, "node");
  if (!node_secret) return std::unexpected(node_secret.error());
  return suite.derive_key_pair(node_secret->view());
}

}  // namespace corvane::mls
