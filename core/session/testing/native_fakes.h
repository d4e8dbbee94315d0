#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/transport.h"
#include "session/native_host.h"

// Host objects for the session's tests, each safe to call from any thread: a transport over any
// account Transport (the in-process service or a fake) that can be made to fail, a map store that
// lists in descending order (hosts list in any order) and can fail its writes, and events, socket
// and uploads that record what they are given.
namespace corvane::session::testing {

struct HostRequest {
  std::string method;
  std::string path;
  friend bool operator==(const HostRequest&, const HostRequest&) = default;
};

class HostTransport final : public NativeTransport {
 public:
  explicit HostTransport(std::shared_ptr<account::Transport> inner) : inner_(std::move(inner)) {}

  // From now on every fetch whose path starts with `path_prefix` fails with `error`, sending nothing.
  void fail_fetches(std::string path_prefix, ffi_types::NativeError error);
  // Every request made so far (failed ones included), in order.
  [[nodiscard]] std::vector<HostRequest> requests() const;
  // How many requests went to exactly `path` (its query included), with any method.
  [[nodiscard]] std::size_t count(const std::string& path) const;

  [[nodiscard]] async::Task<NativeResult<ffi_types::HttpResponse>> fetch(std::string method, std::string path,
                                                                         std::optional<std::string> body) override;
  [[nodiscard]] async::Task<void> sleep_ms(std::uint64_t ms) override { return inner_->sleep(ms); }
  [[nodiscard]] std::int64_t now_ms() override { return inner_->now(); }

 private:
  // The failure for a request to `path`, recording it.
  std::optional<ffi_types::NativeError> record(std::string method, const std::string& path);

  std::shared_ptr<account::Transport> inner_;
  mutable std::mutex mutex_;
  std::vector<HostRequest> requests_;
  std::vector<std::pair<std::string, ffi_types::NativeError>> failures_;
};

class HostStore final : public NativeStore {
 public:
  // From now on every put and remove fails with `error` and changes nothing.
  void fail_writes(ffi_types::NativeError error);
  // The next put under exactly `key` fails with `error` and changes nothing; later ones work.
  void fail_next_put(std::string key, ffi_types::NativeError error);
  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] bool contains(const std::string& key) const;
  // How many puts and removes were asked for, failed ones included.
  [[nodiscard]] std::size_t writes() const;

  [[nodiscard]] std::optional<crypto::SecretBytes> get(std::string key) override;
  [[nodiscard]] NativeResult<void> put(std::string key, crypto::SecretBytes value) override;
  [[nodiscard]] NativeResult<void> remove(std::string key) override;
  // Descending byte order, so that callers who rely on an order must sort.
  [[nodiscard]] std::vector<std::string> list(std::string prefix) override;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, crypto::SecretBytes, std::less<>> values_;
  std::optional<ffi_types::NativeError> failure_;
  std::optional<std::pair<std::string, ffi_types::NativeError>> next_put_failure_;
  std::size_t writes_ = 0;
};

class HostEvents final : public NativeEvents {
 public:
  void event(ffi_types::ChatEvent event) override;
  [[nodiscard]] std::vector<ffi_types::ChatEvent> events() const;

 private:
  mutable std::mutex mutex_;
  std::vector<ffi_types::ChatEvent> events_;
};

class HostSocket final : public NativeSocket {
 public:
  void send(std::string text) override;
  [[nodiscard]] std::vector<std::string> sent() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> sent_;
};

// POSTs each upload through an account Transport, the body's bytes as the request's body.
class HostUploads final : public NativeUploads {
 public:
  explicit HostUploads(std::shared_ptr<account::Transport> inner) : inner_(std::move(inner)) {}

  [[nodiscard]] async::Task<NativeResult<ffi_types::HttpResponse>> upload(std::string path,
                                                                          crypto::Bytes body) override;

 private:
  std::shared_ptr<account::Transport> inner_;
};

}  // namespace corvane::session::testing
