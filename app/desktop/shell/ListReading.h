#pragma once
// Whether the rooms shown are the account's list: read, still being read, or not read because its
// read failed for good (with the failure's sentence). Until it is read, no screen may say that the
// account has no conversations.
#include <optional>
#include <string>
#include <string_view>

namespace corvane::app::desktop {

inline constexpr std::string_view kReadingConversationsText = "Reading your conversations\u2026";

struct ListReading {
  bool unread = false;
  std::optional<std::string> failure;

  bool read() const { return !unread && !failure; }
  bool operator==(const ListReading&) const = default;
};

}  // namespace corvane::app::desktop
