/*
 * Stores an epoch's nine secrets as bare opaque vectors, with neither names nor a count. The list
 * in encode and the table in decode must keep the same order: the secrets share one size, so two
 * swapped entries would load without an error into the wrong fields.
 */
#include <string>
#include <utility>

#include "mls/codec/codec.h"
#include "mls/schedule/key_schedule.h"

namespace corvane::mls {

void EpochSecrets::encode(Writer& writer) const {
  for (const SecretBytes* secret :
       {&sender_data_secret, &encryption_secret, &exporter_secret, &external_secret, &confirmation_key, &membership_key,
        &resumption_psk, &epoch_authenticator, &init_secret})
    writer.opaque(secret->view());
}

Result<EpochSecrets> EpochSecrets::decode(const SuiteKdf& kdf, Reader& reader) {
  EpochSecrets secrets;
  struct Field {
    SecretBytes* secret;
    const char* name;
  };
  // The pointers refer to the local `secrets`, which the loop fills in place; the names serve only
  // the error message.
  const Field fields[] = {{&secrets.sender_data_secret, "sender_data_secret"},
                          {&secrets.encryption_secret, "encryption_secret"},
                          {&secrets.exporter_secret, "exporter_secret"},
                          {&secrets.external_secret, "external_secret"},
                          {&secrets.confirmation_key, "confirmation_key"},
                          {&secrets.membership_key, "membership_key"},
                          {&secrets.resumption_psk, "resumption_psk"},
                          {&secrets.epoch_authenticator, "epoch_authenticator"},
                          {&secrets.init_secret, "init_secret"}};
  for (const Field& field : fields) {
    auto bytes = reader.opaque_view();
    if (!bytes) return std::unexpected(bytes.error());
    // The encryption_secret is emptied once the secret tree is made from it.
    if (bytes->empty() && field.secret == &secrets.encryption_secret) continue;
    // The size comes from the group's suite, 48 bytes with SHA-384, which is why Group::load
    // decodes the public group first. An empty value for a secret other than encryption_secret
    // fails here.
    if (bytes->size() != kdf.hash_size()) {
      return fail(ErrorKind::Malformed,
                  std::string(field.name) + " must be " + std::to_string(kdf.hash_size()) + " bytes");
    }
    *field.secret = SecretBytes(*bytes);
  }
  return secrets;
}

}  // namespace corvane::mls
