#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A GIF89a writer for the service's own small animations: one palette for every frame, frames that
// fill the whole picture, played in a loop.
namespace corvane::devservice {

using GifColour = std::array<std::uint8_t, 3>;

struct GifAnimation {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::vector<GifColour> palette;                 // 2 to 256 colours
  std::vector<std::vector<std::uint8_t>> frames;  // each width x height palette indices, row by row
  std::uint16_t frame_delay_cs = 10;              // each frame's time, in hundredths of a second
};

// The animation's GIF file; empty when the sizes or the palette are out of range.
std::string gif_file(const GifAnimation& animation);

}  // namespace corvane::devservice
