#pragma once
// A member's role in a room, read once from the service's word: "owner", "moderator" and "member"
// exactly. Any other word is a role of its own that manages nothing; its badge shows the word.
#include <string_view>

namespace corvane::app::model {

enum class MemberRole { owner, moderator, member, other };

constexpr MemberRole memberRole(std::string_view word) {
  if (word == "owner") return MemberRole::owner;
  if (word == "moderator") return MemberRole::moderator;
  if (word == "member") return MemberRole::member;
  return MemberRole::other;
}

// The word a role is sent as; empty for another role, which is never sent.
constexpr std::string_view roleWord(MemberRole role) {
  switch (role) {
    case MemberRole::owner: return "owner";
    case MemberRole::moderator: return "moderator";
    case MemberRole::member: return "member";
    case MemberRole::other: break;
  }
  return {};
}

}  // namespace corvane::app::model
