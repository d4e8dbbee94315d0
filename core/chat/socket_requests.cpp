/*
 * Matches outgoing socket frames with the answers that come back. A request takes the socket,
 * registers a one-shot sender under a fresh id, sends its frame and then waits for that sender or
 * the time-out, while answer() completes it from the receiving side. The socket and the pending
 * map have separate locks, and no method here holds both. Closing clears the socket first and
 * fails the waiters second; request() relies on that order when it checks the socket again after
 * registering.
 */
#include "chat/socket_requests.h"

#include <optional>
#include <utility>

#include "async/select.h"
#include "json/write.h"

namespace corvane::chat {

// fetch_add returns the old value, so the ids run "c0", "c1", "c2". request() and send() share the
// counter, which keeps an error for a sent frame from matching a waiting request.
std::string SocketRequests::next_id() { return "c" + std::to_string(next_request_.fetch_add(1)); }

std::shared_ptr<Socket> SocketRequests::current() const {
  const std::lock_guard lock(socket_mutex_);
  return socket_;
}

async::Task<Result<json::Value>> SocketRequests::request(json::Value frame) {
  json::Value::Object* object = frame.as_object();
  if (!object) co_return std::unexpected(state("malformed frame"));
  std::shared_ptr<Socket> socket = current();
  if (!socket) co_return std::unexpected(Error::lost(LostConnection::NotConnected));

  const std::string id = next_id();
  // Overwrites an id the caller may have put in the frame; answers are matched by the fresh one
  // alone.
  object->insert_or_assign("id", json::Value(id));
  async::OneShot<Result<json::Value>> channel = async::make_oneshot<Result<json::Value>>();
  if (before_pending_for_testing_) before_pending_for_testing_();
  {
    // Registered before the frame leaves, so an answer that comes at once finds it.
    const std::lock_guard lock(pending_mutex_);
    pending_.insert_or_assign(id, std::move(channel.sender));
  }
  // A close that came after the socket was taken and before the entry existed did not see it; the
  // request fails now rather than waiting for its time-out.
  if (current() != socket) {
    {
      const std::lock_guard lock(pending_mutex_);
      // Harmless when fail_all() has already taken the entry away.
      pending_.erase(id);
    }
    co_return std::unexpected(Error::lost(closed_.load() ? LostConnection::Closed : LostConnection::Disconnected));
  }
  socket->send(json::to_json(frame));
  // Lets go of the socket before the wait, so a suspended request does not keep a detached socket
  // alive.
  socket.reset();

  auto race = async::select(std::move(channel.receiver), transport_->sleep(kAnswerTimeoutMs));
  auto outcome = co_await std::move(race);
  if (outcome.index() == 0) {
    auto answered = std::move(std::get<0>(outcome));
    // The sender went away unanswered: the socket closed or was shut down.
    if (!answered) co_return std::unexpected(Error::lost(LostConnection::Disconnected));
    co_return std::move(*answered);
  }
  {
    const std::lock_guard lock(pending_mutex_);
    // An answer that comes later finds no entry, and answer() returns false for it.
    pending_.erase(id);
  }
  co_return std::unexpected(Error::lost(LostConnection::TimedOut));
}

std::string SocketRequests::send(json::Value frame) {
  std::string id = next_id();
  json::Value::Object* object = frame.as_object();
  if (!object) return id;
  object->insert_or_assign("id", json::Value(id));
  // Held through the send, so the socket cannot be detached or replaced midway. The mutex is not
  // recursive: a Socket::send() that called back into attach() or detach() would deadlock.
  const std::lock_guard lock(socket_mutex_);
  if (socket_) socket_->send(json::to_json(frame));
  return id;
}

bool SocketRequests::answer(std::string_view id, Result<json::Value> result) {
  std::optional<PendingAnswer> waiter;
  {
    const std::lock_guard lock(pending_mutex_);
    if (auto found = pending_.find(id); found != pending_.end()) {
      waiter.emplace(std::move(found->second));
      pending_.erase(found);
    }
  }
  if (!waiter) return false;
  // Sent after the lock is released, so a waiter that resumes at once can take pending_mutex_
  // itself.
  waiter->send(std::move(result));
  return true;
}

bool SocketRequests::connected() const { return current() != nullptr && !closed_.load(); }

void SocketRequests::attach(std::shared_ptr<Socket> socket) {
  closed_.store(false);
  const std::lock_guard lock(socket_mutex_);
  socket_ = std::move(socket);
}

void SocketRequests::fail_all(const Error& error) {
  std::map<std::string, PendingAnswer, std::less<>> waiting;
  {
    const std::lock_guard lock(pending_mutex_);
    // Takes every waiter in one step; a request registered after this finds the socket changed and
    // fails itself.
    waiting.swap(pending_);
  }
  for (auto& [id, sender] : waiting) sender.send(std::unexpected(error));
}

bool SocketRequests::detach() {
  std::shared_ptr<Socket> socket;
  {
    const std::lock_guard lock(socket_mutex_);
    socket = std::exchange(socket_, nullptr);
  }
  if (!socket) return false;
  socket.reset();
  fail_all(Error::lost(LostConnection::Disconnected));
  return true;
}

void SocketRequests::close() {
  // Set before the socket is cleared, so a request that notices the missing socket reports Closed
  // rather than Disconnected.
  closed_.store(true);
  std::shared_ptr<Socket> socket;
  {
    const std::lock_guard lock(socket_mutex_);
    socket = std::exchange(socket_, nullptr);
  }
  socket.reset();
  fail_all(Error::lost(LostConnection::Closed));
}

}  // namespace corvane::chat
