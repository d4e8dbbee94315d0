/*
 * Seals and opens file bodies, and writes and reads the JSON reference that ties a body to its
 * key. On upload, seal_file yields body and key, and file_reference can be written only once the
 * service has given the file an id. On download, open_file takes the key and the expected digest
 * back out of that reference.
 */
#include "session/file_ref.h"

#include <utility>

#include "account/b64.h"
#include "crypto/aead.h"
#include "crypto/hash.h"
#include "crypto/random.h"
#include "json/write.h"
#include "keys/base64url.h"

namespace corvane::session {
namespace {

// Used for both writing and checking, since open_file compares the encoded texts, not the raw
// digests.
std::string digest_text(crypto::ByteView plaintext) { return keys::to_b64url(crypto::sha256(plaintext)); }

}  // namespace

chat::Result<SealedFile> seal_file(crypto::ByteView plaintext) {
  SealedFile sealed{{}, crypto::random_bytes(kFileKeySize)};
  const crypto::SecretBytes nonce = crypto::random_bytes(crypto::kAeadNonceSize);
  auto ciphertext = crypto::aead_encrypt(sealed.key.view(), nonce.view(), {}, plaintext);
  if (!ciphertext) return std::unexpected(chat::Error(std::move(ciphertext.error())));
  // The nonce goes in front because open_file splits it off again by length. A 100-byte file gives
  // 12 + 100 + 16 = 128 bytes.
  sealed.body.reserve(nonce.size() + ciphertext->size());
  sealed.body.assign(nonce.begin(), nonce.end());
  sealed.body.insert(sealed.body.end(), ciphertext->begin(), ciphertext->end());
  return sealed;
}

std::string file_reference(std::string_view file_id, crypto::ByteView key, std::string_view name,
                           crypto::ByteView plaintext, std::string_view mime) {
  // Digest and size describe the plaintext, not the stored body: 100 for that same file, not 128.
  json::Value::Object reference{{"fileId", std::string(file_id)},
                                {"key", keys::to_b64url(key)},
                                {"name", std::string(name)},
                                {"sha256", digest_text(plaintext)},
                                {"size", static_cast<std::uint64_t>(plaintext.size())},
                                {"type", std::string(mime)}};
  return json::json_text(json::Value(std::move(reference)));
}

chat::Result<std::string> file_ref_str(const json::Value& reference, std::string_view name) {
  const std::string* text = reference.find_text(name);
  if (text == nullptr) return std::unexpected(chat::state("file reference"));
  return *text;
}

chat::Result<crypto::SecretBytes> open_file(crypto::ByteView body, const json::Value& reference) {
  // first() and subspan() below need these bytes to exist. A body of exactly 12 passes and leaves
  // an empty ciphertext for aead_decrypt to judge.
  if (body.size() < crypto::kAeadNonceSize) return std::unexpected(chat::state("file body too short"));
  auto key_text = file_ref_str(reference, "key");
  if (!key_text) return std::unexpected(std::move(key_text.error()));
  auto key = account::b64::decode_secret(*key_text, "file key");
  if (!key) return std::unexpected(chat::Error(std::move(key.error())));
  auto plaintext =
      crypto::aead_decrypt(key->view(), body.first(crypto::kAeadNonceSize), {}, body.subspan(crypto::kAeadNonceSize));
  if (!plaintext) return std::unexpected(chat::Error(std::move(plaintext.error())));
  auto digest = file_ref_str(reference, "sha256");
  if (!digest) return std::unexpected(std::move(digest.error()));
  // Decryption shows only that the body fits the key; the digest ties it to the very content the
  // reference was written for.
  if (digest_text(plaintext->view()) != *digest) {
    return std::unexpected(chat::Error::refused("file does not match what was shared"));
  }
  return std::move(*plaintext);
}

}  // namespace corvane::session
