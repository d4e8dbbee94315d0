#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/store.h"
#include "account/transport.h"
#include "chat/host.h"
#include "session/native_host.h"

// The chat and account clients' host interfaces over the application's. Each adapter holds its
// host object in shared ownership and nothing else; it reads no status and no body, and adds no
// retry or time-out. A host NativeError becomes the account client's error of the same case
// (Crypto becomes State).
namespace corvane::session {

class TransportAdapter final : public account::Transport {
 public:
  explicit TransportAdapter(std::shared_ptr<NativeTransport> host) : host_(std::move(host)) {}

  [[nodiscard]] async::Task<account::Result<account::Response>> fetch(std::string method, std::string path,
                                                                      std::optional<std::string> body) override;
  [[nodiscard]] async::Task<void> sleep(std::uint64_t ms) override;
  [[nodiscard]] std::int64_t now() override { return host_->now_ms(); }

 private:
  std::shared_ptr<NativeTransport> host_;
};

class StoreAdapter final : public account::Store {
 public:
  explicit StoreAdapter(std::shared_ptr<NativeStore> host) : host_(std::move(host)) {}

  [[nodiscard]] std::optional<crypto::SecretBytes> get(std::string_view key) override;
  [[nodiscard]] account::Result<void> put(std::string_view key, crypto::SecretBytes value) override;
  [[nodiscard]] account::Result<void> remove(std::string_view key) override;
  // The host lists in any order; the clients rely on ascending byte order, so the keys are sorted
  // here (and keys not under the prefix dropped).
  [[nodiscard]] std::vector<std::string> list(std::string_view prefix) override;

 private:
  std::shared_ptr<NativeStore> host_;
};

class EventsAdapter final : public chat::Events {
 public:
  explicit EventsAdapter(std::shared_ptr<NativeEvents> host) : host_(std::move(host)) {}

  void event(chat::ClientEvent event) override;

 private:
  std::shared_ptr<NativeEvents> host_;
};

class UploadsAdapter final : public chat::Uploads {
 public:
  explicit UploadsAdapter(std::shared_ptr<NativeUploads> host) : host_(std::move(host)) {}

  // A host NativeError becomes Error::Account of the account client's error made from it.
  [[nodiscard]] async::Task<chat::Result<account::Response>> upload(std::string path, crypto::Bytes body) override;

 private:
  std::shared_ptr<NativeUploads> host_;
};

class SocketAdapter final : public chat::Socket {
 public:
  explicit SocketAdapter(std::shared_ptr<NativeSocket> host) : host_(std::move(host)) {}

  void send(std::string text) override { host_->send(std::move(text)); }

 private:
  std::shared_ptr<NativeSocket> host_;
};

}  // namespace corvane::session
