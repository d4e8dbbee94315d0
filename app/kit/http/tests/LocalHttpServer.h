#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::app::kit::testing {

// A tiny HTTP/1.1 server on 127.0.0.1 for transport tests, on the thread that makes it (the
// tests' main thread, whose event loop they pump). Each request is read whole (headers and a
// Content-Length body) and answered with the raw bytes `answer` gives; an empty answer leaves
// the connection open and silent.
class LocalHttpServer {
 public:
  struct Request {
    std::string method;
    std::string target;
    std::string head;  // request line and headers as received
    QByteArray body;
    bool hasHeader(std::string_view name) const;
  };
  using Answer = std::function<QByteArray(const Request&)>;

  explicit LocalHttpServer(Answer answer);
  ~LocalHttpServer();

  std::string url(std::string_view path) const;
  quint16 port() const { return server_.serverPort(); }
  std::vector<Request> requests() const;
  int disconnections() const;

  // A full answer with the given status line, headers (each "Name: value") and body.
  static QByteArray reply(std::string_view statusLine, const std::vector<std::string>& headers, std::string_view body);

 private:
  Answer answer_;
  QTcpServer server_;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  int disconnections_ = 0;
};

// A port on 127.0.0.1 that refuses every connection for as long as this lives: bound but not
// listening, so no other process can take it meanwhile (a port merely closed again can be handed
// to another test's server at once).
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  quint16 port() const { return port_; }

 private:
  int descriptor_ = -1;
  quint16 port_ = 0;
};

}  // namespace corvane::app::kit::testing
