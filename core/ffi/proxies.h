#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ffi/corvane_chat_ffi.h"
#include "session/native_host.h"

// The session's host interfaces over the host's callback tables: each proxy holds one host handle,
// calls its table's entries with it, and hands it back through the table's free entry when the
// core lets go of its last reference.
//
// A host that answers an operation without a declared failure with a failure, or with a value that
// does not decode, stops the operation in progress: the proxy throws, and the boundary reports the
// text ("Callback interface method returned unexpected error", "Callback interface failure: …").
// Operations with a declared failure turn every such answer into NativeError State instead.
namespace corvane::ffi {

class NativeStoreProxy final : public session::NativeStore {
 public:
  explicit NativeStoreProxy(std::uint64_t handle) noexcept : handle_(handle) {}
  ~NativeStoreProxy() override;

  std::optional<crypto::SecretBytes> get(std::string key) override;
  session::NativeResult<void> put(std::string key, crypto::SecretBytes value) override;
  session::NativeResult<void> remove(std::string key) override;
  std::vector<std::string> list(std::string prefix) override;

 private:
  std::uint64_t handle_;
};

class NativeTransportProxy final : public session::NativeTransport {
 public:
  explicit NativeTransportProxy(std::uint64_t handle) noexcept : handle_(handle) {}
  ~NativeTransportProxy() override;

  async::Task<session::NativeResult<ffi_types::HttpResponse>> fetch(std::string method, std::string path,
                                                                    std::optional<std::string> body) override;
  async::Task<void> sleep_ms(std::uint64_t ms) override;
  std::int64_t now_ms() override;

 private:
  std::uint64_t handle_;
};

class NativeSocketProxy final : public session::NativeSocket {
 public:
  explicit NativeSocketProxy(std::uint64_t handle) noexcept : handle_(handle) {}
  ~NativeSocketProxy() override;

  void send(std::string text) override;

 private:
  std::uint64_t handle_;
};

class NativeEventsProxy final : public session::NativeEvents {
 public:
  explicit NativeEventsProxy(std::uint64_t handle) noexcept : handle_(handle) {}
  ~NativeEventsProxy() override;

  void event(ffi_types::ChatEvent event) override;

 private:
  std::uint64_t handle_;
};

class NativeUploadsProxy final : public session::NativeUploads {
 public:
  explicit NativeUploadsProxy(std::uint64_t handle) noexcept : handle_(handle) {}
  ~NativeUploadsProxy() override;

  async::Task<session::NativeResult<ffi_types::HttpResponse>> upload(std::string path, crypto::Bytes body) override;

 private:
  std::uint64_t handle_;
};

}  // namespace corvane::ffi
