// Oversized requests are refused from their heads, before their bodies are read.
#include <gtest/gtest.h>

#include <QtNetwork/QSslSocket>

#include <string>

#include "devservice/server/BoundedHttpServer.h"
#include "server_fixture.h"

namespace corvane::devservice::server::testing {
namespace {

// Writes raw bytes over TLS because these tests need requests that an ordinary client would not
// produce: a declared length without a body, two lengths in one head, or several requests in a
// single write.
class BodyLimitTest : public ServerTest {
 protected:
  // Sends `raw` on one TLS connection and gives what came back until the service closed it or
  // `answers` status lines arrived.
  std::string exchange_raw(const QByteArray& raw, int answers = 1) {
    QSslSocket socket;
    socket.setSslConfiguration(tls_);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server().port());
    bool encrypted = false;
    // Connecting the signal after the connect call loses nothing: the handshake goes on only once
    // run_until lets events be processed.
    QObject::connect(&socket, &QSslSocket::encrypted, [&encrypted] { encrypted = true; });
    EXPECT_TRUE(run_until([&] { return encrypted; }));
    socket.write(raw);
    QByteArray received;
    // Counts the text that opens a status line, so an answer whose body contained that text would
    // count twice.
    const auto count_answers = [&received] { return received.count("HTTP/1.1 "); };
    // The result is not checked: if neither condition is met in time, the text received so far is
    // returned and the caller's expectation prints it.
    run_until([&] {
      received += socket.readAll();
      return socket.state() == QAbstractSocket::UnconnectedState || count_answers() >= answers;
    });
    received += socket.readAll();
    return received.toStdString();
  }
};

TEST_F(BodyLimitTest, OversizedRequestsAreRefusedFromTheirHeads) {
  struct Case {
    const char* what;
    std::string head;
    const char* status;
  };
  // One byte past each limit is the smallest length that has to be refused, so a check that is off
  // by one fails here.
  const std::string over_other = std::to_string(kMaxOtherBody + 1);
  const std::string over_chat = std::to_string(kMaxChatBody + 1);
  // The last cases go beyond a plain excess. A length too big for a 64-bit integer must count as
  // too large instead of wrapping to a small one. Two differing lengths are malformed, and a
  // chunked body has no length to check. The padding alone is kMaxRequestHead bytes, so with its
  // request line that head is over the limit.
  const Case cases[] = {
      {"a sign-in form past its limit", "POST /api/auth/oauth2/token HTTP/1.1\r\nContent-Length: " + over_other, "413"},
      {"a test control", "POST /control/drop-sockets HTTP/1.1\r\nContent-Length: " + over_other, "413"},
      {"a client's error report", "POST /api/public/client-errors HTTP/1.1\r\nContent-Length: " + over_other, "413"},
      {"a chat body past its limit", "POST /api/chat/v1/rooms HTTP/1.1\r\nContent-Length: " + over_chat, "413"},
      {"an upload's bytes past the chat limit", "PUT /api/chat/v1/uploads/up-1 HTTP/1.1\r\nContent-Length: " + over_chat,
       "413"},
      {"a length past any number", "POST /api/chat/v1/rooms HTTP/1.1\r\nContent-Length: 99999999999999999999999",
       "413"},
      {"two lengths", "POST /api/auth/oauth2/token HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2", "400"},
      {"a body of unknown length", "POST /api/auth/oauth2/token HTTP/1.1\r\nTransfer-Encoding: chunked", "411"},
      {"a head without end", "GET / HTTP/1.1\r\nX-Padding: " + std::string(kMaxRequestHead, 'p'), "431"},
  };
  for (const Case& c : cases) {
    // Host and the blank line are added here, which is why the heads in the table end without a
    // line break.
    const std::string raw = c.head + "\r\nHost: 127.0.0.1\r\n\r\n";
    const std::string answer = exchange_raw(QByteArray::fromStdString(raw));
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the answer begins with the expected status.
    EXPECT_EQ(answer.rfind(std::string("HTTP/1.1 ") + c.status, 0), 0u) << c.what << ":\n" << answer;
  }
  // The service still answers after them.
  EXPECT_EQ(get("/api/auth/.well-known/openid-configuration").status, 200);
}

TEST_F(BodyLimitTest, NamingAnUpgradeEscapesNoBodyLimit) {
  // 600 << 20 is 629,145,600 bytes. It has to exceed the chat limit too, since the last case
  // targets a chat path.
  const std::string huge = std::to_string(std::int64_t{600} << 20);
  const std::string upgrade = "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nContent-Length: ";
  const struct {
    const char* what;
    std::string head;
  } cases[] = {
      {"a sign-in POST", "POST /api/auth/oauth2/token HTTP/1.1" + upgrade + huge},
      {"a POST naming only the protocol", "POST /anywhere HTTP/1.1\r\nUpgrade: websocket\r\nContent-Length: " + huge},
      {"a GET of the chat socket with a body", "GET /api/chat/v1/connect HTTP/1.1" + upgrade + huge},
  };
  // No byte of the body is sent: the answer comes from the head alone.
  for (const auto& c : cases) {
    const std::string answer = exchange_raw(QByteArray::fromStdString(c.head + "\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << c.what << ":\n" << answer;
  }

  // A real upgrade still switches, without sign-in as before (the socket then closes itself).
  const std::string switched = exchange_raw(
      "GET /api/chat/v1/connect HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  EXPECT_EQ(switched.rfind("HTTP/1.1 101", 0), 0u) << switched;
  // The handshake succeeds even on a path that is no chat socket and without a token; the refusal
  // follows as close code 1008, a policy violation.
  const SocketEnd end = socket("/", {});
  EXPECT_TRUE(end.connected);
  EXPECT_EQ(end.close_code, 1008);
  EXPECT_EQ(get("/api/auth/.well-known/openid-configuration").status, 200);
}

TEST_F(BodyLimitTest, BodiesWithinTheLimitPassAndTheNextRequestIsFramedAfterThem) {
  // A chat body far over the small limit is still the route's business (401: not signed in).
  const std::string body(kMaxOtherBody * 2, 'b');
  const std::string first =
      "POST /api/chat/v1/rooms HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body;
  // A body that holds what looks like a head: counted past, never read as one.
  const std::string tricky = "GET / HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n";
  const std::string second =
      "POST /api/auth/oauth2/revoke HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(tricky.size()) +
      "\r\n\r\n" + tricky;
  const std::string third = "GET /api/auth/.well-known/openid-configuration HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // All three requests go out in one write on one connection. The service must count each body
  // exactly: one byte too few or too many, and the next head would be read from the wrong place.
  const std::string answer = exchange_raw(QByteArray::fromStdString(first + second + third), 3);
  const std::size_t one = answer.find("HTTP/1.1 401");
  // Each search starts one past the previous hit, so it cannot find the same status line again.
  const std::size_t two = answer.find("HTTP/1.1 ", one + 1);
  const std::size_t three = answer.find("HTTP/1.1 200", two + 1);
  EXPECT_EQ(one, 0u) << answer;
  // This has to stop the test, because substr below throws when given npos.
  ASSERT_NE(two, std::string::npos) << answer;
  // What the revoke route answers is left open; only a refusal for size would be wrong for so
  // short a body.
  EXPECT_NE(answer.substr(two, 12), "HTTP/1.1 413") << answer;
  EXPECT_NE(three, std::string::npos) << answer;
}

// Calls the routing function directly, without a server. The query must not affect the choice, and
// the prefix must end at a path segment: "/api/chat/v10/rooms" begins with the text "/api/chat/v1"
// but gets the small limit.
TEST(BodyLimitRoutes, TheChatAPIAloneTakesLargeBodies) {
  struct Case {
    const char* target;
    std::int64_t limit;
  };
  const Case cases[] = {
      {"/api/chat/v1/rooms/r/files", kMaxChatBody},
      {"/api/chat/v1", kMaxChatBody},
      {"/api/chat/v1?x=1", kMaxChatBody},
      {"/api/chat/v10/rooms", kMaxOtherBody},
      {"/api/auth/oauth2/token", kMaxOtherBody},
      {"/control/refuse-sockets?count=1", kMaxOtherBody},
      {"/", kMaxOtherBody},
  };
  for (const Case& c : cases) EXPECT_EQ(body_limit_for(c.target), c.limit) << c.target;
}

}  // namespace
}  // namespace corvane::devservice::server::testing
