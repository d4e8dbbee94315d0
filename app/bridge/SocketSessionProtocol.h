#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/async/Task.h"
#include "app/bridge/HostInterfaces.h"

// What the chat socket needs of its chat session, and nothing more: the signed query it connects
// with, whether the session counts itself connected, the socket's open and close, each incoming
// frame, and the processing a frame queued. The chat session implements it as part of
// ChatSessionProtocol; a socket's tests put a fake of these six operations in its place.
//
// `socket` names the socket a close comes from: the one handed to onOpen. News from a socket is
// taken in the order it was asked for: an open asked for before a newer socket's open reached the
// session, before the socket's own close, or before a shutdown, fails with "disconnected" and
// changes nothing; a close from any socket but the one the session holds changes nothing.
namespace corvane::app::bridge {

class SocketSessionProtocol {
 public:
  virtual ~SocketSessionProtocol() = default;

  // Never throws.
  virtual async::Task<std::string> connectQuery() = 0;
  [[nodiscard]] virtual bool connected() = 0;
  virtual async::Task<std::optional<std::string>> onOpen(std::shared_ptr<NativeSocket> socket, bool records) = 0;
  virtual void onClose(const NativeSocket& socket) = 0;
  // True when the frame queued work for `process`.
  virtual bool receive(const std::string& text) = 0;
  // Never throws.
  virtual async::Task<void> process() = 0;
};

}  // namespace corvane::app::bridge
