#pragma once

#include <QtNetwork/QSslServer>

#include "devservice/server/request_head.h"

// The TLS listener of corvane-devservice. Qt's HTTP server reads a request's whole body into
// memory before anyone can look at it, on any route, signed in or not; this listener reads each
// request's head first, as it arrives, and refuses what is too large before Qt buffers it:
//   a head over kMaxRequestHead bytes         431
//   what judge_request_head refuses            400, 411, 413
// and then closes the connection. A web-socket upgrade (a GET without a body, judge_request_head)
// passes untouched, its frame limit the socket's own; a connection whose upgrade Qt did not make
// is closed at its next bytes.
namespace corvane::devservice::server {

class BoundedHttpServer final : public QSslServer {
 public:
  using QSslServer::QSslServer;
  // Qt's server takes each connection from here; the head guard is attached first, so that it
  // sees every piece of the stream before Qt's own reader does.
  QTcpSocket* nextPendingConnection() override;
};

}  // namespace corvane::devservice::server
