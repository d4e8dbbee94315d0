/*
 * Plays the host's side in tests: requests and uploads go on to an account transport, values live
 * in a map, and events and socket texts are collected. A test sets failures beforehand, and fetch,
 * put and remove look them up when called. The recorded and stored state sits behind each object's
 * mutex, and the getters return copies, so a test can inspect it while other threads go on.
 */
#include "session/testing/native_fakes.h"

#include <algorithm>
#include <utility>

#include "session/chat_to_export.h"

namespace corvane::session::testing {

namespace {

NativeResult<ffi_types::HttpResponse> to_host(account::Result<account::Response> answer) {
  // Only an account error becomes a native error; an answer with a failing HTTP status is still
  // returned as a response.
  if (!answer) return std::unexpected(native_error(answer.error()));
  return ffi_types::HttpResponse{answer->status, std::move(answer->body)};
}

}  // namespace

void HostTransport::fail_fetches(std::string path_prefix, ffi_types::NativeError error) {
  const std::lock_guard lock(mutex_);
  failures_.emplace_back(std::move(path_prefix), std::move(error));
}

std::vector<HostRequest> HostTransport::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t HostTransport::count(const std::string& path) const {
  const std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::ranges::count_if(requests_, [&path](const HostRequest& request) { return request.path == path; }));
}

std::optional<ffi_types::NativeError> HostTransport::record(std::string method, const std::string& path) {
  const std::lock_guard lock(mutex_);
  requests_.push_back({std::move(method), path});
  // The first prefix added that matches wins: with "/rooms" added before "/rooms/7", a fetch of
  // "/rooms/7" gets the error given for "/rooms".
  for (const auto& [prefix, error] : failures_) {
    if (path.starts_with(prefix)) return error;
  }
  return std::nullopt;
}

async::Task<NativeResult<ffi_types::HttpResponse>> HostTransport::fetch(std::string method, std::string path,
                                                                        std::optional<std::string> body) {
  // The lock is taken and released inside record, so the mutex is not held across the await below,
  // where the coroutine may resume on another thread.
  if (std::optional<ffi_types::NativeError> failure = record(method, path)) co_return std::unexpected(*failure);
  const std::shared_ptr<account::Transport> inner = inner_;
  account::Result<account::Response> answer =
      co_await inner->fetch(std::move(method), std::move(path), std::move(body));
  co_return to_host(std::move(answer));
}

void HostStore::fail_writes(ffi_types::NativeError error) {
  const std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

void HostStore::fail_next_put(std::string key, ffi_types::NativeError error) {
  const std::lock_guard lock(mutex_);
  // There is one slot: a second call before the failure is used replaces the first, whatever its
  // key.
  next_put_failure_.emplace(std::move(key), std::move(error));
}

std::size_t HostStore::size() const {
  const std::lock_guard lock(mutex_);
  return values_.size();
}

bool HostStore::contains(const std::string& key) const {
  const std::lock_guard lock(mutex_);
  return values_.contains(key);
}

std::size_t HostStore::writes() const {
  const std::lock_guard lock(mutex_);
  return writes_;
}

std::optional<crypto::SecretBytes> HostStore::get(std::string key) {
  const std::lock_guard lock(mutex_);
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  // The caller gets its own copy, and the stored value stays in the map.
  return found->second.clone();
}

NativeResult<void> HostStore::put(std::string key, crypto::SecretBytes value) {
  const std::lock_guard lock(mutex_);
  ++writes_;
  if (failure_) return std::unexpected(*failure_);
  // A put refused by fail_writes has already returned, leaving this single failure in place. The
  // error is moved out before the reset destroys it.
  if (next_put_failure_ && next_put_failure_->first == key) {
    ffi_types::NativeError error = std::move(next_put_failure_->second);
    next_put_failure_.reset();
    return std::unexpected(std::move(error));
  }
  values_.insert_or_assign(std::move(key), std::move(value));
  return {};
}

NativeResult<void> HostStore::remove(std::string key) {
  const std::lock_guard lock(mutex_);
  ++writes_;
  if (failure_) return std::unexpected(*failure_);
  // Removing a key that is not there succeeds too, and counts as a write.
  values_.erase(key);
  return {};
}

std::vector<std::string> HostStore::list(std::string prefix) {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> keys;
  for (const auto& [key, value] : values_) {
    if (key.starts_with(prefix)) keys.push_back(key);
  }
  // The map iterates in ascending order, so "a:1" and "a:2" come out as "a:2", "a:1".
  std::ranges::reverse(keys);
  return keys;
}

void HostEvents::event(ffi_types::ChatEvent event) {
  const std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}

std::vector<ffi_types::ChatEvent> HostEvents::events() const {
  const std::lock_guard lock(mutex_);
  return events_;
}

void HostSocket::send(std::string text) {
  const std::lock_guard lock(mutex_);
  sent_.push_back(std::move(text));
}

std::vector<std::string> HostSocket::sent() const {
  const std::lock_guard lock(mutex_);
  return sent_;
}

async::Task<NativeResult<ffi_types::HttpResponse>> HostUploads::upload(std::string path, crypto::Bytes body) {
  const std::shared_ptr<account::Transport> inner = inner_;
  // The bytes are copied by range, so zero bytes and bytes that are not valid UTF-8 reach the
  // transport unchanged.
  std::string text(body.begin(), body.end());
  account::Result<account::Response> answer = co_await inner->fetch("POST", std::move(path), std::move(text));
  co_return to_host(std::move(answer));
}

}  // namespace corvane::session::testing
