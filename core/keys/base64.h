#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"

// Base64 (RFC 4648) in the two forms the program uses: unpadded base64url (section 5) for JSON
// records, certificates, QR texts and store values, and standard base64 with "=" padding
// (section 4) for the storage entries and group ids of saved states. Decoding accepts only the
// canonical text of some bytes: the form's alphabet, its padding rule, and zero unused bits at the
// end; whitespace is never skipped.
namespace corvane::keys {

struct Base64Form {
  // The two characters after the 62 letters and digits: "-_" or "+/".
  bool url_safe = true;
  // Padded: written with "=" to a multiple of 4 characters, and read only so (one or two "=" at
  // the very end). Unpadded: written without, and any number of trailing "=" is ignored on reading.
  bool padded = false;
};
inline constexpr Base64Form kBase64Url{.url_safe = true, .padded = false};
inline constexpr Base64Form kBase64Standard{.url_safe = false, .padded = true};

std::string to_base64(crypto::ByteView bytes, Base64Form form);
// The same, for bytes that are secret: the text goes straight into wiping memory.
crypto::SecretBytes to_base64_secret(crypto::ByteView bytes, Base64Form form);

// The decoded bytes, or nothing for a text that is not canonical in `form`.
std::optional<crypto::Bytes> from_base64(std::string_view text, Base64Form form);
std::optional<crypto::SecretBytes> from_base64_secret(crypto::ByteView text, Base64Form form);

// Unpadded base64url, the common case; 32 bytes give 43 characters.
inline std::string to_b64url(crypto::ByteView bytes) { return to_base64(bytes, kBase64Url); }
inline std::optional<crypto::Bytes> from_b64url(std::string_view text) { return from_base64(text, kBase64Url); }

}  // namespace corvane::keys
