// The proxy of the fault tests on its own, over a loopback echo service: it relays both ways in
// order, delays, holds the replies until let go, cuts, and refuses.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/async/tests/TestSupport.h"
#include "faults/testing/FaultProxy.h"

namespace corvane::faults {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The tests drive a FaultProxy over real loopback sockets: a Client writes to the proxy's port,
// and an EchoService behind it sends the same bytes back from its own thread. Comparing text,
// timing and connection state at the client shows what the proxy did on the way. The proxy's work
// runs alongside the test, so its counters are polled with waitUntil where they may lag. A live
// service is declared before the proxy and client, so it is destroyed last, when they are gone and
// its thread can finish.
int loopbackSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Echoes what each connection sends, one connection at a time, until destroyed.
class EchoService {
 public:
  EchoService() {
    listener_ = loopbackSocket();
    // Port 0 lets the kernel pick a free port; getsockname then writes the chosen one back into
    // address.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 8), 0);
    EXPECT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
    // Started last, because serve() uses listener_ as soon as it runs.
    thread_ = std::thread([this] { serve(); });
  }
  ~EchoService() {
    // Set before the join, so serve() leaves its loop at the next check, at most one 50 ms poll
    // later when idle. While a connection is being served, the join waits until that connection
    // ends.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  void serve() {
    while (!stopping_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      char buffer[4096];
      ssize_t got = 0;
      while ((got = ::read(connection, buffer, sizeof buffer)) > 0) {
        // A short send counts as failure and ends the connection; MSG_NOSIGNAL turns a vanished
        // peer into an error instead of a SIGPIPE that would kill the test process.
        if (::send(connection, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) break;
      }
      ::close(connection);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A client connection to the proxy.
class Client {
 public:
  explicit Client(int port) : fd_(loopbackSocket()) {
    const sockaddr_in address = loopback(port);
    // A failed connect is only recorded, so tests of refusal can still build a Client and ask
    // ended().
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }
  void send(const std::string& text) { ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size())); }
  // `size` bytes, or what came before the connection ended or the hang guard passed.
  std::string receive(std::size_t size) {
    std::string got;
    const auto until = Clock::now() + app::async::testing::kHangGuard;
    while (got.size() < size && Clock::now() < until) {
      pollfd waiting{fd_, POLLIN, 0};
      if (::poll(&waiting, 1, 100) <= 0) continue;
      char buffer[4096];
      // Capped at what is still missing, so bytes beyond the requested size stay in the socket for
      // the next call.
      const ssize_t read = ::recv(fd_, buffer, std::min(sizeof buffer, size - got.size()), 0);
      if (read <= 0) break;
      got.append(buffer, static_cast<std::size_t>(read));
    }
    return got;
  }
  // Nothing to read right now.
  bool quiet() {
    char byte = 0;
    // A closed connection reads as 0 and so is not quiet; only an open one with no data is.
    return ::recv(fd_, &byte, 1, MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  // The connection ended (reset or closed) within the hang guard.
  bool ended() {
    pollfd waiting{fd_, POLLIN, 0};
    constexpr auto guard = std::chrono::milliseconds(app::async::testing::kHangGuard).count();
    if (::poll(&waiting, 1, static_cast<int>(guard)) <= 0) return false;
    char byte = 0;
    // Pending data makes this false and loses one byte, so call it when no reply is expected.
    return ::recv(fd_, &byte, 1, 0) <= 0;
  }

 private:
  int fd_;
  bool connected_ = false;
};

using app::async::testing::waitUntil;

TEST(FaultProxy, RelaysBothWaysInOrderAndDelaysEachWay) {
  EchoService echo;
  FaultProxy proxy(echo.port());
  EXPECT_EQ(proxy.base(), "https://127.0.0.1:" + std::to_string(proxy.port()));
  Client client(proxy.port());
  ASSERT_TRUE(client.connected());
  client.send("one ");
  client.send("two");
  EXPECT_EQ(client.receive(7), "one two");
  EXPECT_TRUE(waitUntil([&] { return proxy.open() == 1; }));

  proxy.setDelay(150ms);
  const auto sent = Clock::now();
  client.send("late");
  EXPECT_EQ(client.receive(4), "late");
  // The echo crosses the proxy twice, so 150 ms there plus 150 ms back gives at least 300 ms.
  EXPECT_GE(Clock::now() - sent, 300ms) << "150 ms each way";
}

TEST(FaultProxy, HeldRepliesWaitUntilLetGoAndACutDropsThem) {
  EchoService echo;
  FaultProxy proxy(echo.port());
  Client client(proxy.port());
  ASSERT_TRUE(client.connected());
  proxy.holdReplies(true);
  client.send("held");
  // Without this wait, quiet() could pass merely because the echo had not reached the proxy yet.
  ASSERT_TRUE(waitUntil([&] { return proxy.heldBytes() == 4; }));
  EXPECT_TRUE(client.quiet());
  proxy.holdReplies(false);
  EXPECT_EQ(client.receive(4), "held");

  proxy.holdReplies(true);
  client.send("lost");
  ASSERT_TRUE(waitUntil([&] { return proxy.heldBytes() == 4; }));
  proxy.cut();
  EXPECT_TRUE(client.ended());
  EXPECT_EQ(proxy.open(), 0u);
  proxy.holdReplies(false);

  // The next connection is relayed as usual.
  Client again(proxy.port());
  ASSERT_TRUE(again.connected());
  again.send("next");
  EXPECT_EQ(again.receive(4), "next");
}

TEST(FaultProxy, RefusingResetsNewConnectionsUntilLifted) {
  EchoService echo;
  FaultProxy proxy(echo.port());
  proxy.refuse(true);
  Client refused(proxy.port());
  EXPECT_TRUE(refused.ended());
  // A refused connection still counts as accepted, but never as open.
  EXPECT_TRUE(waitUntil([&] { return proxy.accepted() == 1; }));
  EXPECT_EQ(proxy.open(), 0u);
  proxy.refuse(false);
  Client taken(proxy.port());
  taken.send("in");
  EXPECT_EQ(taken.receive(2), "in");
}

TEST(FaultProxy, AServiceThatIsDownResetsTheConnection) {
  int port = 0;
  {
    // Destroying the service at once leaves a port number on which it no longer listens.
    EchoService gone;
    port = gone.port();
  }
  FaultProxy proxy(port);
  Client client(proxy.port());
  EXPECT_TRUE(client.ended());
}

}  // namespace
}  // namespace corvane::faults
