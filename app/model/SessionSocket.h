#pragma once
// The web socket of an open chat session as the model drives it; the real one is the chat socket.
#include <memory>

#include "app/kit/service/ChatSocket.h"

namespace corvane::app::model {

class SessionSocket {
 public:
  virtual ~SessionSocket() = default;
  // Connects, unless connected or stopped, off the main thread.
  virtual void start() = 0;
  // Closes for good and tells the session.
  virtual void stop() = 0;
  // Closes the current connection and opens a new one after the usual delay: the core dropped
  // frames it could not hold, and the service sends them again on the new connection.
  virtual void reconnectNow() = 0;
  // The computer's network came back: a wait for a reconnect ends now.
  virtual void networkChanged() {}
};

class ChatSocketControl final : public SessionSocket {
 public:
  explicit ChatSocketControl(std::shared_ptr<kit::ChatSocket> socket) : socket_(std::move(socket)) {}
  void start() override { socket_->start(); }
  void stop() override { socket_->stop(); }
  void reconnectNow() override { socket_->reconnectNow(); }
  void networkChanged() override { socket_->networkChanged(); }

 private:
  std::shared_ptr<kit::ChatSocket> socket_;
};

}  // namespace corvane::app::model
