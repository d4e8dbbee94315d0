/*
 * Makes keys and seals and opens byte strings with OpenSSL's AES-256-GCM. Both directions rely on
 * one layout, nonce then ciphertext then tag, and on the caller passing the same key and
 * associated data. Failures come back as absent values, never as exceptions, and no partial output
 * is returned.
 */
#include "app/kit/secrets/Sealing.h"

#include <algorithm>
#include <climits>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace corvane::app::kit::sealing {

namespace {

struct ContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// OpenSSL takes lengths as int, so a larger size would be cut by the casts below.
bool fitsInt(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

}  // namespace

std::optional<secure::SecretBuffer> makeKey() {
  secure::SecretBuffer key(keySize);
  // RAND_bytes answers 1 only on success; otherwise the buffer must not be used as a key.
  if (RAND_bytes(key.data(), static_cast<int>(keySize)) != 1) return std::nullopt;
  return key;
}

std::optional<Bytes> seal(std::span<const std::uint8_t> plain, const secure::SecretBuffer& key,
                          std::string_view associated) {
  if (key.size() != keySize || !fitsInt(plain.size()) || !fitsInt(associated.size()) ||
      plain.size() > SIZE_MAX - overhead) {
    return std::nullopt;
  }
  // Five plain bytes give 12 + 5 + 16 = 33: the nonce at 0, the ciphertext at 12, the tag at 17.
  Bytes sealed(nonceSize + plain.size() + tagSize);
  if (RAND_bytes(sealed.data(), static_cast<int>(nonceSize)) != 1) return std::nullopt;
  Context context(EVP_CIPHER_CTX_new());
  int length = 0;
  // The order matters: the associated data, passed with a null output, goes in before the plain
  // text, and the tag exists only after the final call. The nonce length isn't set because 12
  // bytes is OpenSSL's default for GCM.
  if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()) != 1 ||
      EVP_EncryptUpdate(context.get(), nullptr, &length, bytes(associated), static_cast<int>(associated.size())) != 1 ||
      EVP_EncryptUpdate(context.get(), sealed.data() + nonceSize, &length, plain.data(),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), sealed.data() + nonceSize + plain.size(), &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSize),
                          sealed.data() + nonceSize + plain.size()) != 1) {
    return std::nullopt;
  }
  return sealed;
}

std::optional<Bytes> open(std::span<const std::uint8_t> sealed, const secure::SecretBuffer& key,
                          std::string_view associated) {
  if (key.size() != keySize || sealed.size() < overhead || !fitsInt(sealed.size()) || !fitsInt(associated.size())) {
    return std::nullopt;
  }
  // Can't wrap below zero, since shorter input was refused above. Exactly 28 bytes is a sealed
  // empty value.
  const std::size_t length = sealed.size() - overhead;
  Bytes plain(length);
  // The tag is only read by OpenSSL, but its interface takes a mutable pointer.
  unsigned char tag[tagSize];
  std::copy_n(sealed.data() + nonceSize + length, tagSize, tag);
  Context context(EVP_CIPHER_CTX_new());
  int written = 0;
  // The expected tag must be set before the final call, which compares it; until that succeeds,
  // the bytes in `plain` are unverified.
  const bool opened =
      context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()) == 1 &&
      EVP_DecryptUpdate(context.get(), nullptr, &written, bytes(associated), static_cast<int>(associated.size())) ==
          1 &&
      EVP_DecryptUpdate(context.get(), plain.data(), &written, sealed.data() + nonceSize, static_cast<int>(length)) ==
          1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), tag) == 1 &&
      EVP_DecryptFinal_ex(context.get(), plain.data() + length, &written) == 1;
  if (!opened) {
    // What was decrypted before the tag failed is unauthenticated: wipe it.
    if (!plain.empty()) OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

}  // namespace corvane::app::kit::sealing
