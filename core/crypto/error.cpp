/*
 * Turns an error's kind into its fixed display text; only the provider kind appends the stored
 * detail.
 */
#include "crypto/error.h"

namespace corvane::crypto {

std::string Error::message() const {
  switch (kind_) {
    case Kind::Decrypt: return "decryption failed";
    case Kind::BadKey: return "bad key";
    case Kind::Malformed: return "malformed input";
    case Kind::Provider: return "crypto provider error: " + provider_text_;
  }
  return "crypto provider error: " + provider_text_;
}

}  // namespace corvane::crypto
