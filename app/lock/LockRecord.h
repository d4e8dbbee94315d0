#pragma once
// The app lock's settings and wrong-PIN record as the keychain item keeps them: one JSON object,
// {"enabled":true,"method":"pin","delay":300,"salt":…,"hash":…,"failures":0,"waitUntil":…}.
// Any program of the user can read and write that item, so the text is read as outside input.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/kit/http/Bytes.h"

namespace corvane::app::lock {

// How the lock opens: the owner check of the desktop (the login password), or a six-digit PIN.
enum class Method { biometric, pin };

struct Stored {
  bool enabled = false;
  Method method = Method::pin;
  std::int32_t delay = 0;            // seconds away before it locks; 0: as soon as it leaves
  std::optional<std::string> salt;   // standard base64 of the PIN's salt
  std::optional<std::string> hash;   // standard base64 of the PIN's hash
  std::int32_t failures = 0;         // wrong PINs since the last unlock
  std::optional<kit::Date> waitUntil;  // PIN entry is refused until then

  bool operator==(const Stored&) const = default;
};

// The longest record text read; a longer one is undecodable.
inline constexpr std::size_t kLockRecordMaxBytes = 4096;

// The record of `text`; nothing when it is longer than kLockRecordMaxBytes, not UTF-8, not a JSON
// object, lacks "enabled", "method", "delay" or "failures", has a value of a wrong type, a
// "method" other than "biometric" and "pin", a "delay" or "failures" outside 0…2^31−1, or a
// "waitUntil" that is not a date of this era. Keys it does not know are ignored.
std::optional<Stored> decodeLockRecord(std::string_view text);
// The record's JSON text; absent optional fields are left out, dates in seconds since
// 2001-01-01 00:00:00 UTC with their fraction.
std::string encodeLockRecord(const Stored& stored);

// Dates as the record writes them: seconds since 2001-01-01 00:00:00 UTC.
double referenceSeconds(kit::Date date);
kit::Date fromReferenceSeconds(double seconds);

}  // namespace corvane::app::lock
