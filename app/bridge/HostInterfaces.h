#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/async/Task.h"
#include "app/bridge/SessionRecords.h"

// The five interfaces through which the core reaches the outside world, as the application
// implements them. Operations are declared in the order of their callback-table slots.
//
// The core calls them on whichever thread is running core code, possibly several at once: an
// implementation guards its own state. Only put, deleteKey, fetch and upload may fail, and only
// with NativeError; anything else they throw reaches the core as NativeError State with its
// description. A failure of the other operations stops the core operation that called them.
//
// The asynchronous operations run in a task of their own on the bridge's worker pool. That task
// is cancelled when the core stops waiting for the answer; they should end soon after (a
// CancelledError is a fine answer), and the object is kept alive until they have.
namespace corvane::app::bridge {

// The device's encrypted key-value store; values are opaque bytes.
class NativeStore {
 public:
  virtual ~NativeStore() = default;
  [[nodiscard]] virtual std::optional<Bytes> get(const std::string& key) = 0;
  virtual void put(const std::string& key, const Bytes& value) = 0;
  // "delete" in the interface.
  virtual void deleteKey(const std::string& key) = 0;
  // Every key that begins with the prefix.
  [[nodiscard]] virtual std::vector<std::string> list(const std::string& prefix) = 0;
};

// HTTPS to the chat service (`path` under its chat API base, `body` JSON text), waiting and the
// clock. An HTTP error status is an ordinary answer; no answer at all is NativeError Http 0.
class NativeTransport {
 public:
  virtual ~NativeTransport() = default;
  [[nodiscard]] virtual async::Task<HttpResponse> fetch(std::string method, std::string path,
                                                        std::optional<std::string> body) = 0;
  [[nodiscard]] virtual async::Task<void> sleepMs(std::uint64_t ms) = 0;
  // Unix milliseconds.
  [[nodiscard]] virtual std::int64_t nowMs() = 0;
};

// The sending side of the open web socket.
class NativeSocket {
 public:
  virtual ~NativeSocket() = default;
  virtual void send(const std::string& text) = 0;
};

// What the core tells the application. Never call back into the session from here: hand the
// event to an executor.
class NativeEvents {
 public:
  virtual ~NativeEvents() = default;
  virtual void event(const ChatEvent& event) = 0;
};

// Uploads of a file's ciphertext.
class NativeUploads {
 public:
  virtual ~NativeUploads() = default;
  [[nodiscard]] virtual async::Task<HttpResponse> upload(std::string path, Bytes body) = 0;
};

}  // namespace corvane::app::bridge
