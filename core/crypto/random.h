#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/secret_bytes.h"

namespace corvane::crypto {

// n bytes from the operating system's random source, asked for at most 256 bytes at a time.
// n = 0 gives empty bytes. A failing random source stops the program.
SecretBytes random_bytes(size_t n);

// Fills `out` from the same source.
void fill_random(std::span<uint8_t> out);

}  // namespace corvane::crypto
