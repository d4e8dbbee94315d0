#pragma once
// Standard base64 (RFC 4648's first alphabet) with "=" padding and no line breaks, read strictly:
// whitespace, line breaks, the URL-safe alphabet or missing padding make a text undecodable.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app::lock {

std::string encodeBase64(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

}  // namespace corvane::app::lock
