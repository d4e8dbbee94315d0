/*
 * Checks ids by length first and then character by character against a fixed ASCII set, changing
 * nothing in them.
 */
#include "account/link_ids.h"

#include <algorithm>
#include <cstddef>

namespace corvane::account {
namespace {

constexpr std::size_t kMinSessionSize = 8;
constexpr std::size_t kMaxSessionSize = 80;
constexpr std::size_t kMaxIdSize = 128;

// Compares ranges directly, so the locale plays no part and bytes outside ASCII are refused.
constexpr bool is_alphanumeric(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

bool is_link_session_id(std::string_view id) noexcept {
  if (id.size() < kMinSessionSize || id.size() > kMaxSessionSize) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return is_alphanumeric(c) || c == '-' || c == '_'; });
}

bool is_path_id(std::string_view id) noexcept {
  // Dots are allowed below, so these two names need their own test; "a..b" passes.
  if (id.empty() || id.size() > kMaxIdSize || id == "." || id == "..") return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return is_alphanumeric(c) || c == '-' || c == '.' || c == ':' || c == '_'; });
}

}  // namespace corvane::account
