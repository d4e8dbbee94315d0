#pragma once

#include <initializer_list>
#include <optional>
#include <vector>

#include "crypto/secret_bytes.h"
#include "keys/frame.h"

// Framing for values that hold secrets (stored key encodings): the same layout as frame() and
// unframe(), but nothing is left behind in memory that is not zeroed.
namespace corvane::keys {

crypto::SecretBytes secret_frame(std::initializer_list<FramePart> parts);

// The parts of a frame, each in secret bytes, or nothing when the input is not a frame.
std::optional<std::vector<crypto::SecretBytes>> secret_unframe(ByteView bytes);

// A big-endian unsigned number from the first 8 bytes of `bytes` (at least 8 of them).
uint64_t read_u64(ByteView bytes) noexcept;

}  // namespace corvane::keys
