#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/bytes.h"

// What a device signs to prove it holds its key: to open the socket and to renew its certificate.
// Each text names its purpose on the first line, so a proof made for one can never pass as the
// other.
namespace corvane::devservice {

// "corvane-chat connect v1\n{product}\n{device}\n{time}", no line feed at the end.
crypto::Bytes connect_proof(std::string_view product, std::string_view device, std::int64_t time);
// The same with "corvane-chat renew v1" on the first line.
crypto::Bytes renew_proof(std::string_view product, std::string_view device, std::int64_t time);

// Whether the time a device signed lies within `window` milliseconds of `now`, either side. A
// negative window takes nothing but `now` itself.
bool proof_time_ok(std::int64_t time, std::int64_t now, std::int64_t window);

// The socket's connect query "device={}&ts={}&sig={}": values as they stand, no percent-encoding.
struct ConnectQuery {
  std::string device;
  std::int64_t time = 0;  // Unix milliseconds, as signed
  std::string signature;  // base64url
};

// The query's three values, each given exactly once (in any order; other names are ignored), or
// nothing. The time must be a plain signed decimal within 64 bits.
std::optional<ConnectQuery> read_connect_query(std::string_view query);

}  // namespace corvane::devservice
