// What the service reads of a request's head before Qt does: which heads are socket upgrades,
// and that naming an upgrade escapes no body limit.
#include <gtest/gtest.h>

#include <string>

#include "devservice/server/request_head.h"

namespace corvane::devservice::server {
namespace {

TEST(RequestHead, OnlyABodilessGetThatAsksForAWebSocketIsAnUpgrade) {
  const std::string huge = std::to_string(std::int64_t{600} << 20);
  // One byte past the limit, so the row that uses it fails if the comparison is off by one.
  const std::string over_chat = std::to_string(kMaxChatBody + 1);
  struct Case {
    const char* what;
    std::string head;
    bool upgrade;
    std::int64_t body;
    // The HTTP status to refuse with, or 0 when the request may go on. Not being an upgrade is no
    // refusal in itself: such a head is then judged as a plain request.
    int refusal;
  };
  // An upgrade needs all of these at once: GET in capitals, no body, "upgrade" as a whole element
  // of the comma-separated Connection list, and a single Upgrade field that says just websocket.
  // Connection may be spread over several lines, Upgrade may not. In "keep-alive upgrade" the
  // comma is missing, so that is one element and not the token. A declared length over the limit
  // gives 413, and a chunked body, whose length is not known beforehand, gives 411.
  const Case cases[] = {
      {"the client's upgrade", "GET /api/chat/v1/connect HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket", true,
       0, 0},
      {"any case, spaces and a list", "GET / HTTP/1.1\r\nconnection:keep-alive ,\tUPGRADE \r\nupgrade:  WebSocket ",
       true, 0, 0},
      {"Connection over two lines", "GET / HTTP/1.1\r\nConnection: keep-alive\r\nConnection: upgrade\r\nUpgrade: websocket",
       true, 0, 0},
      {"a declared empty body", "GET / HTTP/1.1\r\nConnection: upgrade\r\nUpgrade: websocket\r\nContent-Length: 0", true,
       0, 0},
      {"no Connection", "GET / HTTP/1.1\r\nUpgrade: websocket", false, 0, 0},
      {"Connection without the token", "GET / HTTP/1.1\r\nConnection: keep-alive upgrade\r\nUpgrade: websocket", false,
       0, 0},
      {"a longer token", "GET / HTTP/1.1\r\nConnection: upgraded\r\nUpgrade: websocket", false, 0, 0},
      {"another protocol", "GET / HTTP/1.1\r\nConnection: upgrade\r\nUpgrade: h2c", false, 0, 0},
      {"websocket among others", "GET / HTTP/1.1\r\nConnection: upgrade\r\nUpgrade: websocket, h2c", false, 0, 0},
      {"Upgrade over two lines", "GET / HTTP/1.1\r\nConnection: upgrade\r\nUpgrade: websocket\r\nUpgrade: websocket",
       false, 0, 0},
      {"a method in small letters", "get / HTTP/1.1\r\nConnection: upgrade\r\nUpgrade: websocket", false, 0, 0},
      {"a POST without a body", "POST / HTTP/1.1\r\nConnection: upgrade\r\nUpgrade: websocket", false, 0, 0},
      {"a POST of 600 MiB", "POST /api/auth/oauth2/token HTTP/1.1\r\nConnection: upgrade\r\nUpgrade: websocket\r\n"
       "Content-Length: " + huge, false, 0, 413},
      {"only Upgrade, 600 MiB", "PUT /x HTTP/1.1\r\nUpgrade: websocket\r\nContent-Length: " + huge, false, 0, 413},
      {"a GET with a small body", "GET / HTTP/1.1\r\nConnection: upgrade\r\nUpgrade: websocket\r\nContent-Length: 5",
       false, 5, 0},
      {"a GET past the chat limit", "GET /api/chat/v1/connect HTTP/1.1\r\nConnection: upgrade\r\nUpgrade: websocket\r\n"
       "Content-Length: " + over_chat, false, 0, 413},
      {"a GET of unknown length", "GET / HTTP/1.1\r\nConnection: upgrade\r\nUpgrade: websocket\r\n"
       "Transfer-Encoding: chunked", false, 0, 411},
  };
  for (const Case& c : cases) {
    const HeadVerdict verdict = judge_request_head(c.head);
    EXPECT_EQ(verdict.upgrade, c.upgrade) << c.what;
    EXPECT_EQ(verdict.refusal, c.refusal) << c.what;
    // The body length counts only for a request that goes on; the 0 in the refused rows is not
    // compared.
    if (c.refusal == 0) {
      EXPECT_EQ(verdict.body, c.body) << c.what;
    }
  }
}

TEST(RequestHead, TheServerAsksTheSameOfARequestItRead) {
  // The same rule with the fields already taken apart: method, Connection value, Upgrade value and
  // body length. Each refused call below changes one of them from this accepted one, so a failure
  // points at a single condition.
  EXPECT_TRUE(asks_socket_upgrade("GET", "Upgrade", "websocket", 0));
  EXPECT_TRUE(asks_socket_upgrade("GET", "close, upgrade", "WEBSOCKET", 0));
  EXPECT_FALSE(asks_socket_upgrade("GET", "Upgrade", "websocket", 1));
  EXPECT_FALSE(asks_socket_upgrade("POST", "Upgrade", "websocket", 0));
  EXPECT_FALSE(asks_socket_upgrade("GET", "", "websocket", 0));
  EXPECT_FALSE(asks_socket_upgrade("GET", "Upgrade", "", 0));
  // A list of nothing but commas has only empty elements, and none of them is the token.
  EXPECT_FALSE(asks_socket_upgrade("GET", ",,", "websocket", 0));
}

}  // namespace
}  // namespace corvane::devservice::server
