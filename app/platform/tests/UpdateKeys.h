/*
 * Makes the signing keys and the feed that the update tests share. A test fills in a feed, signs
 * it with privateKey and gives publicText to the verifier.
 */
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>

#include "app/kit/http/Base64URL.h"
#include "app/kit/http/Bytes.h"
#include "app/platform/UpdateFeed.h"

namespace corvane::app::platform::testing {

// A fresh Ed25519 key pair: raw private bytes and the public key as base64url text.
struct SigningKey {
  kit::Bytes privateKey;
  std::string publicText;

  static SigningKey generate() {
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                   EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    EVP_PKEY_keygen_init(context.get());
    EVP_PKEY_keygen(context.get(), &raw);
    // keygen hands over ownership through raw, so the key is wrapped at once to be freed on
    // return.
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(raw, EVP_PKEY_free);
    SigningKey pair;
    std::size_t length = 32;
    pair.privateKey.resize(32);
    EVP_PKEY_get_raw_private_key(key.get(), pair.privateKey.data(), &length);
    kit::Bytes publicKey(32);
    // The length is both input and output: buffer size going in, bytes written coming out. It is
    // therefore set again before the second call.
    length = 32;
    EVP_PKEY_get_raw_public_key(key.get(), publicKey.data(), &length);
    pair.publicText = kit::Base64URL::encode(publicKey);
    return pair;
  }
};

// Must stay the host of sampleFeed()'s URL, or the verifier refuses the feed.
inline constexpr const char* testDomain = "example.com";

// Returned unsigned, with a made-up digest.
inline UpdateFeed sampleFeed() {
  UpdateFeed feed;
  feed.product = "chat";
  feed.version = "2.0";
  feed.build = 120;
  feed.minimumSystemVersion = "6.1";
  feed.url = "https://example.com/chat/download/linux/corvane-2.0.tar.gz";
  feed.size = 1234;
  feed.sha256 = std::string(64, 'a');
  feed.notes = "Faster.";
  return feed;
}

}  // namespace corvane::app::platform::testing
