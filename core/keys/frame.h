#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"

// The one way the core joins values into an unambiguous byte string: every label, associated
// data block, hash or key-derivation input and stored key encoding is a frame. Peers and the
// service build the same frames, so the layout is a wire format:
//   byte string: 4-byte big-endian length, then the bytes
//   number:      00 00 00 08, then the number as 8 bytes big-endian
// Parts follow each other with nothing before, between or after them.
namespace corvane::keys {

using crypto::Bytes;
using crypto::ByteView;

// One part of a frame. It refers to the caller's bytes, so build frames in one expression:
// frame({"corvane-chat record v2", room_id, epoch}).
class FramePart {
 public:
  FramePart(ByteView bytes) noexcept : bytes_(bytes) {}                           // NOLINT(google-explicit-constructor)
  FramePart(const Bytes& bytes) noexcept : bytes_(bytes) {}                       // NOLINT
  FramePart(const crypto::SecretBytes& bytes) noexcept : bytes_(bytes.view()) {}  // NOLINT
  FramePart(std::string_view text) noexcept : bytes_(crypto::as_bytes(text)) {}   // NOLINT
  FramePart(const std::string& text) noexcept : bytes_(crypto::as_bytes(text)) {}  // NOLINT
  FramePart(const char* text) noexcept : FramePart(std::string_view(text)) {}      // NOLINT
  template <std::integral Number>
  requires(!std::same_as<Number, bool> && !std::same_as<Number, char>) FramePart(Number number)
  noexcept : is_number_(true) {  // NOLINT
    const auto value = static_cast<uint64_t>(number);
    for (size_t i = 0; i < 8; ++i) number_[i] = static_cast<uint8_t>(value >> (56 - 8 * i));
  }

  // The bytes written after the length field.
  [[nodiscard]] ByteView bytes() const noexcept { return is_number_ ? ByteView(number_, sizeof number_) : bytes_; }

 private:
  ByteView bytes_;
  bool is_number_ = false;
  uint8_t number_[8] = {};
};

// The frame of the parts, in order. An empty list gives empty bytes.
Bytes frame(std::initializer_list<FramePart> parts);
Bytes frame(std::span<const FramePart> parts);

// The byte strings of a frame (a number comes back as its 8 bytes), or nothing when the input is
// not a well-formed frame: a length that runs past the end, or 1 to 3 bytes left over.
std::optional<std::vector<Bytes>> unframe(ByteView bytes);

}  // namespace corvane::keys
