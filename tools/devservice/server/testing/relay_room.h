#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secret_bytes.h"
#include "devservice/logic/chat_service.h"

// A room ready to carry messages, made against a service for tests and benchmarks: two people
// with one registered device each, a room of both, and its group founded by the first one's
// device, so that its "send" frames enter the log and reach the other's device.
namespace corvane::devservice::server {
class JournaledService;
}

namespace corvane::devservice::server::testing {

// How the room is made: the service's requests as a signed-in user, and a socket connection.
struct ServiceCalls {
  std::function<HttpResponse(const std::string& user, std::string_view method, std::string_view path,
                             std::optional<std::string_view> body)>
      call;
  std::function<std::expected<ConnectionId, ConnectRefusal>(std::string_view query)> connect;
  std::function<void(ConnectionId, std::string_view frame)> receive;
  std::function<std::vector<std::string>(ConnectionId)> take;
  std::function<void(ConnectionId)> drop;
};

// The calls into a ChatService in-process, signing each user in once.
ServiceCalls calls_of(ChatService& service);
// The same through the journal of a server's service, so that they are kept.
ServiceCalls calls_of(JournaledService& chat);

struct RegisteredDevice {
  std::string user;
  std::string id;
  crypto::SecretBytes seed;

  // The signed socket query at `now_ms`.
  [[nodiscard]] std::string connect_query(std::string_view product, std::int64_t now_ms) const;
};

struct RelayRoom {
  std::string room;
  std::uint64_t epoch = 0;
  RegisteredDevice sender;
  RegisteredDevice receiver;

  // The sender's "send" frame of message `n` with a record of `record_bytes`.
  [[nodiscard]] std::string send_frame(std::uint64_t n, std::size_t record_bytes = 64) const;
};

// Registers `sender_user` and `receiver_user`, makes their room and founds its group; an error
// text when the service refuses a step.
std::expected<RelayRoom, std::string> make_relay_room(const ServiceCalls& calls, const ChatService& service,
                                                      const std::string& sender_user, const std::string& receiver_user,
                                                      std::int64_t now_ms);

}  // namespace corvane::devservice::server::testing
