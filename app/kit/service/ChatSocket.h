#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "app/async/Cancellation.h"
#include "app/async/Executor.h"
#include "app/async/TimerSource.h"
#include "app/bridge/HostInterfaces.h"
#include "app/bridge/SocketSessionProtocol.h"
#include "app/kit/http/SocketTask.h"

namespace corvane::app::kit {

// Keeps the chat service's web socket open for one chat session: connects with the core's signed
// query, hands every incoming text frame to the core, starts the core's processing when a frame
// queued work, tells the core when the socket opens and closes, and reconnects after every close
// (2, 4, 8, 16, then every 30 s) until stopped. The core sends through it as its NativeSocket.
// A wait for a reconnect ends at once when the network changes, or when the service answers
// again after it could not be reached: while it waits longer than probeInterval, it asks the
// request source every probeInterval whether the service answers. A service that answers but
// refuses the socket is left to the delays.
//
// Threads: the connections live on their own network thread (the task factory's), which never
// calls the core. Each connection's frames go, in order, to one consumer task on `workers`;
// connecting, processing and reconnect timers run there too. `send` only queues the text on the
// connection. A lock guards the current connection, `stopped` and the attempt count; it is never
// held across a wait or while calling the core or the network.
//
// Close handling runs once per connection. A connection replaced by an overlapping connect is
// closed; a late close of a connection that is no longer current, while another is, changes
// nothing. Once stopped, the socket is never opened again, and a handshake that ends after the stop
// is not handed to the session. The session is told of each close with this socket's name, so
// that a close of a socket it has replaced changes nothing there either.
class ChatSocket final : public bridge::NativeSocket, public std::enable_shared_from_this<ChatSocket> {
 public:
  static constexpr std::size_t maxMessageSize = 16 * 1024 * 1024;
  static constexpr std::uint16_t goingAway = 1001;
  static constexpr std::uint16_t tooBig = 1009;
  static constexpr std::chrono::seconds probeInterval{2};

  // `workers` and `timers` must outlive the socket's last task.
  static std::shared_ptr<ChatSocket> make(std::shared_ptr<bridge::SocketSessionProtocol> session,
                                          std::shared_ptr<SocketRequestSource> requests,
                                          std::shared_ptr<SocketTaskFactory> tasks, async::Executor& workers,
                                          async::TimerSource& timers);

  // Connects unless the core reports connected or the socket was stopped; the next reconnect
  // delay is 2 s again.
  void start();
  // Closes for good: the connection with 1001, pending reconnects dropped, the core told.
  void stop();
  // The core's Reconnect event: closes the current connection with 1001 and connects again after
  // the usual delay, so the service sends the frames the core dropped again. Nothing without one.
  void reconnectNow();
  // The computer's network changed (a path came back): a wait for a reconnect ends now.
  void networkChanged();
  // One text frame on the current connection; without one it is dropped.
  void send(const std::string& text) override;

  // Closes since the last successful open (or start).
  int attempt() const;
  bool isStopped() const;
  // The wait before the reconnect that follows the `attempt`-th close in a row.
  static std::chrono::seconds backoffDelay(int attempt);

  struct Connection;

 private:
  ChatSocket(std::shared_ptr<bridge::SocketSessionProtocol> session, std::shared_ptr<SocketRequestSource> requests,
             std::shared_ptr<SocketTaskFactory> tasks, async::Executor& workers, async::TimerSource& timers);

  static async::Task<void> connect(std::shared_ptr<ChatSocket> self);
  static async::Task<void> receiveLoop(std::shared_ptr<ChatSocket> self, std::shared_ptr<Connection> connection);
  // Waits `delay` or until `cut`, then ends the wait's probes and connects.
  static async::Task<void> reconnectAfter(std::shared_ptr<ChatSocket> self, std::chrono::seconds delay,
                                          std::shared_ptr<async::CancellationSource> cut);
  // Asks whether the service answers, at once and then every probeInterval; ends the wait `cut`
  // when it answers after it did not.
  static async::Task<void> probeWhileWaiting(std::shared_ptr<ChatSocket> self,
                                             std::shared_ptr<async::CancellationSource> cut);
  static async::Task<void> process(std::shared_ptr<bridge::SocketSessionProtocol> session);
  // Close handling for a connection that ended, or for a connect that ended before it had one.
  void closed(const std::shared_ptr<Connection>& connection);

  std::shared_ptr<bridge::SocketSessionProtocol> session_;
  std::shared_ptr<SocketRequestSource> requests_;
  std::shared_ptr<SocketTaskFactory> tasks_;
  async::Executor& workers_;
  async::TimerSource& timers_;
  async::CancellationSource reconnects_;  // cancelled by stop(): pending reconnect sleeps end

  mutable std::mutex mutex_;
  std::shared_ptr<Connection> current_;
  bool stopped_ = false;
  int attempt_ = 0;
  // Ends the current wait for a reconnect (and its probes); a child of reconnects_.
  std::shared_ptr<async::CancellationSource> waitCut_;
};

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUTF8(std::string_view bytes) noexcept;

}  // namespace corvane::app::kit
