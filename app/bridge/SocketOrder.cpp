/*
 * Orders socket news by ticket: admit raises the floor voidUpTo_ and sets the held socket, close
 * voids one socket's outstanding tickets, and shutdown voids all of them.
 */
#include "app/bridge/SocketOrder.h"

#include <algorithm>

namespace corvane::app::bridge {

bool SocketOrder::admit(Ticket ticket, const std::shared_ptr<NativeSocket>& socket) {
  if (ticket <= voidUpTo_) return false;
  const auto closed = std::ranges::find(closedAt_, socket.get(), &std::pair<const NativeSocket*, Ticket>::first);
  if (closed != closedAt_.end() && closed->second >= ticket) return false;
  // Admitting ticket 5 sets the floor to 4, so a late 3 is refused. The ticket is above the old
  // floor, so at least 1, and the subtraction cannot wrap.
  voidUpTo_ = ticket - 1;
  // Closes that only void opens up to there say nothing more.
  std::erase_if(closedAt_, [this](const auto& entry) { return entry.second <= voidUpTo_; });
  held_ = socket;
  openedSinceShutdown_ = true;
  return true;
}

bool SocketOrder::close(const NativeSocket& socket) {
  const auto closed = std::ranges::find(closedAt_, &socket, &std::pair<const NativeSocket*, Ticket>::first);
  if (closed != closedAt_.end()) {
    closed->second = asked_;
  } else if (asked_ > voidUpTo_) {
    closedAt_.emplace_back(&socket, asked_);
  }
  if (held_.lock().get() != &socket) return false;
  held_.reset();
  return true;
}

void SocketOrder::shutdown() {
  ++shutdowns_;
  voidUpTo_ = asked_;
  closedAt_.clear();
  held_.reset();
  openedSinceShutdown_ = false;
}

}  // namespace corvane::app::bridge
