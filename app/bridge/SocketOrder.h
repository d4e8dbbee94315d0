#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "app/bridge/HostInterfaces.h"

// Which socket's news may reach the core. Sockets ask for their open in some order, and their
// calls reach the core in another: a stopped or replaced socket's call can come after a newer
// socket's. The core keeps whichever socket it was handed last, and its close drops whatever
// socket it holds, so the session decides here, in the order things were asked for:
//  - an open reaches the core only when no newer open has reached it, the session was not shut
//    down, and the socket's own close did not come, since it was asked for;
//  - a close reaches the core only from the socket the core holds.
// Not thread-safe: the session holds one lock across each decision and the core call it allows,
// so that no other socket's call comes between them.
namespace corvane::app::bridge {

class SocketOrder {
 public:
  using Ticket = std::uint64_t;

  // An open was asked for: its place in the order.
  [[nodiscard]] Ticket ask() noexcept { return ++asked_; }
  // True when the open asked for with `ticket` may reach the core now; the socket is then the one
  // the core holds, and every open asked for before it is void.
  [[nodiscard]] bool admit(Ticket ticket, const std::shared_ptr<NativeSocket>& socket);
  // The socket closed: its opens asked for so far are void. True when it is the socket the core
  // holds, whose close must reach the core.
  [[nodiscard]] bool close(const NativeSocket& socket);
  // The session shut down: every open asked for so far is void, and the core holds no socket.
  void shutdown();

  [[nodiscard]] std::uint64_t shutdowns() const noexcept { return shutdowns_; }
  // Whether an open reached the core since the last shutdown.
  [[nodiscard]] bool openedSinceShutdown() const noexcept { return openedSinceShutdown_; }

 private:
  Ticket asked_ = 0;
  // Opens asked for up to this ticket never reach the core: a newer one did, or a shutdown came.
  Ticket voidUpTo_ = 0;
  // Per socket that closed, the last ticket asked for before its close. Compared by address only
  // against tickets asked for while the socket lived, so a new socket at a freed one's address is
  // never taken for it.
  std::vector<std::pair<const NativeSocket*, Ticket>> closedAt_;
  std::weak_ptr<NativeSocket> held_;
  std::uint64_t shutdowns_ = 0;
  bool openedSinceShutdown_ = false;
};

}  // namespace corvane::app::bridge
