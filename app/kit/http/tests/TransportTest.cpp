/*
 * Runs real sends through URLSessionTransport against small servers on the loopback address, and
 * checks header lookup and the URL rules directly. A send runs as a task on a thread pool while
 * the test's own thread pumps the event loop, because the servers answer from that loop. The
 * outcome comes back through shared state that the test reads once a flag or counter says it is
 * complete. Tests that close, cancel or destroy something in mid-send first wait until the server
 * has recorded the request, so that a connection really is open at that moment.
 */
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "app/async/ManualTimerSource.h"
#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/async/tests/TestSupport.h"
#include "app/kit/http/RequestChecks.h"
#include "app/kit/http/TransportError.h"
#include "app/kit/http/URLSessionTransport.h"
#include "app/kit/http/WithTimeout.h"
#include "app/kit/http/tests/LocalHttpServer.h"
#include "app/kit/http/tests/TestBytes.h"

namespace corvane::app::kit {
namespace {

using namespace std::chrono_literals;
using async::testing::pumpUntil;
using testing::LocalHttpServer;

TEST(HTTPResponse, FindsAHeaderInAnyCase) {
  const HTTPResponse response(200, {{"Content-Type", "text/plain"}, {"X-Twice", "first"}, {"x-twice", "second"}}, {});
  for (const auto* name : {"content-type", "CONTENT-TYPE", "Content-type"}) {
    EXPECT_EQ(response.header(name), "text/plain") << name;
  }
  // The map holds its names in lower case and compares them exactly, so a direct lookup must use
  // the lower-case form; only header() folds the case of what it is given.
  EXPECT_TRUE(response.headers.contains("content-type"));
  EXPECT_FALSE(response.headers.contains("Content-Type"));
  EXPECT_EQ(response.header("X-TWICE"), "second") << "the later of two names differing in case wins";
  EXPECT_FALSE(response.header("missing"));
}

// The whole-transfer limit doesn't drop below 60 s in these cases, yet follows a longer request
// time-out: 20 gives 60, 90 gives 90.
TEST(URLSessionTransport, TimeOutsFromTheRequestTimeOut) {
  URLSessionTransport signIn(20);
  EXPECT_EQ(signIn.requestTimeout(), 20s);
  EXPECT_EQ(signIn.resourceTimeout(), 60s);
  URLSessionTransport slow(90);
  EXPECT_EQ(slow.requestTimeout(), 90s);
  EXPECT_EQ(slow.resourceTimeout(), 90s);
  // A bad duration given to the constructor throws at once, whereas one set on a single request
  // comes back as the failure of its send.
  EXPECT_THROW(URLSessionTransport(-1), std::invalid_argument);
  EXPECT_THROW(URLSessionTransport(std::nan("")), std::invalid_argument);
}

// Sends on a worker while the main thread's loop serves the local servers.
class Transport : public ::testing::Test {
 protected:
  // The outcome of one send: a response or a failure. The exception pointer lets an error thrown
  // on a pool thread be examined on the test's thread.
  struct Result {
    std::optional<HTTPResponse> response;
    std::exception_ptr failure;

    // Rethrows the stored failure to get its concrete type back. A missing failure or one of
    // another type is recorded as a test failure, and a blank error is returned so that the
    // caller's comparison still has a value to work on.
    TransportError transportError() const {
      try {
        if (failure) std::rethrow_exception(failure);
      } catch (const TransportError& e) {
        return e;
      } catch (const std::exception& e) {
        ADD_FAILURE() << "not a transport error: " << e.what();
      }
      ADD_FAILURE() << "no failure";
      return TransportError(false, "");
    }
  };

  // A send started on the pool; `finished` holds once `result` has its outcome.
  struct Started {
    // Both pointers are shared with the completion callback, so a test that leaves early through
    // an ASSERT doesn't pull the storage from under a send that ends later.
    std::shared_ptr<Result> result = std::make_shared<Result>();
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
  };

  // Returns without waiting. The caller has to pump the event loop until `finished` is true before
  // it reads `result`.
  Started start(async::Task<HTTPResponse> task, async::CancellationToken token = {}) {
    Started started;
    auto finish = [result = started.result, finished = started.finished](async::detail::Outcome<HTTPResponse> outcome) {
      if (outcome.value) result->response.emplace(std::move(*outcome.value));
      result->failure = outcome.failure;
      // Stored last: the atomic write publishes the plain fields set above, so a thread that sees
      // true may read them without a lock.
      finished->store(true);
    };
    async::start<HTTPResponse>(pool, std::move(task), finish, std::move(token));
    return started;
  }

  // Starts a send and pumps the loop until it ends. Blocking on the result here instead would stop
  // the local servers, which need this thread to answer.
  Result run(async::Task<HTTPResponse> task, async::CancellationToken token = {}) {
    const Started started = start(std::move(task), std::move(token));
    EXPECT_TRUE(pumpUntil([&] { return started.finished->load(); })) << "no answer";
    return *started.result;
  }

  // A fixture member, so it is destroyed after the locals of the test body, the transports and
  // servers among them.
  async::ThreadPool pool{2};
};

// An error status such as 404 is an ordinary response with headers and body; only a send that gets
// no usable answer is a failure.
TEST_F(Transport, GivesEveryStatusWithItsHeadersAndBody) {
  LocalHttpServer server([](const LocalHttpServer::Request&) {
    return LocalHttpServer::reply("404 Not Found", {"Content-Type: text/plain", "X-Trace: a", "X-Trace: b"},
                                  "no such room");
  });
  URLSessionTransport transport(10);
  HTTPRequest request;
  request.method = "POST";
  request.url = server.url("/rooms?x=1");
  request.headers = {{"Content-Type", "application/json"}, {"X-Custom", "yes"}};
  request.body = {'{', '}'};
  const auto result = run(transport.send(request));
  ASSERT_TRUE(result.response);
  EXPECT_EQ(result.response->status, 404);
  EXPECT_EQ(result.response->header("CONTENT-TYPE"), "text/plain");
  // Two header lines of the same name arrive joined as "a, b". This differs from building an
  // HTTPResponse by hand, where the later entry replaces the earlier one.
  EXPECT_EQ(result.response->header("x-trace"), "a, b");
  EXPECT_EQ(textOf(result.response->body), "no such room");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/rooms?x=1");
  EXPECT_EQ(requests[0].body, "{}");
  EXPECT_TRUE(requests[0].hasHeader("X-Custom"));
}

TEST_F(Transport, AServerThatNeverAnswersTimesOutAtTheRequestTimeOut) {
  // An empty reply stands for no answer: the request is taken in and the connection stays open.
  LocalHttpServer silent([](const LocalHttpServer::Request&) { return QByteArray(); });
  URLSessionTransport transport(0.3);
  HTTPRequest request;
  request.url = silent.url("/");
  const auto began = std::chrono::steady_clock::now();
  const auto result = run(transport.send(request));
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_TRUE(result.transportError().isTimeout);
  // The lower bound leaves 50 ms below the 0.3 s limit for coarse timers, and the upper one is
  // wide enough for a loaded machine.
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 10s);
}

// A long transport time-out, a short one of the request's own: the request's wins.
TEST_F(Transport, ARequestsOwnTimeOutReplacesTheTransports) {
  LocalHttpServer silent([](const LocalHttpServer::Request&) { return QByteArray(); });
  URLSessionTransport transport(60);
  HTTPRequest request;
  request.url = silent.url("/");
  request.timeout = 0.3;
  const auto began = std::chrono::steady_clock::now();
  const auto result = run(transport.send(request));
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_TRUE(result.transportError().isTimeout);
  EXPECT_GE(took, 250ms);
  // The transport alone would wait 60 s, so an end within 10 s must come from the request's own
  // 0.3 s.
  EXPECT_LT(took, 10s);
}

// The refusal travels through the task as a TransportError that isn't a time-out, so callers
// handle it like other failed sends.
TEST_F(Transport, RefusesARequestTimeOutThatIsNoDuration) {
  LocalHttpServer server([](const LocalHttpServer::Request&) { return LocalHttpServer::reply("200 OK", {}, ""); });
  URLSessionTransport transport(10);
  for (const double seconds : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    HTTPRequest request;
    request.url = server.url("/");
    request.timeout = seconds;
    EXPECT_EQ(run(transport.send(request)).transportError(), TransportError(false, "invalid request time-out"))
        << seconds;
  }
  // The time-out is checked before anything is sent, so not one of the three requests arrives.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Transport, AClosedPortAndAFailedHandshakeAreNoTimeouts) {
  // Held closed for the whole test: a port freed again could be taken by another process's server
  // (one that hangs would make this a time-out).
  const testing::ClosedPort closed;
  const quint16 closedPort = closed.port();
  // Answers a TLS client hello with plain text and hangs up.
  QTcpServer plain;
  // Port 0 lets the system choose a free port, which serverPort() reports below.
  ASSERT_TRUE(plain.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&plain, &QTcpServer::newConnection, &plain, [&plain] {
    // Drains the queue, since one newConnection signal may stand for several waiting connections.
    while (QTcpSocket* socket = plain.nextPendingConnection()) {
      socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
      // Closes only after the pending bytes have gone out, so the client does see text where it
      // expects a TLS reply.
      socket->disconnectFromHost();
    }
  });

  URLSessionTransport transport(10);
  // The first address fails while connecting, the second during the TLS handshake. Both must be
  // told apart from a time-out and carry some message.
  const std::string urls[] = {"http://127.0.0.1:" + std::to_string(closedPort) + "/",
                              "https://127.0.0.1:" + std::to_string(plain.serverPort()) + "/"};
  for (const auto& url : urls) {
    HTTPRequest request;
    request.url = url;
    const auto error = run(transport.send(request)).transportError();
    EXPECT_FALSE(error.isTimeout) << url;
    EXPECT_FALSE(error.message.empty()) << url;
  }
}

TEST_F(Transport, CookiesAreNeitherKeptNorSent) {
  LocalHttpServer server([](const LocalHttpServer::Request&) {
    return LocalHttpServer::reply("200 OK", {"Set-Cookie: session=abc; Path=/"}, "ok");
  });
  URLSessionTransport transport(10);
  HTTPRequest request;
  request.url = server.url("/first");
  ASSERT_TRUE(run(transport.send(request)).response);
  // Same transport, same host and a path covered by "Path=/": a cookie store would send the cookie
  // here, so its absence shows that none is kept.
  request.url = server.url("/second");
  ASSERT_TRUE(run(transport.send(request)).response);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[1].hasHeader("Cookie")) << requests[1].head;
}

TEST_F(Transport, CredentialsFollowOnlySameOriginRedirects) {
  LocalHttpServer other(
      [](const LocalHttpServer::Request&) { return LocalHttpServer::reply("200 OK", {}, "elsewhere"); });
  // Taken as a string up front, because the handler below captures it by value for its Location
  // header.
  const std::string away = other.url("/away");
  LocalHttpServer server([away](const LocalHttpServer::Request& request) {
    if (request.target == "/same") return LocalHttpServer::reply("302 Found", {"Location: /final"}, "");
    if (request.target == "/cross")
      return LocalHttpServer::reply("307 Temporary Redirect", {"Location: " + away}, "moved");
    return LocalHttpServer::reply("200 OK", {}, "final");
  });
  URLSessionTransport transport(10);

  // `otherRequests` is how many requests this one case adds at the second server, not a running
  // total.
  struct Case {
    std::string path;
    bool authorized;
    int status;
    std::string body;
    std::size_t otherRequests;
  };
  // The two "/cross" rows differ only in the Authorization header: with it the 307 comes back
  // unfollowed, without it the redirect leads to the other server's 200.
  const Case cases[] = {
      {"/same", true, 200, "final", 0},
      {"/cross", true, 307, "", 0},  // the redirect itself, not followed
      {"/cross", false, 200, "elsewhere", 1},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // The second server lives through all the cases, so its count is compared before and after
    // each one.
    const std::size_t before = other.requests().size();
    HTTPRequest request;
    request.url = server.url(c.path);
    if (c.authorized) request.headers = {{"Authorization", "Bearer secret"}};
    const auto result = run(transport.send(request));
    ASSERT_TRUE(result.response) << "case " << i;
    EXPECT_EQ(result.response->status, c.status) << "case " << i;
    // An empty expected body means that the body isn't checked, not that it must be empty: the
    // server sends "moved" with its 307.
    if (!c.body.empty()) {
      EXPECT_EQ(textOf(result.response->body), c.body) << "case " << i;
    }
    EXPECT_EQ(other.requests().size() - before, c.otherRequests) << "case " << i;
  }
  // Found by target, not by position: under load the HTTP stack may send a GET once more on a
  // fresh connection, so "/same" can reach the server twice.
  std::size_t finals = 0;
  for (const auto& request : server.requests()) {
    if (request.target != "/final") continue;
    ++finals;
    EXPECT_TRUE(request.hasHeader("Authorization")) << "a same-origin redirect keeps the credentials";
  }
  // Without this, the loop above would pass even if no request had ever reached "/final".
  EXPECT_GE(finals, 1u);
  // The other port makes another origin, so whatever arrived there must have come without
  // credentials.
  for (const auto& request : other.requests()) EXPECT_FALSE(request.hasHeader("Authorization"));
}

TEST_F(Transport, ARequestThatFollowsNoRedirectGetsTheRedirectItself) {
  LocalHttpServer server([](const LocalHttpServer::Request& request) {
    if (request.target == "/same") return LocalHttpServer::reply("302 Found", {"Location: /final"}, "");
    if (request.target == "/app") {
      // A redirect to an app's own scheme can't be loaded over HTTP; the caller needs the Location
      // itself to read the code and state from it.
      return LocalHttpServer::reply("302 Found", {"Location: com.corvane.chat:/auth/callback?code=c1&state=s1"}, "");
    }
    return LocalHttpServer::reply("200 OK", {}, "final");
  });
  URLSessionTransport transport(10);
  const std::pair<std::string, std::string> cases[] = {
      {"/same", "/final"},
      {"/app", "com.corvane.chat:/auth/callback?code=c1&state=s1"},  // another scheme: no error either
  };
  for (const auto& [path, location] : cases) {
    HTTPRequest request;
    request.url = server.url(path);
    request.followRedirects = false;
    const auto result = run(transport.send(request));
    ASSERT_TRUE(result.response) << path;
    EXPECT_EQ(result.response->status, 302) << path;
    // Location comes back exactly as the server wrote it: "/final" isn't resolved against the
    // request's address.
    EXPECT_EQ(result.response->header("Location"), location) << path;
  }
  for (const auto& request : server.requests()) EXPECT_NE(request.target, "/final");
}

// Answers every connection with a chunked body that never ends, a chunk whenever the last one
// has gone out; counts what it sent.
class EndlessChunkedServer {
 public:
  EndlessChunkedServer() {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          socket->readAll();
          // A request may arrive in several pieces, each raising readyRead; the mark on the socket
          // keeps the response head from being written twice.
          if (socket->property("answering").toBool()) return;
          socket->setProperty("answering", true);
          socket->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
          sendChunk(socket);
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] {
          // The next chunk waits until the socket's buffer is empty, which bounds memory and keeps
          // `sent` near what was really passed on. The state check ends the stream once the client
          // starts to disconnect.
          if (socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState) sendChunk(socket);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
          ++disconnections;
          // Deleted later, not at once, because the socket is still emitting this signal.
          socket->deleteLater();
        });
      }
    });
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/"; }

  // Body bytes handed to the sockets, without the chunk framing. Plain counters are enough because
  // the server's slots and the test's checks run on the same thread.
  std::size_t sent = 0;
  int disconnections = 0;

 private:
  void sendChunk(QTcpSocket* socket) {
    // A chunk states its size in hexadecimal: 10000 is 0x10000, or 65536 bytes, and must match the
    // payload that follows.
    static const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, 'x') + "\r\n";
    socket->write(chunk);
    sent += 0x10000;
  }
  QTcpServer server_;
};

TEST_F(Transport, AnAnswerPastItsLimitFailsWhileItIsRead) {
  EndlessChunkedServer endless;
  URLSessionTransport transport(10);
  HTTPRequest request;
  request.url = endless.url();
  // 1 MiB, which is 16 of the server's chunks. A chunked answer states no total length, so the
  // limit can only be applied by counting what arrives.
  request.maxAnswerSize = 1 << 20;
  const auto result = run(transport.send(request));
  EXPECT_EQ(result.transportError(), TransportError(false, "The answer is too large."));
  // Up to 8 MiB, or 128 chunks, is tolerated, since socket buffers on both sides take in data that
  // the client hasn't yet counted.
  EXPECT_LT(endless.sent, std::size_t{8} << 20) << "read on past the limit";
  // The server learns of the closed connection through the event loop, possibly after the send has
  // failed, so the check pumps instead of reading once.
  EXPECT_TRUE(pumpUntil([&] { return endless.disconnections == 1; })) << "the connection was left open";
}

TEST_F(Transport, AnswerSizeLimitsByStatedLengthAndByCount) {
  const std::string body(5000, 'b');
  LocalHttpServer server([&body](const LocalHttpServer::Request& request) {
    // The stated length is 2^40 bytes but only two follow, so the expected error has to come from
    // the header and not from counting.
    if (request.target == "/stated")  // a length far past the limit, and no body to speak of
      return QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\nxx");
    return LocalHttpServer::reply("200 OK", {}, body);
  });
  URLSessionTransport transport(10);
  struct Case {
    const char* path;
    std::optional<std::size_t> limit;
    bool fits;
  };
  // The limit is inclusive: 5000 bytes pass a limit of 5000 and fail one of 4999. With no limit
  // set a default applies, which lets the 5000 bytes through and refuses the stated 2^40.
  const Case cases[] = {
      {"/exact", 5000, true},
      {"/over", 4999, false},
      {"/default", std::nullopt, true},
      {"/stated", std::nullopt, false},
  };
  for (const Case& c : cases) {
    HTTPRequest request;
    request.url = server.url(c.path);
    request.maxAnswerSize = c.limit;
    const auto result = run(transport.send(request));
    if (c.fits) {
      ASSERT_TRUE(result.response) << c.path;
      EXPECT_EQ(textOf(result.response->body), body) << c.path;
    } else {
      EXPECT_EQ(result.transportError(), TransportError(false, "The answer is too large.")) << c.path;
    }
  }
}

// The deadline falls only once the server holds the request: a send cancelled before it has
// connected leaves no connection to close.
TEST_F(Transport, CancellingTheSenderAbortsTheRequest) {
  LocalHttpServer silent([](const LocalHttpServer::Request&) { return QByteArray(); });
  URLSessionTransport transport(60);
  // The deadline runs on this hand-moved clock, while the transport keeps its own 60 s, so the
  // deadline can't fall before the test advances it.
  async::ManualTimerSource timers;
  HTTPRequest request;
  request.url = silent.url("/slow");
  const Started sending = start(withTimeout(0.2, transport.send(request), timers));
  ASSERT_TRUE(pumpUntil([&] { return silent.requests().size() == 1; }));
  // The deadline's timer must be registered before the clock moves; otherwise the advance could
  // come too early to trigger it.
  ASSERT_TRUE(timers.waitForPending(1));
  timers.advance(200ms);
  ASSERT_TRUE(pumpUntil([&] { return sending.finished->load(); }));
  // The message gives whole seconds, so 0.2 s reads as 0. The error comes from withTimeout, as the
  // transport's own limit is far off.
  EXPECT_EQ(sending.result->transportError(), TransportError(true, "Timed out after 0 s"));
  EXPECT_TRUE(pumpUntil([&] { return silent.disconnections() == 1; })) << "the request was left open";
}

TEST_F(Transport, LoadsOnlyHttpURLs) {
  URLSessionTransport transport(10);
  const std::pair<std::string, std::string> cases[] = {
      {"file:///etc/hostname", "Not an HTTP response"},
      {"data:text/plain,hello", "Not an HTTP response"},
      {"/relative/path", "unsupported URL"},
      {"http://exa mple.com/", "unsupported URL"},
      // Plain http reaches this computer only: anything else would carry tokens readable on the way.
      {"http://chat.example/api", "an unencrypted connection is allowed to this computer only"},
      {"http://127.0.0.1.example/", "an unencrypted connection is allowed to this computer only"},
      {"http://[::ffff:10.0.0.1]/", "an unencrypted connection is allowed to this computer only"},
  };
  for (const auto& [url, message] : cases) {
    HTTPRequest request;
    request.url = url;
    EXPECT_EQ(run(transport.send(request)).transportError(), TransportError(false, message)) << url;
  }
}

// Calls the check directly, so the allowed addresses need no server behind them.
TEST(RequestChecks, PlainSchemesOnlyForThisComputer) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"http://localhost:8443/api", true},  {"http://LOCALHOST/", true},  {"http://127.0.0.1:1/", true},
      {"http://127.8.9.10/", true},         {"http://[::1]:8443/", true}, {"https://chat.example/", true},
      {"http://localhost.example/", false}, {"http://10.0.0.1/", false},  {"http://0.0.0.0/", false},
  };
  for (const Case& c : cases) {
    bool allowed = true;
    try {
      (void)checkedRequestURL(c.url, QStringLiteral("https"), QStringLiteral("http"));
    } catch (const TransportError&) {
      // Only a TransportError counts as a refusal; an exception of another type leaves the test
      // body and fails the test.
      allowed = false;
    }
    EXPECT_EQ(allowed, c.allowed) << c.url;
  }
}

TEST_F(Transport, RefusesMethodsAndHeadersThatWouldSplitTheRequest) {
  LocalHttpServer server([](const LocalHttpServer::Request&) { return LocalHttpServer::reply("200 OK", {}, ""); });
  URLSessionTransport transport(10);
  struct Case {
    std::string method;
    HeaderList headers;
    std::string message;
  };
  // A line break in a method or header value would end its line and let the rest be read as
  // further request text. The value with a NUL is built with its length, 3, since the literal
  // alone would stop after "a".
  const Case cases[] = {
      {"GET", {{"X-Token", "a\r\nX-Injected: 1"}}, "invalid request header"},
      {"GET", {{"X-Token", std::string("a\0b", 3)}}, "invalid request header"},
      {"GET", {{"X Bad", "v"}}, "invalid request header"},
      {"GET", {{"", "v"}}, "invalid request header"},
      {"GET /x HTTP/1.1\r\n", {}, "invalid request method"},
      {"", {}, "invalid request method"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    HTTPRequest request;
    request.method = cases[i].method;
    request.url = server.url("/");
    request.headers = cases[i].headers;
    EXPECT_EQ(run(transport.send(request)).transportError(), TransportError(false, cases[i].message)) << "case " << i;
  }
  // The refusals come before sending: the server must not see even a part of these requests.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Transport, ASendInFlightWhenTheTransportGoesFails) {
  LocalHttpServer silent([](const LocalHttpServer::Request&) { return QByteArray(); });
  // Held by pointer so that the test can destroy the transport while a send is still waiting on
  // it.
  auto transport = std::make_unique<URLSessionTransport>(60);
  HTTPRequest request;
  request.url = silent.url("/");
  const Started sending = start(transport->send(request));
  ASSERT_TRUE(pumpUntil([&] { return silent.requests().size() == 1; }));
  // The waiting task must be ended with an error here; otherwise it would wait for an answer that
  // nobody is left to deliver.
  transport.reset();
  ASSERT_TRUE(pumpUntil([&] { return sending.finished->load(); }));
  EXPECT_EQ(sending.result->transportError(), TransportError(false, "the transport was closed"));
}

// A send counts from its start until its task has the answer. Closing fails the sends still
// running, the count goes back to none as their tasks take the failure, and a later send fails
// without reaching the server: no answer can come once close has returned.
TEST_F(Transport, CountsSendsUntilTheirTaskHasTheAnswerAndClosingEndsThoseStillRunning) {
  LocalHttpServer server([](const LocalHttpServer::Request& request) {
    if (request.target == "/held") return QByteArray();
    return LocalHttpServer::reply("200 OK", {}, "ok");
  });
  URLSessionTransport transport(60);
  EXPECT_EQ(transport.inFlight(), 0u);
  HTTPRequest answered;
  answered.url = server.url("/answered");
  const auto result = run(transport.send(answered));
  ASSERT_TRUE(result.response);
  // Polled, because the count may drop a moment after the result has been handed over.
  EXPECT_TRUE(pumpUntil([&] { return transport.inFlight() == 0; })) << "an answered send stays counted";

  HTTPRequest held;
  held.url = server.url("/held");
  std::vector<std::shared_ptr<Result>> results;
  // One counter for both sends, shared with their callbacks so that it outlives an early end of
  // the test.
  auto finished = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < 2; ++i) {
    auto each = std::make_shared<Result>();
    results.push_back(each);
    async::start<HTTPResponse>(pool, transport.send(held), [each, finished](async::detail::Outcome<HTTPResponse> outcome) {
      each->failure = outcome.failure;
      // Counted after the failure is stored, so a count of 2 means that both results can be read.
      ++*finished;
    });
  }
  // One answered request and two held ones. Closing before both have arrived would not test sends
  // that are waiting on the server.
  ASSERT_TRUE(pumpUntil([&] { return server.requests().size() == 3; }));
  EXPECT_EQ(transport.inFlight(), 2u);
  EXPECT_EQ(*finished, 0);

  transport.close();
  ASSERT_TRUE(pumpUntil([&] { return *finished == 2 && transport.inFlight() == 0; }));
  for (const auto& each : results) EXPECT_EQ(each->transportError(), TransportError(false, "the transport was closed"));
  // At least two, since the connection of the answered request may have closed as well.
  EXPECT_TRUE(pumpUntil([&] { return server.disconnections() >= 2; })) << "a held request was left open";

  EXPECT_EQ(run(transport.send(answered)).transportError(), TransportError(false, "the transport was closed"));
  EXPECT_TRUE(pumpUntil([&] { return transport.inFlight() == 0; }));
  // Still the three from before the close, so the last send failed without reaching the server.
  EXPECT_EQ(server.requests().size(), 3u);
}

}  // namespace
}  // namespace corvane::app::kit
