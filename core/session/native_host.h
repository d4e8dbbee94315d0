#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "async/task.h"
#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "ffi_types/session_records.h"
#include "ffi_types/values.h"

// The five interfaces the application implements and hands to the session, operations in their
// slot order. The core calls them from whichever thread drives it at the time, several at once:
// implementations guard their own state. The asynchronous ones are lazy tasks that start when
// first run; whoever runs one keeps the object alive until it has finished.
namespace corvane::session {

template <class T>
using NativeResult = std::expected<T, ffi_types::NativeError>;

// HTTPS to the chat service, sleeping and the clock.
class NativeTransport {
 public:
  NativeTransport() = default;
  NativeTransport(const NativeTransport&) = delete;
  NativeTransport& operator=(const NativeTransport&) = delete;
  virtual ~NativeTransport() = default;

  // path: under the chat API base, with its query; body: JSON text. Any status is an answer; a
  // NativeError only when the host got none. Completes exactly once.
  [[nodiscard]] virtual async::Task<NativeResult<ffi_types::HttpResponse>> fetch(std::string method, std::string path,
                                                                                 std::optional<std::string> body) = 0;
  // Completes after about `ms` milliseconds; never fails.
  [[nodiscard]] virtual async::Task<void> sleep_ms(std::uint64_t ms) = 0;
  // Now, in Unix milliseconds.
  [[nodiscard]] virtual std::int64_t now_ms() = 0;
};

// The device's key-value store. Values are opaque and include private keys.
class NativeStore {
 public:
  NativeStore() = default;
  NativeStore(const NativeStore&) = delete;
  NativeStore& operator=(const NativeStore&) = delete;
  virtual ~NativeStore() = default;

  // The value under `key`, absent when it holds nothing. Never fails.
  [[nodiscard]] virtual std::optional<crypto::SecretBytes> get(std::string key) = 0;
  // Stores or replaces.
  [[nodiscard]] virtual NativeResult<void> put(std::string key, crypto::SecretBytes value) = 0;
  // The host's "delete": removes the key's value.
  [[nodiscard]] virtual NativeResult<void> remove(std::string key) = 0;
  // Every key that starts with `prefix`, in any order. Never fails.
  [[nodiscard]] virtual std::vector<std::string> list(std::string prefix) = 0;
};

// The open web socket's sending side: one text frame per call. Must not call back into the session.
class NativeSocket {
 public:
  NativeSocket() = default;
  NativeSocket(const NativeSocket&) = delete;
  NativeSocket& operator=(const NativeSocket&) = delete;
  virtual ~NativeSocket() = default;

  virtual void send(std::string text) = 0;
};

// Where the core reports its events. Must not call back into the session from inside event().
class NativeEvents {
 public:
  NativeEvents() = default;
  NativeEvents(const NativeEvents&) = delete;
  NativeEvents& operator=(const NativeEvents&) = delete;
  virtual ~NativeEvents() = default;

  virtual void event(ffi_types::ChatEvent event) = 0;
};

// Uploads a file's ciphertext with POST as "application/octet-stream" under the chat API base.
class NativeUploads {
 public:
  NativeUploads() = default;
  NativeUploads(const NativeUploads&) = delete;
  NativeUploads& operator=(const NativeUploads&) = delete;
  virtual ~NativeUploads() = default;

  // Any status is an answer; a NativeError only when the host got none. Completes exactly once.
  [[nodiscard]] virtual async::Task<NativeResult<ffi_types::HttpResponse>> upload(std::string path,
                                                                                  crypto::Bytes body) = 0;
};

}  // namespace corvane::session
