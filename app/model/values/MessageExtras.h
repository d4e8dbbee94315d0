#pragma once
// Two small records that messages carry: a GIF from the GIF search and an assistant's model usage.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/values/DecodeError.h"

namespace corvane::app::model {

struct GifRef {
  std::string id;
  // Kept exactly as received and never loaded here. WARNING: whoever loads it must accept only
  // https URLs; it comes from the sender of the message.
  std::string url;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::optional<std::string> title{};

  bool operator==(const GifRef&) const = default;
  std::string json() const;
};

struct AiUsage {
  std::string model;
  std::int64_t inputTokens = 0;
  std::int64_t outputTokens = 0;
  // Always finite when decoded; a non-finite cost cannot be written (see Payload::json).
  std::optional<double> costUsd{};

  bool operator==(const AiUsage&) const = default;
  // "{}" when costUsd is not finite.
  std::string json() const;
};

Decoded<GifRef> decodeGifRef(std::string_view text);
// The GIF search's answer {"gifs": [...]}; a missing or null list is empty.
Decoded<std::vector<GifRef>> decodeGifSearch(std::string_view text);
// The most results of one GIF search that are loaded; the rest are dropped.
inline constexpr std::size_t kMaxGifResults = 50;
Decoded<AiUsage> decodeAiUsage(std::string_view text);

}  // namespace corvane::app::model
