#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/bytes.h"

// A webhook's posting address is "/hooks/{token}" under the API root. The token is the only
// credential of whoever posts, and a hook's id is no secret (it names the hook's sender in the
// room), so the token is the HMAC-SHA256 of the id under a random key the service keeps: nobody
// can guess it from the id, and the same kept key gives the same address again when the journal
// is replayed after a restart.
namespace corvane::devservice {

inline constexpr std::size_t kHookKeySize = 32;
// base64url of the 32-byte MAC, unpadded.
inline constexpr std::size_t kHookTokenLength = 43;
inline constexpr std::string_view kHookPathPrefix = "/hooks/";

// The user id hook `id` posts as in its room: "hook:{id}".
std::string hook_user(std::string_view id);
// The hook id of a user id "hook:{id}"; nothing for any other user.
std::optional<std::string_view> hook_of_user(std::string_view user);
// The token of hook `id` under `key`; empty when the MAC cannot be made.
std::string hook_token(crypto::ByteView key, std::string_view id);
// Whether `token` is the token of hook `id` under `key`, compared in constant time.
bool is_hook_token(crypto::ByteView key, std::string_view id, std::string_view token);
// The token of a posting path "/hooks/{token}" (after the API root): nothing for any other path or
// for a token that is not 43 characters of base64url.
std::optional<std::string_view> hook_token_in(std::string_view path);

}  // namespace corvane::devservice
