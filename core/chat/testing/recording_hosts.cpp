/*
 * Records what the client hands to its host, so that tests can inspect it afterwards. Each
 * recorder guards its list with its own mutex; reading copies the list, while taking empties it in
 * the same locked step, so no entry is lost or seen twice between takes.
 */
#include "chat/testing/recording_hosts.h"

#include <utility>

namespace corvane::chat::testing {

void RecordingEvents::event(ClientEvent event) {
  std::function<void(const ClientEvent&)> watcher;
  {
    const std::lock_guard lock(mutex_);
    watcher = watcher_;
  }
  // Runs on a copy and without the lock, so the watcher may call events(), take() or watch()
  // without deadlock. The current event is not in the list yet.
  if (watcher) watcher(event);
  const std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}

void RecordingEvents::watch(std::function<void(const ClientEvent&)> watcher) {
  const std::lock_guard lock(mutex_);
  watcher_ = std::move(watcher);
}

std::vector<ClientEvent> RecordingEvents::events() const {
  const std::lock_guard lock(mutex_);
  return events_;
}

std::vector<ClientEvent> RecordingEvents::take() {
  const std::lock_guard lock(mutex_);
  return std::exchange(events_, {});
}

void RecordingSocket::send(std::string text) {
  const std::lock_guard lock(mutex_);
  sent_.push_back(std::move(text));
}

std::vector<std::string> RecordingSocket::sent() const {
  const std::lock_guard lock(mutex_);
  return sent_;
}

std::vector<std::string> RecordingSocket::take() {
  const std::lock_guard lock(mutex_);
  return std::exchange(sent_, {});
}

namespace {

async::Task<Result<account::Response>> refuse_upload() {
  co_return std::unexpected(Error(account::AccountError::state("no uploads here")));
}

}  // namespace

async::Task<Result<account::Response>> NoUploads::upload(std::string, crypto::Bytes) { return refuse_upload(); }

}  // namespace corvane::chat::testing
