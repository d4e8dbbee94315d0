#pragma once

#include <cstdint>
#include <string_view>

// What corvane-devservice reads of an HTTP request's head before Qt sees the request: whether its
// body may be read at all. Plain C++, so that it can be fuzzed without Qt.
namespace corvane::devservice::server {

// Far above any real head (a few hundred bytes, a bearer token of about one KiB).
inline constexpr std::int64_t kMaxRequestHead = 64 * 1024;
// The chat API carries files of rooms: a generous multiple of the files people send.
inline constexpr std::int64_t kMaxChatBody = 64 * 1024 * 1024;
// Sign-in forms, revocations and the test controls are a few hundred bytes.
inline constexpr std::int64_t kMaxOtherBody = 16 * 1024;

// The body limit of a request target ("/api/chat/v1/rooms?x=1").
std::int64_t body_limit_for(std::string_view target);

struct HeadVerdict {
  int refusal = 0;        // an HTTP status (400, 411, 413), or 0
  std::int64_t body = 0;  // bytes of body that follow the head
  bool upgrade = false;   // a web-socket upgrade: the rest of the stream is the socket's
};

// Whether a request asks for the one upgrade the service makes: a GET whose Connection names the
// "upgrade" option (a token of its comma list), whose Upgrade is "websocket" (both case-insensitive)
// and which carries no body (`body_length` 0). Anything else is a plain request, held to its body
// limit, however its headers read.
bool asks_socket_upgrade(std::string_view method, std::string_view connection, std::string_view upgrade,
                         std::int64_t body_length);

// Judges a head without its final empty line: request line and header lines, CRLF between. A
// request line without a method, target and version is 400; a Transfer-Encoding (a body of unknown
// length) 411; a Content-Length that is not one decimal number, or two that differ, 400; one past
// the target's limit, or past any number, 413. A socket upgrade (asks_socket_upgrade; several
// Connection or Upgrade lines read as one comma list) has no body.
HeadVerdict judge_request_head(std::string_view head);

}  // namespace corvane::devservice::server
