// Feeds arbitrary bytes to the frame and base64url readers: they must never crash, and whatever
// they accept must come back unchanged through the writers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "keys/base64.h"
#include "keys/frame.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const crypto::ByteView input(data, size);

  if (const auto parts = keys::unframe(input)) {
    std::vector<keys::FramePart> refs(parts->begin(), parts->end());
    if (keys::frame(refs) != crypto::Bytes(input.begin(), input.end())) std::abort();
  }

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto decoded = keys::from_b64url(text)) {
    // Canonical text decodes to bytes that encode back to the same text, less any padding.
    std::string_view unpadded = text;
    while (!unpadded.empty() && unpadded.back() == '=') unpadded.remove_suffix(1);
    if (keys::to_b64url(*decoded) != unpadded) std::abort();
  }
  return 0;
}
