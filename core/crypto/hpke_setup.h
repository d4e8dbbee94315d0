#pragma once

#include "crypto/bytes.h"
#include "crypto/error.h"
#include "crypto/hpke_context.h"
#include "crypto/hpke_suite.h"

// Base-mode set-up of RFC 9180 (section 5.1.1) for any supported suite: one encapsulation, then
// the key schedule.
namespace corvane::crypto::hpke {

struct SenderSetup {
  Bytes encapsulated_key;
  SenderContext context;
};

// SetupBaseS(pkR, info) with a fresh encapsulation. The KEM's errors pass through: "bad key" for a
// public key of the wrong length or one that fails its checks.
Result<SenderSetup> setup_base_sender(const Suite& suite, ByteView recipient_public_key, ByteView info);

// The same with the encapsulation's randomness given (DHKEM: ikmE; X-Wing: the 64-byte eseed), for
// known-answer tests only: a sender must never choose its own randomness.
Result<SenderSetup> setup_base_sender_for_testing(const Suite& suite, ByteView recipient_public_key, ByteView info,
                                                  ByteView encapsulation_randomness);

// SetupBaseR(enc, skR, info). The KEM's errors pass through ("malformed input" for an
// encapsulated key of the wrong length, "bad key" for a private key of the wrong length).
Result<RecipientContext> setup_base_recipient(const Suite& suite, ByteView encapsulated_key,
                                              ByteView recipient_private_key, ByteView info);

}  // namespace corvane::crypto::hpke
