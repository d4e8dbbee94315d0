/*
 * Runs the chat socket, and the socket tasks beneath it, against live loopback servers and checks
 * what each end sees: frames, close codes, reconnects and refused handshakes. Some tests go
 * through ChatSocket, which reports to a fake session; others take a task straight from the
 * factory and run its open() and receive() themselves. Tasks run on the worker pool while the
 * server's handlers run on the test thread, so the tests wait with pumpUntil, without which the
 * server would make no progress. Reconnect waits hang on a manual clock, so a test that wants a
 * reconnect must advance it.
 */
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "app/async/Cancellation.h"
#include "app/async/ManualTimerSource.h"
#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/async/tests/TestSupport.h"
#include "app/kit/http/QtSocketTasks.h"
#include "app/kit/http/TransportError.h"
#include "app/kit/http/tests/LocalHttpServer.h"
#include "app/kit/service/ChatSocket.h"
#include "app/kit/service/tests/FakeSocket.h"

// The chat socket over real QWebSocket connections to a local web-socket server on this thread.
namespace corvane::app::kit {
namespace {

using async::testing::pumpUntil;

// A plain-text web-socket server on 127.0.0.1 that keeps every connection and what it received.
class LocalSocketServer {
 public:
  LocalSocketServer() : server_("test", QWebSocketServer::NonSecureMode) {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server_, &QWebSocketServer::newConnection, [this] {
      // One signal may stand for several queued connections, so the queue is drained until it
      // gives null.
      while (QWebSocket* peer = server_.nextPendingConnection()) {
        // The handlers keep this index, not a reference to an element: a later connection grows
        // the vectors and may move what they hold. The four vectors grow together, so one index
        // fits them all.
        const std::size_t index = peers.size();
        peers.push_back(peer);
        received.emplace_back();
        // -1 stands for "not disconnected yet"; the tests poll for any other value.
        closeCodes.push_back(-1);
        paths.push_back(peer->requestUrl().path(QUrl::FullyEncoded).toStdString() + "?" +
                        peer->requestUrl().query(QUrl::FullyEncoded).toStdString());
        QObject::connect(peer, &QWebSocket::textMessageReceived,
                         [this, index](const QString& text) { received[index].push_back(text.toStdString()); });
        QObject::connect(peer, &QWebSocket::disconnected,
                         [this, index, peer] { closeCodes[index] = int(peer->closeCode()); });
      }
    });
  }
  // The peers go while the vectors still exist, since a peer that disconnects on deletion writes
  // its close code there.
  ~LocalSocketServer() {
    for (auto* peer : peers) delete peer;
  }
  // With an empty query the URL ends in "?", which is the form PlainRequests needs as its base.
  std::string url(const std::string& query) const {
    return "ws://127.0.0.1:" + std::to_string(server_.serverPort()) + "/api/chat/v1/connect?" + query;
  }

  std::vector<QWebSocket*> peers;
  std::vector<std::vector<std::string>> received;
  std::vector<int> closeCodes;
  std::vector<std::string> paths;

 private:
  // Declared last, so it is destroyed first, before the vectors its handlers write to.
  QWebSocketServer server_;
};

// Builds the upgrade request by plain concatenation: a base ending in "connect?" and the query
// "x=1" give "connect?x=1". A base without the final "?" would run the query into the path.
class PlainRequests final : public SocketRequestSource {
 public:
  explicit PlainRequests(std::string base, std::optional<double> timeout = std::nullopt)
      : base_(std::move(base)), timeout_(timeout) {}
  async::Task<HTTPRequest> socketRequest(std::string query) override {
    HTTPRequest request;
    request.url = base_ + query;
    request.headers = {{"Authorization", "Bearer t"}};
    request.timeout = timeout_;
    co_return request;
  }

 private:
  std::string base_;
  std::optional<double> timeout_;
};

// A listener that takes the connection and the upgrade request and never answers it.
std::string silentSocketURL(const testing::LocalHttpServer& silent) {
  return "ws://127.0.0.1:" + std::to_string(silent.port()) + "/api/chat/v1/connect?";
}

class QtSocketTasksTest : public ::testing::Test {
 protected:
  // Returns by value, so a result such as the list of received texts is a copy that later frames
  // don't change.
  template <class Read>
  auto read(Read reader) {
    return session->read(reader);
  }

  LocalSocketServer server;
  // Before the pool: the pool's last jobs (a cancelled reconnect wait) still reach the timers.
  async::ManualTimerSource timers;
  async::ThreadPool workers{2};
  std::shared_ptr<testing::FakeSocketSession> session = std::make_shared<testing::FakeSocketSession>();
  std::shared_ptr<QtSocketTasks> tasks = std::make_shared<QtSocketTasks>();
};

TEST_F(QtSocketTasksTest, FramesFlowBothWaysInOrderAndStopClosesWithGoingAway) {
  session->flushOnOpen = {"queued-1", "queued-2"};
  auto socket = ChatSocket::make(session, std::make_shared<PlainRequests>(server.url("")), tasks, workers, timers);
  socket->start();
  ASSERT_TRUE(pumpUntil([&] { return read([](auto& s) { return s.isConnected; }); }));
  ASSERT_EQ(server.peers.size(), 1u);
  EXPECT_EQ(server.paths[0], "/api/chat/v1/connect?device=d1&ts=1&sig=abc");
  // What the core sent while it heard of the open socket arrives, in order.
  ASSERT_TRUE(pumpUntil([&] { return server.received[0].size() == 2; }));
  EXPECT_EQ(server.received[0], (std::vector<std::string>{"queued-1", "queued-2"}));
  socket->send("later");
  ASSERT_TRUE(pumpUntil([&] { return server.received[0].size() == 3; }));

  QWebSocket* peer = server.peers[0];
  peer->sendTextMessage("one");
  // A binary frame holding valid UTF-8 is delivered like a text frame.
  peer->sendBinaryMessage(QByteArray("tw\xC3\xB6"));
  // These two bytes are never valid UTF-8, so this frame is dropped without ending the connection:
  // four frames go out and three are expected below.
  peer->sendBinaryMessage(QByteArray("\xFF\xFE"));
  peer->sendTextMessage("work three");
  ASSERT_TRUE(pumpUntil([&] { return read([](auto& s) { return s.received.size() == 3 && s.processCalls == 1; }); }));
  EXPECT_EQ(read([](auto& s) { return s.received; }), (std::vector<std::string>{"one", "tw\xC3\xB6", "work three"}));

  socket->stop();
  ASSERT_TRUE(pumpUntil([&] { return server.closeCodes[0] != -1; }));
  EXPECT_EQ(server.closeCodes[0], 1001);
  ASSERT_TRUE(pumpUntil([&] { return read([](auto& s) { return s.closeCalls == 2; }); }));
  // A deliberate stop must not leave a reconnect wait behind.
  EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(QtSocketTasksTest, AMessageOverTheLimitClosesTheConnectionAndAReconnectFollows) {
  auto socket = ChatSocket::make(session, std::make_shared<PlainRequests>(server.url("")), tasks, workers, timers);
  socket->start();
  ASSERT_TRUE(pumpUntil([&] { return read([](auto& s) { return s.isConnected; }); }));
  // Each 'a' is one byte in UTF-8, so the message is exactly one byte over the limit.
  server.peers[0]->sendTextMessage(QString(qsizetype(ChatSocket::maxMessageSize + 1), QChar('a')));
  ASSERT_TRUE(pumpUntil([&] { return read([](auto& s) { return s.closeCalls == 1; }); }));
  EXPECT_TRUE(read([](auto& s) { return s.received.empty(); }));
  // The reconnect wait has to be registered before the clock moves; advancing first would leave
  // the new wait with its full delay still to run.
  ASSERT_TRUE(timers.waitForPending(1));
  timers.advance(std::chrono::seconds(2));
  // The second peer shows that this is a new connection and not the first one still reported as
  // open.
  ASSERT_TRUE(pumpUntil([&] { return read([](auto& s) { return s.isConnected; }) && server.peers.size() == 2; }));
  socket->stop();
}

TEST_F(QtSocketTasksTest, ARefusedHandshakeIsAFailedConnect) {
  // Held closed for the whole test: a port freed again could be taken by another process's server.
  const testing::ClosedPort closed;
  const std::string url = "ws://127.0.0.1:" + std::to_string(closed.port()) + "/api/chat/v1/connect?";
  auto socket = ChatSocket::make(session, std::make_shared<PlainRequests>(url), tasks, workers, timers);
  socket->start();
  ASSERT_TRUE(pumpUntil([&] { return read([](auto& s) { return s.closeCalls == 1; }); }));
  EXPECT_EQ(read([](auto& s) { return s.openCalls; }), 0);
  EXPECT_EQ(socket->attempt(), 1);
  ASSERT_TRUE(timers.waitForPending(1));
  // Stops while the reconnect wait is still pending, so the wait is cancelled and not run out.
  socket->stop();
}

TEST_F(QtSocketTasksTest, TextSentBeforeTheHandshakeGoesOutRightAfterIt) {
  HTTPRequest request;
  request.url = server.url("x=1");
  auto task = tasks->make(request, 1024);
  task->send("early-1");
  task->send("early-2");
  std::atomic<bool> opened{false};
  // The result arrives through a callback that may run on a worker, hence the atomic flag.
  async::start<void>(workers, task->open(), [&](async::detail::Outcome<void> outcome) { opened = !outcome.failure; });
  // The open and the two frames are reported on different threads in no fixed order, so all are
  // awaited together. The check for empty comes first because element 0 exists only once the
  // server has taken the connection.
  ASSERT_TRUE(pumpUntil([&] { return opened.load() && !server.received.empty() && server.received[0].size() == 2; }));
  EXPECT_EQ(server.received[0], (std::vector<std::string>{"early-1", "early-2"}));
  task->cancel(1001);
  ASSERT_TRUE(pumpUntil([&] { return server.closeCodes[0] != -1; }));
  EXPECT_EQ(server.closeCodes[0], 1001);
  // Ended for this side: a receive fails, a send is dropped.
  EXPECT_THROW(async::blockOn(workers, task->receive()), TransportError);
}

}  // namespace
}  // namespace corvane::app::kit

namespace corvane::app::kit {
namespace {

// The 0.3 timeout runs on real time: the first close is awaited before the manual clock is
// touched. Only the reconnect wait needs advance(). The second attempt times out in the same way,
// which makes the second close.
TEST_F(QtSocketTasksTest, AnUnansweredHandshakeTimesOutIntoOneCloseAndAReconnect) {
  testing::LocalHttpServer silent([](const testing::LocalHttpServer::Request&) { return QByteArray(); });
  auto socket =
      ChatSocket::make(session, std::make_shared<PlainRequests>(silentSocketURL(silent), 0.3), tasks, workers, timers);
  socket->start();
  ASSERT_TRUE(pumpUntil([&] { return read([](auto& s) { return s.closeCalls == 1; }); }));
  // A handshake that fails reports a close with no open before it.
  EXPECT_EQ(read([](auto& s) { return s.openCalls; }), 0);
  EXPECT_TRUE(pumpUntil([&] { return silent.disconnections() == 1; })) << "the silent connection was left open";
  ASSERT_TRUE(timers.waitForPending(1));
  timers.advance(std::chrono::seconds(2));
  ASSERT_TRUE(pumpUntil([&] { return silent.requests().size() == 2; })) << "no reconnect";
  ASSERT_TRUE(pumpUntil([&] { return read([](auto& s) { return s.closeCalls == 2; }); }));
  socket->stop();
}

TEST_F(QtSocketTasksTest, CancellingTheOpenerAbortsTheHandshake) {
  testing::LocalHttpServer silent([](const testing::LocalHttpServer::Request&) { return QByteArray(); });
  HTTPRequest request;
  request.url = silentSocketURL(silent);
  auto task = tasks->make(request, 1024);
  async::CancellationSource cancelling;
  std::atomic<int> outcome{0};  // 1 cancelled, 2 something else
  async::start<void>(
      workers, task->open(),
      [&](async::detail::Outcome<void> result) {
        try {
          // The failure is an exception pointer, so it is rethrown to tell a cancellation from any
          // other error by type.
          if (result.failure) std::rethrow_exception(result.failure);
          outcome = 2;
        } catch (const async::CancelledError&) {
          outcome = 1;
        } catch (...) {
          outcome = 2;
        }
      },
      cancelling.token());
  // Waits until the server has the upgrade request, so that the cancel lands in the middle of the
  // handshake and not before it began.
  ASSERT_TRUE(pumpUntil([&] { return silent.requests().size() == 1; }));
  cancelling.cancel();
  ASSERT_TRUE(pumpUntil([&] { return outcome.load() != 0; }));
  EXPECT_EQ(outcome.load(), 1);
  EXPECT_TRUE(pumpUntil([&] { return silent.disconnections() == 1; })) << "the handshake was left running";
}

// Nothing calls receive() while the server sends, so messages pile up on the client's side until
// it gives up the connection with 1009, the code for data too big to process.
TEST_F(QtSocketTasksTest, AReaderThatFallsBehindLosesTheConnectionNotItsMemory) {
  constexpr std::size_t messageLimit = 1024 * 1024;
  HTTPRequest request;
  request.url = server.url("x=1");
  auto task = tasks->make(request, messageLimit);
  std::atomic<bool> opened{false};
  async::start<void>(workers, task->open(), [&](async::detail::Outcome<void> outcome) { opened = !outcome.failure; });
  ASSERT_TRUE(pumpUntil([&] { return opened.load() && server.peers.size() == 1; }));
  // One byte per character makes each message exactly 1048576 bytes, the limit itself, which is
  // still accepted.
  const QString large(qsizetype(messageLimit), QChar('m'));
  // The cap of 100 ends the loop even if the client never closes. Each pass waits for the message
  // to leave the server's write buffer, or for the close, so the data piles up at the reader and
  // not here.
  for (int i = 0; i < 100 && server.closeCodes[0] == -1; ++i) {
    server.peers[0]->sendTextMessage(large);
    (void)pumpUntil([&] { return server.peers[0]->bytesToWrite() == 0 || server.closeCodes[0] != -1; });
  }
  ASSERT_TRUE(pumpUntil([&] { return server.closeCodes[0] != -1; }));
  EXPECT_EQ(server.closeCodes[0], 1009);
  // What fitted is still read, in order; then the end.
  int read = 0;
  // Messages kept before the close come out first; the error that follows them is the only way out
  // of the loop.
  for (;;) {
    try {
      const SocketMessage message = async::blockOn(workers, task->receive());
      EXPECT_EQ(message.data.size(), messageLimit);
      ++read;
    } catch (const TransportError&) {
      break;
    }
  }
  // Four messages of 1 MiB are kept, 4 MiB in all, before the connection is given up. A change to
  // the buffer's bound changes this number.
  EXPECT_EQ(read, 4);
}

TEST_F(QtSocketTasksTest, TheHandshakeGetsTheChecksOfAnyRequest) {
  struct Case {
    std::string url;
    HeaderList headers;
    std::string error;
  };
  // The first three cases aim at the running server with a line break in a value, a NUL in a value
  // and a space in a name. The explicit length 9 keeps the NUL: "Bearer t" is 8 bytes, and a plain
  // literal would stop there. The last two fail on the URL, one for an unencrypted remote host and
  // one for its scheme.
  const Case cases[] = {
      {server.url("x=1"), {{"Authorization", "Bearer t\r\nX-Injected: 1"}}, "invalid request header"},
      {server.url("x=1"), {{"Authorization", std::string("Bearer t\0", 9)}}, "invalid request header"},
      {server.url("x=1"), {{"Bad Name", "v"}}, "invalid request header"},
      {"ws://chat.example/api/chat/v1/connect", {}, "an unencrypted connection is allowed to this computer only"},
      {"https://127.0.0.1/api/chat/v1/connect", {}, "Not an HTTP response"},
  };
  for (const Case& c : cases) {
    HTTPRequest request;
    request.url = c.url;
    request.headers = c.headers;
    // make() stands outside the try block: a bad request still yields a task, and the refusal
    // comes from open().
    auto task = tasks->make(request, 1024);
    try {
      async::blockOn(workers, task->open());
      ADD_FAILURE() << c.url << " opened";
    } catch (const TransportError& error) {
      EXPECT_EQ(error, TransportError(false, c.error)) << c.url;
    }
  }
  // The refused headers were meant for this server, so an empty list shows that the check comes
  // before any web-socket connection is made.
  EXPECT_TRUE(server.peers.empty()) << "nothing reached the server";
}

}  // namespace
}  // namespace corvane::app::kit
