#pragma once

#include <QtCore/QObject>

#include <functional>
#include <memory>

#include "devservice/logic/chat_service.h"

class QWebSocket;

// One accepted chat socket: its text frames go to the service's connection in order, and the
// frames the service queues go out on it. When either side ends, the other is ended too.
namespace corvane::devservice::server {

class JournaledService;

class SocketLink final : public QObject {
  Q_OBJECT

 public:
  // Takes the socket; `gone` is called once when it has closed, before the link is deleted later.
  SocketLink(std::unique_ptr<QWebSocket> socket, JournaledService& chat, ConnectionId connection,
             std::function<void(SocketLink*)> gone);
  ~SocketLink() override;

  // Closes the socket with 1001, as a service going away does.
  void drop();

 private:
  void flush();
  void ended();

  std::unique_ptr<QWebSocket> socket_;
  JournaledService& chat_;
  ConnectionId connection_;
  std::function<void(SocketLink*)> gone_;
  bool ended_ = false;
};

}  // namespace corvane::devservice::server
