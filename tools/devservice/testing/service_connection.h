#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devservice/logic/chat_service.h"

// The client's end of one socket to an in-process ChatService: send text frames, take the frames
// the service queued, see whether the service dropped it. Closing (or destroying) it tells the
// service the client went away. A chat Socket adapter sits on top of it.
//
// WARNING: the service answers a request at once, so the wake runs inside send(). The chat client
// sends while it holds its socket lock: a wake that hands frames to the client from there would
// call back into it. Take the frames afterwards, from the test's loop.
namespace corvane::devservice::testing {

class ServiceConnection {
 public:
  // Connects with a signed query; the service's refusal when it does not take it.
  static std::expected<ServiceConnection, ConnectRefusal> open(std::shared_ptr<ChatService> service,
                                                               std::string_view query);

  ServiceConnection(ServiceConnection&& other) noexcept;
  ServiceConnection& operator=(ServiceConnection&& other) noexcept;
  ServiceConnection(const ServiceConnection&) = delete;
  ServiceConnection& operator=(const ServiceConnection&) = delete;
  ~ServiceConnection();

  [[nodiscard]] ConnectionId id() const noexcept { return id_; }
  // Open until the service drops it or close() is called.
  [[nodiscard]] bool is_open() const;
  // A frame to the service; ignored once the connection is not open.
  void send(std::string_view frame);
  // The frames the service sent since the last call, oldest first.
  std::vector<std::string> take();
  // Called whenever the service queues a frame or drops the connection.
  void on_wake(std::function<void()> wake);
  void close();

 private:
  ServiceConnection(std::shared_ptr<ChatService> service, ConnectionId id) : service_(std::move(service)), id_(id) {}

  std::shared_ptr<ChatService> service_;  // null once closed or moved from
  ConnectionId id_ = 0;
};

}  // namespace corvane::devservice::testing
