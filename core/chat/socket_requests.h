#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "account/transport.h"
#include "async/oneshot.h"
#include "async/task.h"
#include "chat/error.h"
#include "chat/host.h"
#include "json/value.h"

namespace corvane::chat {

// The client's side of the socket: the socket the application attached, the requests waiting for
// their answers by request id, and the request numbers every frame sent takes.
//
// A request's entry exists from just before its frame leaves until its answer, its time-out, or
// the socket's going; whatever ends it first wins, the others find no entry. Once closed for good
// (close()) the side stays shut until reopen() or the next socket. Each lock is held for one map
// operation or copy, never across an await; the socket's send() may be called under the socket
// lock (see Socket).
class SocketRequests {
 public:
  // How long a request waits for its answer, on the transport's sleep rather than its clock.
  static constexpr std::uint64_t kAnswerTimeoutMs = 20'000;

  explicit SocketRequests(std::shared_ptr<account::Transport> transport) : transport_(std::move(transport)) {}
  SocketRequests(const SocketRequests&) = delete;
  SocketRequests& operator=(const SocketRequests&) = delete;

  // Sends `frame` (an object) with a fresh request id and waits for its answer: the answer frame,
  // the service's refusal, or State "not connected", "disconnected", "closed" or "timed out".
  [[nodiscard]] async::Task<Result<json::Value>> request(json::Value frame);
  // Sends `frame` with a fresh request id when a socket is held, expecting no answer; the id used.
  std::string send(json::Value frame);
  // Completes the request waiting under `id`: false when none waits.
  bool answer(std::string_view id, Result<json::Value> result);

  // A socket held and not closed for good.
  [[nodiscard]] bool connected() const;
  [[nodiscard]] bool closed() const noexcept { return closed_.load(); }
  // `socket` replaces any socket still held; the side is open again.
  void attach(std::shared_ptr<Socket> socket);
  // The socket went away: waiting requests fail "disconnected". False, changing nothing, when no
  // socket was held.
  bool detach();
  // Shut for good: the socket goes, waiting requests fail "closed".
  void close();
  // Open again for the next socket, without one yet.
  void reopen() noexcept { closed_.store(false); }

  // Runs `hook` inside request() after the socket was taken and before the request's entry is
  // registered, so tests can land a close in that gap.
  void set_before_pending_for_testing(std::function<void()> hook) { before_pending_for_testing_ = std::move(hook); }

 private:
  using PendingAnswer = async::Sender<Result<json::Value>>;

  [[nodiscard]] std::string next_id();
  [[nodiscard]] std::shared_ptr<Socket> current() const;
  void fail_all(const Error& error);

  const std::shared_ptr<account::Transport> transport_;
  mutable std::mutex socket_mutex_;
  std::shared_ptr<Socket> socket_;
  std::mutex pending_mutex_;
  std::map<std::string, PendingAnswer, std::less<>> pending_;
  std::atomic<std::uint64_t> next_request_{0};
  std::atomic<bool> closed_{false};
  std::function<void()> before_pending_for_testing_;
};

}  // namespace corvane::chat
