#pragma once

#include <QtNetwork/QSslServer>

#include <cstdint>
#include <string_view>

// The TLS listener of corvane-devservice. Qt's HTTP server reads a request's whole body into
// memory before anyone can look at it, on any route, signed in or not; this listener reads each
// request's head first, as it arrives, and refuses what is too large before Qt buffers it:
//   a head over kMaxRequestHead bytes         431
//   a body of unknown length (chunked)        411
//   a stated body over the route's limit      413
// and then closes the connection. Web-socket upgrades pass untouched (their frame limit is the
// socket's own).
namespace corvane::devservice::server {

// Far above any real head (a few hundred bytes, a bearer token of about one KiB).
inline constexpr std::int64_t kMaxRequestHead = 64 * 1024;
// The chat API carries files of rooms: a generous multiple of the files people send.
inline constexpr std::int64_t kMaxChatBody = 64 * 1024 * 1024;
// Sign-in forms, revocations and the test controls are a few hundred bytes.
inline constexpr std::int64_t kMaxOtherBody = 16 * 1024;

// The body limit of a request target ("/api/chat/v1/rooms?x=1").
std::int64_t body_limit_for(std::string_view target);

class BoundedHttpServer final : public QSslServer {
 public:
  using QSslServer::QSslServer;
  // Qt's server takes each connection from here; the head guard is attached first, so that it
  // sees every piece of the stream before Qt's own reader does.
  QTcpSocket* nextPendingConnection() override;
};

}  // namespace corvane::devservice::server
