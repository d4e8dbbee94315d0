/*
 * Opens a service connection and shares it between the link, which takes the service's frames, and
 * a ServiceSocket, through which the client sends. Frames and the news of a drop reach the client
 * from pump(), so the test decides when they arrive.
 */
#include "devservice/testing/chat_socket.h"

#include <utility>

namespace corvane::devservice::testing {

std::expected<void, ConnectRefusal> ChatLink::connect(std::string_view query) {
  auto opened = ServiceConnection::open(service_, query);
  if (!opened) return std::unexpected(std::move(opened.error()));
  connection_ = std::make_shared<ServiceConnection>(std::move(*opened));
  client_->attach_socket(std::make_shared<ServiceSocket>(connection_));
  return {};
}

std::expected<std::shared_ptr<chat::Socket>, ConnectRefusal> ChatLink::open(std::string_view query) {
  auto opened = ServiceConnection::open(service_, query);
  if (!opened) return std::unexpected(std::move(opened.error()));
  connection_ = std::make_shared<ServiceConnection>(std::move(*opened));
  return std::make_shared<ServiceSocket>(connection_);
}

std::size_t ChatLink::pump() {
  if (!connection_) return 0;
  std::size_t queued = 0;
  for (const std::string& frame : connection_->take()) {
    if (client_->receive(frame)) ++queued;
  }
  // Checked after the loop, so the client gets its frames before the close. The link is reset
  // before on_close() so that a connection opened from inside that call is not thrown away.
  if (!connection_->is_open()) {
    connection_.reset();
    client_->on_close();
  }
  return queued;
}

void ChatLink::close() {
  if (!connection_) return;
  connection_->close();
  connection_.reset();
  client_->on_close();
}

}  // namespace corvane::devservice::testing
