#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "devservice/logic/authority.h"
#include "devservice/logic/chat_service.h"
#include "devservice/logic/http.h"
#include "room/certificate_json.h"

// What ChatService keeps behind its lock, and the handlers that work on it. Private to the
// service's own files.
namespace corvane::devservice {

struct StoredDeviceEntry {
  std::string id;
  std::string user;
  crypto::Bytes signature_key;
  room::SignedCertificate certificate;
  std::deque<crypto::Bytes> key_packages;
};

struct Connection {
  std::string device;
  bool open = true;
  std::deque<std::string> outgoing;
  std::vector<std::string> received;  // every frame the client sent while open, in order
  std::function<void()> wake;
};

struct PathFault {
  enum class Kind { Status, Cut, Hold };
  Kind kind = Kind::Status;
  std::string path;
  HttpResponse response;  // for Status
};

struct FrameRefusal {
  std::string type;
  std::string code;
  std::optional<std::string> message;
};

// An answer that waits for release_held(): to a request, or a frame for a connection.
struct HeldHttp {
  HttpResponse response;
  Respond respond;
};
struct HeldFrame {
  ConnectionId connection = 0;
  std::string frame;
};
using HeldAnswer = std::variant<HeldHttp, HeldFrame>;

struct ServiceState {
  explicit ServiceState(Authority ca);

  Authority authority;
  crypto::SecretBytes sender_seed;
  crypto::Bytes sender_public_key;

  std::map<std::string, std::string, std::less<>> tokens;  // bearer token -> user
  std::map<std::string, StoredDeviceEntry, std::less<>> devices;
  std::uint64_t next_device = 1;
  std::map<ConnectionId, Connection> connections;
  ConnectionId next_connection = 1;
  std::vector<SeenRequest> seen;

  std::vector<PathFault> path_faults;
  std::vector<std::string> frame_holds;
  std::vector<FrameRefusal> frame_refusals;
  std::deque<HeldAnswer> held;
  std::int64_t certificate_lifetime_ms = 0;
  std::optional<std::string> certificate_expiry;
  std::optional<std::string> next_device_id;
  std::function<void(room::SignedCertificate&)> edit_certificate;

  [[nodiscard]] room::CertificateAuthority authority_view(const ServiceOptions& options) const {
    return {options.product, options.org, authority.public_key()};
  }
  // Takes the first fault of `kind` for `path`.
  std::optional<PathFault> take_fault(PathFault::Kind kind, std::string_view path);
  // A certificate for `device`, signed now, with the faults for certificates applied.
  room::SignedCertificate issue(const ServiceOptions& options, std::int64_t now, const std::string& user,
                                const std::string& device, const crypto::Bytes& signature_key);
};

// Work to do once the lock is released: answers and wakes.
using Deferred = std::vector<std::move_only_function<void()>>;

// The part of a path before its query string.
std::string_view path_only(std::string_view path);

// A refusal body {"error": reason} with its status.
HttpResponse refused(std::uint16_t status, std::string_view reason);

// The device API: the answer to a signed-in user's request (`user` empty when none).
HttpResponse route_request(ServiceState& state, const ServiceOptions& options, std::int64_t now,
                           const std::string& user, const HttpRequest& request);

}  // namespace corvane::devservice
