/*
 * Seals and opens messages with AES-GCM through OpenSSL's EVP interface. Both directions check
 * sizes first and then run one chain of calls in which the first failure skips the rest: key and
 * nonce, associated data, body, final step. Sealing fetches the tag after the final step, while
 * opening has to set it before.
 */
#include "crypto/aead.h"

#include <climits>
#include <memory>

#include <openssl/evp.h>

#include "crypto/provider.h"

namespace corvane::crypto {
namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const EVP_CIPHER* cipher_for(size_t key_size) {
  switch (key_size) {
    case 16: return provider().aes_128_gcm;
    case 32: return provider().aes_256_gcm;
    default: return nullptr;
  }
}

// OpenSSL's update calls take int lengths; larger inputs are refused rather than truncated.
bool fits_int(size_t size) { return size <= static_cast<size_t>(INT_MAX); }

}  // namespace

Result<Bytes> aead_encrypt(ByteView key, ByteView nonce, ByteView associated_data, ByteView plaintext) {
  const EVP_CIPHER* cipher = cipher_for(key.size());
  if (cipher == nullptr) return std::unexpected(Error::bad_key());
  // No IV length is set on the context, so init reads GCM's default 12 bytes through the nonce
  // pointer; a shorter nonce would be read past its end.
  if (nonce.size() != kAeadNonceSize) return std::unexpected(Error::provider("invalid iv length"));
  if (!fits_int(associated_data.size()) || !fits_int(plaintext.size()))
    return std::unexpected(Error::provider("input too long"));

  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // One buffer takes both parts: a 20-byte plaintext gives 36 bytes, ciphertext at 0 to 19 and tag
  // at 20 to 35.
  Bytes out(plaintext.size() + kAeadTagSize);
  int written = 0;
  int final_written = 0;
  // A null output pointer marks the input as associated data, authenticated but not emitted. The
  // body's update then overwrites `written`, so the final call gets the body's length as its
  // offset.
  const bool ok =
      ctx && EVP_EncryptInit_ex2(ctx.get(), cipher, key.data(), nonce.data(), nullptr) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &written, associated_data.data(),
                        static_cast<int>(associated_data.size())) == 1 &&
      EVP_EncryptUpdate(ctx.get(), out.data(), &written, plaintext.data(), static_cast<int>(plaintext.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &final_written) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kAeadTagSize),
                          out.data() + plaintext.size()) == 1;
  if (!ok) return std::unexpected(Error::provider(take_provider_error("encryption failed")));
  return out;
}

Result<SecretBytes> aead_decrypt(ByteView key, ByteView nonce, ByteView associated_data, ByteView ciphertext) {
  if (ciphertext.size() < kAeadTagSize) return std::unexpected(Error::malformed());
  const EVP_CIPHER* cipher = cipher_for(key.size());
  if (cipher == nullptr) return std::unexpected(Error::bad_key());
  if (nonce.size() != kAeadNonceSize || !fits_int(associated_data.size()) || !fits_int(ciphertext.size()))
    return std::unexpected(Error::decrypt());

  // The length check at the top keeps this from wrapping: 36 bytes leave a body of 20, and exactly
  // 16 leave an empty one.
  const size_t body = ciphertext.size() - kAeadTagSize;
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // Plaintext lands here before the tag has been compared, so the buffer may be returned only
  // after the final call succeeds.
  SecretBytes out(body);
  int written = 0;
  int final_written = 0;
  // The tag is handed over as non-const by OpenSSL's interface; it only reads it.
  auto* tag = const_cast<uint8_t*>(ciphertext.data() + body);
  const bool ok = ctx && EVP_DecryptInit_ex2(ctx.get(), cipher, key.data(), nonce.data(), nullptr) == 1 &&
                  EVP_DecryptUpdate(ctx.get(), nullptr, &written, associated_data.data(),
                                    static_cast<int>(associated_data.size())) == 1 &&
                  EVP_DecryptUpdate(ctx.get(), out.data(), &written, ciphertext.data(), static_cast<int>(body)) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kAeadTagSize), tag) == 1 &&
                  EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &final_written) == 1;
  if (!ok) {
    take_provider_error("");
    // A wrong key of valid length and altered data give the same error, without the provider's
    // text.
    return std::unexpected(Error::decrypt());
  }
  return out;
}

}  // namespace corvane::crypto
