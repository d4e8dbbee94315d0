#include "keys/secret_frame.h"

namespace corvane::keys {

crypto::SecretBytes secret_frame(std::initializer_list<FramePart> parts) {
  // frame() sizes its buffer once, so the plain copy is the only one to wipe.
  Bytes plain = frame(parts);
  crypto::SecretBytes out(plain);
  crypto::wipe(plain);
  return out;
}

std::optional<std::vector<crypto::SecretBytes>> secret_unframe(ByteView bytes) {
  auto parts = unframe(bytes);
  if (!parts) return std::nullopt;
  std::vector<crypto::SecretBytes> out;
  out.reserve(parts->size());
  for (Bytes& part : *parts) {
    out.emplace_back(part);
    crypto::wipe(part);
  }
  return out;
}

uint64_t read_u64(ByteView bytes) noexcept {
  uint64_t value = 0;
  for (size_t i = 0; i < 8; ++i) value = value << 8 | bytes[i];
  return value;
}

}  // namespace corvane::keys
