/*
 * Fills buffers from getentropy in chunks and aborts on failure, so a caller never goes on with
 * partly filled bytes.
 */
#include "crypto/random.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace corvane::crypto {

// getentropy(3) serves at most 256 bytes per call.
static constexpr size_t kMaxRequest = 256;

void fill_random(std::span<uint8_t> out) {
  while (!out.empty()) {
    // A request of 600 bytes goes out as 256, 256 and 88.
    const size_t chunk = std::min(out.size(), kMaxRequest);
    if (getentropy(out.data(), chunk) != 0) {
      std::fprintf(stderr, "corvane: the system random source failed (errno %d)\n", errno);
      std::abort();
    }
    out = out.subspan(chunk);
  }
}

SecretBytes random_bytes(size_t n) {
  SecretBytes out(n);
  fill_random(out.span());
  return out;
}

}  // namespace corvane::crypto
