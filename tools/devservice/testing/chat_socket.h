#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "async/task.h"
#include "chat/chat_client.h"
#include "chat/host.h"
#include "devservice/testing/service_connection.h"

// The chat client's socket onto an in-process ChatService, for tests on a TestLoop.
namespace corvane::devservice::testing {

// The sending side: each frame goes to the service, which queues its answers for the client. It
// never calls back into the client (no wake is set), so the client may send while holding its
// socket lock.
class ServiceSocket final : public chat::Socket {
 public:
  explicit ServiceSocket(std::shared_ptr<ServiceConnection> connection) : connection_(std::move(connection)) {}
  void send(std::string text) override { connection_->send(text); }

 private:
  std::shared_ptr<ServiceConnection> connection_;
};

// One socket between a chat client and the service, as the application's socket loop drives it:
// connect() opens it with the client's signed query and hands the client its sending side; pump()
// hands the client every frame the service sent, and tells it when the service dropped the socket.
class ChatLink {
 public:
  ChatLink(std::shared_ptr<ChatService> service, std::shared_ptr<chat::ChatClient> client)
      : service_(std::move(service)), client_(std::move(client)) {}

  // Opens the socket with `query` (from ChatClient::connect_query); the service's refusal when it
  // does not take it.
  std::expected<void, ConnectRefusal> connect(std::string_view query);
  // Opens the socket as connect() does without handing it to the client: its sending side, for
  // the client's on_open.
  std::expected<std::shared_ptr<chat::Socket>, ConnectRefusal> open(std::string_view query);
  // Delivers the frames the service sent since the last pump; when the service dropped the socket,
  // tells the client once. The number of frames for which receive() asked for processing.
  std::size_t pump();
  // The client closes its side: the service forgets the socket and the client is told.
  void close();
  [[nodiscard]] bool is_open() const { return connection_ && connection_->is_open(); }
  [[nodiscard]] std::optional<ConnectionId> id() const {
    return connection_ ? std::optional<ConnectionId>(connection_->id()) : std::nullopt;
  }

 private:
  std::shared_ptr<ChatService> service_;
  std::shared_ptr<chat::ChatClient> client_;
  std::shared_ptr<ServiceConnection> connection_;
};

}  // namespace corvane::devservice::testing
