#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "crypto/bytes.h"
#include "crypto/error.h"
#include "crypto/hpke_suite.h"
#include "crypto/secret_bytes.h"

// The base-mode key schedule of RFC 9180 (section 5.1) and the encryption context it yields
// (sections 5.2 and 5.3).
namespace corvane::crypto::hpke {

// What the key schedule derives from the KEM's shared secret and the info.
struct KeySchedule {
  SecretBytes key;              // Nk bytes
  SecretBytes base_nonce;       // 12 bytes
  SecretBytes exporter_secret;  // Nh bytes
};

// mode ‖ LabeledExtract("", "psk_id_hash", "") ‖ LabeledExtract("", "info_hash", info), mode 0.
Result<Bytes> key_schedule_context(const Suite& suite, ByteView info);

// LabeledExtract(shared_secret, "secret", ""): the base mode has no pre-shared key.
Result<SecretBytes> key_schedule_secret(const Suite& suite, ByteView shared_secret);

Result<KeySchedule> key_schedule(const Suite& suite, ByteView shared_secret, ByteView info);

// The state both ends share: the keys and the sequence number of the next message. The counter
// is 64 bits wide; a context that has used its last number refuses further messages with the
// provider error "message limit reached" (RFC 9180's MessageLimitReachedError) instead of reusing
// a nonce.
class Context {
 public:
  static constexpr uint64_t kLastSequenceNumber = std::numeric_limits<uint64_t>::max() - 1;

  // Starts at `sequence_number`; 0 for a fresh context, more to resume one.
  Context(const Suite& suite, KeySchedule keys, uint64_t sequence_number = 0)
      : suite_(suite), keys_(std::move(keys)), sequence_number_(sequence_number) {}

  // Export(exporter_context, L) = LabeledExpand(exporter_secret, "sec", exporter_context, L).
  // More than 255 × Nh bytes is a provider error.
  [[nodiscard]] Result<SecretBytes> export_secret(ByteView exporter_context, size_t length) const;

  [[nodiscard]] const Suite& suite() const noexcept { return suite_; }
  [[nodiscard]] uint64_t sequence_number() const noexcept { return sequence_number_; }

 protected:
  // base_nonce XOR I2OSP(seq, 12) for the current message, or "message limit reached".
  [[nodiscard]] Result<SecretBytes> current_nonce() const;
  [[nodiscard]] ByteView key() const noexcept { return keys_.key.view(); }
  void advance() noexcept { ++sequence_number_; }

 private:
  Suite suite_;
  KeySchedule keys_;
  uint64_t sequence_number_;
};

class SenderContext : public Context {
 public:
  using Context::Context;

  // Seals the next message. A failure leaves the sequence number where it was.
  Result<Bytes> seal(ByteView associated_data, ByteView plaintext);
};

class RecipientContext : public Context {
 public:
  using Context::Context;

  // Opens the next message: "decryption failed" for anything that does not open at the current
  // sequence number (which then stays where it was).
  Result<SecretBytes> open(ByteView associated_data, ByteView ciphertext);
};

}  // namespace corvane::crypto::hpke
