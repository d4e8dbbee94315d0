#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "crypto/bytes.h"
#include "crypto/hpke.h"
#include "crypto/secret_bytes.h"
#include "mls/error.h"
#include "mls/schedule/suite.h"
#include "mls/schedule/suite_kdf.h"

// The key schedule of RFC 9420 section 8: how one epoch's secrets follow from the last epoch's
// init_secret, the commit secret, the PSK secret and the new GroupContext.
//
//                  init_secret_[n-1]
//                         |
//   commit_secret --> KDF.Extract
//                         |
//             ExpandWithLabel(., "joiner", GroupContext_[n], Nh)
//                         |
//                   joiner_secret
//                         |
//      psk_secret --> KDF.Extract
//                         |
//                         +--> DeriveSecret(., "welcome") = welcome_secret
//                         |
//             ExpandWithLabel(., "epoch", GroupContext_[n], Nh)
//                         |
//                    epoch_secret
//                         |
//                         +--> DeriveSecret(., <label>) = <secret>   (see EpochSecrets)
//                         |
//                 DeriveSecret(., "init")
//                         |
//                   init_secret_[n]
//
// Group contexts are passed encoded; every secret input must be Nh bytes (all zero where the
// protocol says "0": kdf.zero_secret()).
namespace corvane::mls {

class Reader;
class Writer;

// What the epoch secret yields, by its DeriveSecret label.
struct EpochSecrets {
  SecretBytes sender_data_secret;   // "sender data"
  SecretBytes encryption_secret;    // "encryption"
  SecretBytes exporter_secret;      // "exporter"
  SecretBytes external_secret;      // "external"
  SecretBytes confirmation_key;     // "confirm"
  SecretBytes membership_key;       // "membership"
  SecretBytes resumption_psk;       // "resumption"
  SecretBytes epoch_authenticator;  // "authentication"
  SecretBytes init_secret;          // "init": the next epoch's init_secret

  // The stored form (epoch_secrets_codec.cpp): each secret as opaque<V>, in the order above.
  void encode(Writer& writer) const;
  // Every secret must be Nh bytes, but the encryption_secret, which may be empty once spent.
  static Result<EpochSecrets> decode(const SuiteKdf& kdf, Reader& reader);
};

// Everything a member learns on entering an epoch; the epoch secret itself is not kept.
struct EpochKeys {
  SecretBytes joiner_secret;
  SecretBytes welcome_secret;
  EpochSecrets secrets;
};

// joiner_secret = ExpandWithLabel(Extract(init_secret, commit_secret), "joiner", GroupContext, Nh).
Result<SecretBytes> joiner_secret(const SuiteKdf& kdf, ByteView init_secret, ByteView commit_secret,
                                  ByteView group_context);

// The epoch's keys as a member that commits or processes a commit computes them.
Result<EpochKeys> advance_epoch(const SuiteKdf& kdf, ByteView init_secret, ByteView commit_secret, ByteView psk_secret,
                                ByteView group_context);

// The epoch's keys from a joiner_secret, as a new member computes them from a Welcome.
Result<EpochKeys> join_epoch(const SuiteKdf& kdf, ByteView joiner_secret, ByteView psk_secret, ByteView group_context);

// The key and nonce that encrypt a Welcome's GroupInfo:
//   welcome_key   = ExpandWithLabel(welcome_secret, "key", "", Nk)
//   welcome_nonce = ExpandWithLabel(welcome_secret, "nonce", "", Nn)
struct WelcomeKey {
  SecretBytes key;
  SecretBytes nonce;
};
Result<WelcomeKey> welcome_key(const SuiteKdf& kdf, ByteView welcome_secret);

// MLS-Exporter(Label, Context, Length) =
//   ExpandWithLabel(DeriveSecret(exporter_secret, Label), "exported", Hash(Context), Length)
Result<SecretBytes> mls_exporter(const SuiteKdf& kdf, ByteView exporter_secret, std::string_view label,
                                 ByteView context, size_t length);

// The key and nonce that encrypt a PrivateMessage's sender data (section 6.3.2), from the first Nh
// bytes of the message's ciphertext (all of it when shorter):
//   sender_data_key   = ExpandWithLabel(sender_data_secret, "key", ciphertext_sample, Nk)
//   sender_data_nonce = ExpandWithLabel(sender_data_secret, "nonce", ciphertext_sample, Nn)
struct SenderDataKey {
  SecretBytes key;
  SecretBytes nonce;
};
Result<SenderDataKey> sender_data_key(const SuiteKdf& kdf, ByteView sender_data_secret, ByteView ciphertext);

// The epoch's external key pair: the KEM's DeriveKeyPair(external_secret). Its public key is the
// external_pub of the GroupInfo.
Result<crypto::HpkeKeyPair> external_key_pair(const SuiteProvider& suite, ByteView external_secret);

// One pre-shared key that enters an epoch (section 8.4): the encoded PreSharedKeyID that names it
// and its secret value.
struct PskInput {
  ByteView id;
  ByteView psk;
};

// psk_secret over the PSKs in the order the commit lists them:
//   psk_extracted_[i] = KDF.Extract(0, psk_[i])
//   psk_input_[i]     = ExpandWithLabel(psk_extracted_[i], "derived psk", PSKLabel, Nh)
//   psk_secret_[0] = 0;  psk_secret_[i] = KDF.Extract(psk_input_[i-1], psk_secret_[i-1])
// with
//   struct {
//     PreSharedKeyID id;
//     uint16 index;
//     uint16 count;
//   } PSKLabel;
// No PSKs give the all-zero secret; more than 65,535 fail.
Result<SecretBytes> psk_secret(const SuiteKdf& kdf, std::span<const PskInput> psks);

}  // namespace corvane::mls
