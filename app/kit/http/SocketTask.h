#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/async/Task.h"
#include "app/kit/http/HTTPTransport.h"

// The web-socket connections of the chat socket, behind a seam: QtSocketTasks in the application,
// fakes in tests.
namespace corvane::app::kit {

// One incoming message: a text frame's UTF-8, or a binary frame's bytes.
struct SocketMessage {
  bool binary = false;
  std::string data;
};

// One web-socket connection. Every member may be called from any thread.
class SocketTask {
 public:
  virtual ~SocketTask() = default;
  // Opens the connection and gives once its handshake has completed; fails (TransportError) when
  // it did not, or when the task was cancelled first. Called once.
  virtual async::Task<void> open() = 0;
  // The next incoming message, in the order they came; fails (TransportError) once the connection
  // has ended, whatever ended it (the peer, the network, `cancel`, a message over the size limit).
  virtual async::Task<SocketMessage> receive() = 0;
  // Queues one text frame; frames queued before the handshake completes go out right after it,
  // in order. Dropped once the connection has ended; a failed send shows up in `receive`.
  virtual void send(std::string text) = 0;
  // Closes with the code; for this side the connection ends at once.
  virtual void cancel(std::uint16_t closeCode) = 0;
};

class SocketTaskFactory {
 public:
  virtual ~SocketTaskFactory() = default;
  // A connection for the request (a "wss" URL and its headers; no body) that refuses incoming
  // messages larger than `maxMessageSize` bytes by ending the connection.
  virtual std::shared_ptr<SocketTask> make(HTTPRequest request, std::size_t maxMessageSize) = 0;
};

// Builds the authorised web-socket request for the core's connect query (the chat transport).
class SocketRequestSource {
 public:
  virtual ~SocketRequestSource() = default;
  virtual async::Task<HTTPRequest> socketRequest(std::string query) = 0;
  // Whether the service answers now, whatever it answers: false when no answer came. The chat
  // socket asks while it waits to reconnect; a source that cannot tell says true.
  virtual async::Task<bool> reachable() { co_return true; }
};

}  // namespace corvane::app::kit
