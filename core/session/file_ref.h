#pragma once

#include <string>
#include <string_view>

#include "chat/error.h"
#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "json/value.h"

// Files as the service stores them and the reference that shares one. A file is encrypted on this
// device under a key of its own; the service keeps only the body (the 12-byte nonce, then the
// AES-256-GCM ciphertext with its 16-byte tag). The key travels only inside the reference, a JSON
// object {"fileId","key","name","sha256","size","type"} that a message carries.
namespace corvane::session {

inline constexpr std::size_t kFileKeySize = 32;

// An encrypted file ready for upload, with the fresh key it was sealed under.
struct SealedFile {
  crypto::Bytes body;
  crypto::SecretBytes key;
};

// Seals `plaintext` under a fresh random key and nonce, with no associated data.
[[nodiscard]] chat::Result<SealedFile> seal_file(crypto::ByteView plaintext);

// The reference to an uploaded file as compact JSON text: its id, the key and the plaintext's
// SHA-256 in base64url, and the name, size and media type given to the upload.
[[nodiscard]] std::string file_reference(std::string_view file_id, crypto::ByteView key, std::string_view name,
                                         crypto::ByteView plaintext, std::string_view mime);

// The text member `name` of a file reference; State "file reference" when it is absent or not a
// text (also when the reference is not an object).
[[nodiscard]] chat::Result<std::string> file_ref_str(const json::Value& reference, std::string_view name);

// Opens a downloaded body with the reference's "key" and checks the plaintext against its
// "sha256": a bad key text fails "file key isn't base64url", a body that does not open with a
// crypto error, a digest that differs with the refusal "file does not match what was shared". The
// body must hold at least the nonce.
[[nodiscard]] chat::Result<crypto::SecretBytes> open_file(crypto::ByteView body, const json::Value& reference);

}  // namespace corvane::session
