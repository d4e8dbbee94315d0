/*
 * Serves canned HTTP answers to transport tests from Qt's event loop and holds a refusing port for
 * failure tests. Bytes gather in a buffer per connection until a whole request is there; it is
 * then recorded and passed to the answer function, whose bytes go back on the same socket. The
 * mutex guards the recorded requests and the disconnection count.
 */
#include "app/kit/http/tests/LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTcpSocket>
#include <memory>
#include <stdexcept>

#include "app/kit/http/HTTPResponse.h"

namespace corvane::app::kit::testing {

bool LocalHttpServer::Request::hasHeader(std::string_view name) const {
  // Searching from the line break to the colon matches whole names only: "type" is not found in
  // "Content-Type", and the request line never matches.
  return lowercased(head).find("\r\n" + lowercased(name) + ":") != std::string::npos;
}

LocalHttpServer::LocalHttpServer(Answer answer) : answer_(std::move(answer)) {
  // Port 0 lets the system pick a free port, which `port` then reports.
  server_.listen(QHostAddress::LocalHost, 0);
  QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      // A request may arrive in several pieces, so the buffer must outlive a single `readyRead`.
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
        {
          std::lock_guard lock(mutex_);
          ++disconnections_;
        }
        // The socket is still emitting its signal, so it must not be deleted right here.
        socket->deleteLater();
      });
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        // One read may hold several requests; the loop answers each complete one and leaves the
        // rest buffered.
        for (;;) {
          const auto end = buffer->indexOf("\r\n\r\n");
          if (end < 0) return;
          Request request;
          // Keeps the line break of the last header but not the blank line.
          request.head = buffer->left(end + 2).toStdString();
          const auto lower = lowercased(request.head);
          qsizetype length = 0;
          if (const auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
            // 17 is the length of the line break plus "content-length:"; `stoll` skips the space
            // after it.
            length = std::stoll(lower.substr(at + 17));
          }
          if (buffer->size() < end + 4 + length) return;
          request.body = buffer->mid(end + 4, length);
          buffer->remove(0, end + 4 + length);
          const auto firstSpace = request.head.find(' ');
          request.method = request.head.substr(0, firstSpace);
          // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so two characters are taken: "/a".
          request.target = request.head.substr(firstSpace + 1, request.head.find(' ', firstSpace + 1) - firstSpace - 1);
          {
            // The lock ends before `answer_` runs, so that function may call `requests` without a
            // deadlock.
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
          }
          const QByteArray written = answer_(request);
          if (!written.isEmpty()) socket->write(written);
        }
      });
    }
  });
}

LocalHttpServer::~LocalHttpServer() { server_.close(); }

std::string LocalHttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

std::vector<LocalHttpServer::Request> LocalHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int LocalHttpServer::disconnections() const {
  std::lock_guard lock(mutex_);
  return disconnections_;
}

QByteArray LocalHttpServer::reply(std::string_view statusLine, const std::vector<std::string>& headers,
                                  std::string_view body) {
  std::string text = "HTTP/1.1 " + std::string(statusLine) + "\r\n";
  for (const auto& header : headers) text += header + "\r\n";
  // The length is added here, so `headers` should not carry one.
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  text += body;
  return QByteArray::fromStdString(text);
}

ClosedPort::ClosedPort() : descriptor_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The address still has port 0, so `bind` picks a free port and `getsockname` reads back which.
  if (descriptor_ < 0 || ::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The destructor does not run when a constructor throws, so the descriptor is closed here.
    if (descriptor_ >= 0) ::close(descriptor_);
    throw std::runtime_error("no port to hold closed");
  }
  port_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() { ::close(descriptor_); }

}  // namespace corvane::app::kit::testing
