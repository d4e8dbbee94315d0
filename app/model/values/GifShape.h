#pragma once
// The shape of a GIF from another person, read from its block structure without decoding a pixel:
// its canvas and how many frames it has. A GIF whose canvas or frames are too large to play is
// refused before any frame is decoded; one with too many frames shows only its first.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace corvane::app::model {

// The largest canvas side, and frame count, that is played.
inline constexpr int kMaxGifSide = 1024;
inline constexpr std::size_t kMaxGifFrames = 500;
// Frames follow each other no faster than this, whatever delay the GIF asks for.
inline constexpr std::chrono::milliseconds kMinGifFrameDelay{20};

struct GifShape {
  int width = 0;   // the logical screen's
  int height = 0;
  int widestFrameRight = 0;  // the furthest any frame's rectangle reaches
  int lowestFrameBottom = 0;
  std::size_t frames = 0;  // counted up to kMaxGifFrames + 1
};

// None for bytes that are no GIF or whose blocks break before the first frame.
std::optional<GifShape> readGifShape(std::span<const std::uint8_t> bytes);

enum class GifPlayback { play, firstFrameOnly, refuse };
// Refuse: no GIF, or a canvas or frame beyond kMaxGifSide. First frame only: more than
// kMaxGifFrames frames.
GifPlayback gifPlayback(std::span<const std::uint8_t> bytes);

// A frame's delay as played: at least kMinGifFrameDelay.
std::chrono::milliseconds playedGifDelay(int askedMilliseconds);

}  // namespace corvane::app::model
