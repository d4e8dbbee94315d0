/*
 * Turns palette-indexed frames into the bytes of a looping GIF. gif_file first checks the sizes,
 * the palette and every pixel, and returns an empty string if anything does not fit, so the
 * writing that follows has no failure path. It then writes the header, colour table and loop
 * marker, and for each frame a delay, a picture header and the pixels. lzw_codes compresses those
 * pixels, passing codes of growing width to a CodeWriter that packs them into bytes, and gif_file
 * cuts the result into length-prefixed blocks.
 */
#include "devservice/logic/gif_writer.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <utility>

namespace corvane::devservice {
namespace {

constexpr int kMaxCodeBits = 12;
constexpr unsigned kMaxCodes = 1U << kMaxCodeBits;

void put_byte(std::string& out, unsigned byte) { out.push_back(static_cast<char>(byte & 0xFFU)); }
void put_u16(std::string& out, unsigned value) {
  put_byte(out, value);
  put_byte(out, value >> 8U);
}

// Codes packed from the least significant bit, as GIF wants them.
class CodeWriter {
 public:
  void put(unsigned code, int bits) {
    // At most 7 bits wait from the call before and a code has at most 12, so 19 bits are the most
    // the 32-bit buffer must hold.
    buffer_ |= static_cast<std::uint32_t>(code) << filled_;
    filled_ += bits;
    while (filled_ >= 8) {
      bytes_.push_back(static_cast<std::uint8_t>(buffer_ & 0xFFU));
      buffer_ >>= 8U;
      filled_ -= 8;
    }
  }
  std::vector<std::uint8_t> finish() {
    // The last bits go out in a byte whose upper bits are zero; left out, the final code would be
    // cut short.
    if (filled_ > 0) bytes_.push_back(static_cast<std::uint8_t>(buffer_ & 0xFFU));
    buffer_ = 0;
    filled_ = 0;
    return std::move(bytes_);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t buffer_ = 0;
  int filled_ = 0;
};

// LZW with a dictionary that starts again (a clear code) once it holds 4096 codes.
std::vector<std::uint8_t> lzw_codes(const std::vector<std::uint8_t>& pixels, int min_code_bits) {
  const unsigned clear = 1U << static_cast<unsigned>(min_code_bits);
  const unsigned end = clear + 1;
  CodeWriter out;
  int code_bits = min_code_bits + 1;
  // Numbers follow on from the pixel values and the two control codes. For 16 colours, clear is
  // 16, end is 17, the first new code is 18 and codes start 5 bits wide.
  unsigned next = end + 1;
  std::unordered_map<std::uint32_t, std::uint16_t> known;  // (prefix code, pixel) to its code
  out.put(clear, code_bits);
  if (pixels.empty()) {
    out.put(end, code_bits);
    return out.finish();
  }
  unsigned prefix = pixels.front();
  for (std::size_t at = 1; at < pixels.size(); ++at) {
    const std::uint8_t pixel = pixels[at];
    // The prefix stays below 4096 and the pixel takes the low 8 bits, so different pairs cannot
    // share a key.
    const std::uint32_t key = (static_cast<std::uint32_t>(prefix) << 8U) | pixel;
    if (const auto found = known.find(key); found != known.end()) {
      prefix = found->second;
      continue;
    }
    out.put(prefix, code_bits);
    known.emplace(key, static_cast<std::uint16_t>(next));
    ++next;
    // The reader widens its codes once the dictionary reaches the next power of two.
    if (next > (1U << static_cast<unsigned>(code_bits)) && code_bits < kMaxCodeBits) ++code_bits;
    if (next == kMaxCodes) {
      out.put(clear, code_bits);
      known.clear();
      code_bits = min_code_bits + 1;
      next = end + 1;
    }
    prefix = pixel;
  }
  // The loop writes a prefix only when a run breaks, so the last run is still waiting here.
  out.put(prefix, code_bits);
  out.put(end, code_bits);
  return out.finish();
}

}  // namespace

std::string gif_file(const GifAnimation& animation) {
  const std::size_t colours = animation.palette.size();
  const std::size_t pixels = static_cast<std::size_t>(animation.width) * animation.height;
  if (animation.width == 0 || animation.height == 0 || colours < 2 || colours > 256 || animation.frames.empty()) {
    return {};
  }
  // Rounds the palette up to a power of two, since the table can have no other size: 5 colours
  // give 3 bits and 8 entries, the spare ones written as black.
  int table_bits = 1;
  while ((std::size_t{1} << static_cast<unsigned>(table_bits)) < colours) ++table_bits;
  for (const auto& frame : animation.frames) {
    if (frame.size() != pixels) return {};
    for (const std::uint8_t index : frame) {
      if (index >= colours) return {};
    }
  }

  std::string out = "GIF89a";
  put_u16(out, animation.width);
  put_u16(out, animation.height);
  // A global table of 2^table_bits colours, eight bits a primary.
  put_byte(out, 0x80U | 0x70U | static_cast<unsigned>(table_bits - 1));
  put_byte(out, 0);  // background colour
  put_byte(out, 0);  // square pixels
  for (std::size_t index = 0; index < (std::size_t{1} << static_cast<unsigned>(table_bits)); ++index) {
    const GifColour colour = index < colours ? animation.palette[index] : GifColour{0, 0, 0};
    for (const std::uint8_t primary : colour) put_byte(out, primary);
  }
  // Played in a loop for ever.
  out +=
      "\x21\xFF\x0B"
      "NETSCAPE2.0"
      "\x03\x01";
  put_u16(out, 0);
  put_byte(out, 0);

  // GIF allows no starting size below 2 bits, even for a table of two colours.
  const int min_code_bits = table_bits < 2 ? 2 : table_bits;
  for (const auto& frame : animation.frames) {
    // Its delay; each frame replaces the one before.
    out += "\x21\xF9\x04";
    put_byte(out, 0x04);
    put_u16(out, animation.frame_delay_cs);
    put_byte(out, 0);
    put_byte(out, 0);
    put_byte(out, 0x2C);
    put_u16(out, 0);
    put_u16(out, 0);
    put_u16(out, animation.width);
    put_u16(out, animation.height);
    put_byte(out, 0);
    put_byte(out, static_cast<unsigned>(min_code_bits));
    const std::vector<std::uint8_t> codes = lzw_codes(frame, min_code_bits);
    // A block's length is one byte, so 600 bytes go out as 255, 255 and 90. The zero after the
    // loop ends the picture's data.
    for (std::size_t at = 0; at < codes.size(); at += 255) {
      const std::size_t block = std::min<std::size_t>(255, codes.size() - at);
      put_byte(out, static_cast<unsigned>(block));
      out.append(reinterpret_cast<const char*>(codes.data() + at), block);  // NOLINT
    }
    put_byte(out, 0);
  }
  put_byte(out, 0x3B);
  return out;
}

}  // namespace corvane::devservice
