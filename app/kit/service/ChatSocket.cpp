#include "app/kit/service/ChatSocket.h"

#include <climits>
#include <utility>

#include "app/async/Run.h"
#include "app/bridge/BoundaryError.h"
#include "app/kit/http/FailureText.h"
#include "app/kit/service/ServiceLog.h"

namespace corvane::app::kit {

struct ChatSocket::Connection {
  std::shared_ptr<SocketTask> task;
  bool closeHandled = false;  // under the socket's lock
};

ChatSocket::ChatSocket(std::shared_ptr<bridge::SocketSessionProtocol> session,
                       std::shared_ptr<SocketRequestSource> requests, std::shared_ptr<SocketTaskFactory> tasks,
                       async::Executor& workers, async::TimerSource& timers)
    : session_(std::move(session)),
      requests_(std::move(requests)),
      tasks_(std::move(tasks)),
      workers_(workers),
      timers_(timers) {}

std::shared_ptr<ChatSocket> ChatSocket::make(std::shared_ptr<bridge::SocketSessionProtocol> session,
                                             std::shared_ptr<SocketRequestSource> requests,
                                             std::shared_ptr<SocketTaskFactory> tasks, async::Executor& workers,
                                             async::TimerSource& timers) {
  return std::shared_ptr<ChatSocket>(
      new ChatSocket(std::move(session), std::move(requests), std::move(tasks), workers, timers));
}

std::chrono::seconds ChatSocket::backoffDelay(int attempt) {
  if (attempt > 5) return std::chrono::seconds(30);
  if (attempt < 0) attempt = 0;
  return std::chrono::seconds(std::min(1 << attempt, 30));
}

int ChatSocket::attempt() const {
  std::lock_guard lock(mutex_);
  return attempt_;
}

bool ChatSocket::isStopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void ChatSocket::start() {
  if (session_->connected()) return;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    attempt_ = 0;
  }
  async::spawnDetached(workers_, connect(shared_from_this()));
}

void ChatSocket::stop() {
  std::shared_ptr<Connection> taken;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    taken = std::exchange(current_, nullptr);
  }
  reconnects_.cancel();
  if (taken) taken->task->cancel(goingAway);
  session_->onClose(*this);
}

void ChatSocket::reconnectNow() {
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard lock(mutex_);
    connection = current_;
  }
  // The connection's receive loop ends and its close handling reconnects.
  if (connection) connection->task->cancel(goingAway);
}

void ChatSocket::networkChanged() {
  std::shared_ptr<async::CancellationSource> cut;
  {
    std::lock_guard lock(mutex_);
    cut = waitCut_;
  }
  if (cut) cut->cancel();
}

void ChatSocket::send(const std::string& text) {
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard lock(mutex_);
    connection = current_;
  }
  if (connection) connection->task->send(text);
}

async::Task<void> ChatSocket::connect(std::shared_ptr<ChatSocket> self) {
  {
    std::lock_guard lock(self->mutex_);
    if (self->stopped_ || self->current_) co_return;
  }
  // Asked for before the last look at `stopped`, so that a stop (and the session's shutdown after
  // it) either comes after the session took the call, which then cannot end the shutdown, or the
  // call never runs.
  async::Task<std::string> querying = self->session_->connectQuery();
  if (self->isStopped()) co_return;
  std::string query = co_await std::move(querying);
  std::optional<HTTPRequest> request;
  try {
    request = co_await self->requests_->socketRequest(std::move(query));
  } catch (...) {
    // No tokens, a failed refresh, no network: wait and try again like any other close.
    qCInfo(lcKitService) << "no chat socket request, trying again later:"
                         << failureText(std::current_exception()).c_str();
  }
  if (!request) {
    self->closed(nullptr);
    co_return;
  }

  auto connection = std::make_shared<Connection>();
  connection->task = self->tasks_->make(std::move(*request), maxMessageSize);
  std::shared_ptr<Connection> replaced;
  bool stoppedMeanwhile = false;
  {
    std::lock_guard lock(self->mutex_);
    if (self->stopped_) {
      stoppedMeanwhile = true;
    } else {
      // An overlapping connect got here first: keep one open socket, the newer one.
      replaced = std::exchange(self->current_, connection);
      if (replaced) replaced->closeHandled = true;
    }
  }
  if (replaced) replaced->task->cancel(goingAway);
  if (stoppedMeanwhile) {
    connection->task->cancel(goingAway);
    co_return;
  }

  // The core flushes its outbox as soon as it hears of the open socket: tell it only once the
  // handshake has completed.
  bool opened = true;
  try {
    co_await connection->task->open();
  } catch (...) {
    opened = false;
    qCInfo(lcKitService) << "the chat socket did not open:" << failureText(std::current_exception()).c_str();
  }
  if (!opened) {
    connection->task->cancel(goingAway);
    self->closed(connection);
    co_return;
  }
  // As with the query: a stop that came while the handshake ran (and the session's shutdown after
  // it) leaves the open unasked, and one that comes later finds it taken.
  async::Task<std::optional<std::string>> opening = self->session_->onOpen(self, false);
  if (self->isStopped()) {
    connection->task->cancel(goingAway);
    co_return;
  }
  async::spawnDetached(self->workers_, receiveLoop(self, connection));

  bool accepted = true;
  try {
    (void)co_await std::move(opening);
  } catch (...) {
    accepted = false;
    qCWarning(lcKitService) << "the chat session refused the open socket:"
                            << failureText(std::current_exception()).c_str();
  }
  if (!accepted) {
    connection->task->cancel(goingAway);
    self->closed(connection);
    co_return;
  }
  bool stoppedDuringOpen = false;
  {
    std::lock_guard lock(self->mutex_);
    if (self->stopped_) {
      stoppedDuringOpen = true;
    } else if (self->current_ == connection) {
      self->attempt_ = 0;
    }
  }
  if (stoppedDuringOpen) {
    // stop() told the core of the close before the core finished opening: tell it again.
    connection->task->cancel(goingAway);
    self->session_->onClose(*self);
  }
}

async::Task<void> ChatSocket::receiveLoop(std::shared_ptr<ChatSocket> self, std::shared_ptr<Connection> connection) {
  while (true) {
    SocketMessage message;
    bool ended = false;
    try {
      message = co_await connection->task->receive();
    } catch (...) {
      ended = true;
      qCDebug(lcKitService) << "the chat socket closed:" << failureText(std::current_exception()).c_str();
    }
    if (ended) break;
    if (message.data.size() > maxMessageSize) {
      connection->task->cancel(tooBig);
      break;
    }
    if (message.binary && !isValidUTF8(message.data)) continue;
    if (self->session_->receive(message.data)) {
      async::spawnDetached(self->workers_, process(self->session_));
    }
  }
  self->closed(connection);
}

async::Task<void> ChatSocket::process(std::shared_ptr<bridge::SocketSessionProtocol> session) {
  co_await session->process();
}

void ChatSocket::closed(const std::shared_ptr<Connection>& connection) {
  bool reconnect = false;
  std::chrono::seconds delay{};
  auto cut = std::make_shared<async::CancellationSource>(reconnects_.token());
  {
    std::lock_guard lock(mutex_);
    if (connection) {
      if (connection->closeHandled) return;
      connection->closeHandled = true;
    }
    // A connection that is no longer current (or a failed connect) while another one is open
    // must leave that one, and the core's view of it, alone.
    if (current_ && current_ != connection) return;
    current_.reset();
    if (attempt_ < INT_MAX) ++attempt_;
    reconnect = !stopped_;
    delay = backoffDelay(attempt_);
    if (reconnect) waitCut_ = cut;
  }
  session_->onClose(*this);
  if (reconnect) {
    async::spawnDetached(workers_, reconnectAfter(shared_from_this(), delay, cut), cut->token());
    if (delay > probeInterval) async::spawnDetached(workers_, probeWhileWaiting(shared_from_this(), cut), cut->token());
  }
}

async::Task<void> ChatSocket::reconnectAfter(std::shared_ptr<ChatSocket> self, std::chrono::seconds delay,
                                              std::shared_ptr<async::CancellationSource> cut) {
  try {
    co_await async::sleep(self->timers_, delay);
  } catch (const async::CancelledError&) {
    // Cut short by a network change, the service's return or stop: connect() sees a stop and
    // returns.
  }
  cut->cancel();
  // The connection's own task, outside the wait's cancellation.
  async::spawnDetached(self->workers_, connect(self));
}

async::Task<void> ChatSocket::probeWhileWaiting(std::shared_ptr<ChatSocket> self,
                                                std::shared_ptr<async::CancellationSource> cut) {
  bool unreachable = false;
  try {
    while (true) {
      bool answered = false;
      try {
        answered = co_await self->requests_->reachable();
      } catch (const async::CancelledError&) {
        throw;
      } catch (...) {
        answered = false;
      }
      if (!answered) {
        unreachable = true;
      } else if (unreachable) {
        qCInfo(lcKitService) << "the chat service answers again: reconnecting now";
        cut->cancel();
        co_return;
      }
      co_await async::sleep(self->timers_, probeInterval);
    }
  } catch (const async::CancelledError&) {
    // The wait ended.
  }
}

bool isValidUTF8(std::string_view bytes) noexcept { return !bridge::firstMalformedUTF8(bytes); }

}  // namespace corvane::app::kit
