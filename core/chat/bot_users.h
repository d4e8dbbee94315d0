#pragma once

#include <string_view>

namespace corvane::chat {

// Bots and assistants sign in with user ids that begin "bot:".
inline constexpr std::string_view kBotUserPrefix = "bot:";

inline bool is_bot_user(std::string_view user) { return user.starts_with(kBotUserPrefix); }

}  // namespace corvane::chat
