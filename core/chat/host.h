#pragma once

#include <string>

#include "account/response.h"
#include "async/task.h"
#include "chat/client_event.h"
#include "chat/error.h"
#include "crypto/bytes.h"

// The host interfaces the chat client is opened with, besides the account client's Transport and
// Store. The session adapts the application's own interfaces onto them.
namespace corvane::chat {

// Where the client reports its events. Called from whichever task the core runs on at the time;
// the host only passes the event on and never calls back into the client from inside event().
class Events {
 public:
  Events() = default;
  Events(const Events&) = delete;
  Events& operator=(const Events&) = delete;
  virtual ~Events() = default;

  virtual void event(ClientEvent event) = 0;
};

// The sending side of the open web socket: hands one text frame to it.
//
// WARNING: the client may call send() while it holds its lock over the socket slot. send() must
// only queue or write the frame; it must never call back into the client (receive, on_close, a
// request), or it deadlocks.
class Socket {
 public:
  Socket() = default;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  virtual ~Socket() = default;

  virtual void send(std::string text) = 0;
};

// File uploads: POST of a file's ciphertext as "application/octet-stream" under the chat API base.
// Completes with a Response for every answer received, whatever its status, and with
// Error::Account only when the host got no answer.
class Uploads {
 public:
  Uploads() = default;
  Uploads(const Uploads&) = delete;
  Uploads& operator=(const Uploads&) = delete;
  virtual ~Uploads() = default;

  [[nodiscard]] virtual async::Task<Result<account::Response>> upload(std::string path, crypto::Bytes body) = 0;
};

}  // namespace corvane::chat
