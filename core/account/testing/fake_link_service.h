#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_status.h"
#include "account/link_records.h"
#include "account/transport.h"

// An in-memory chat service for tests in which devices of one person link each other: it keeps
// link sessions as the service does (a challenge is taken only while none is held, approval and
// denial end a session), answers every device the same account status with "linked" per device,
// and takes device link records. Each device reaches it through a Transport of its own, which
// answers at once; sleeps come from a fake transport per device, the clock from the service.
// Every request is recorded with the device that made it. Other paths answer 404.
namespace corvane::account::testing {

struct ServiceRequest {
  std::string device;
  std::string method;
  std::string path;
  std::optional<std::string> body;
  friend bool operator==(const ServiceRequest&, const ServiceRequest&) = default;
};

// One link session as the service keeps it.
struct ServiceSession {
  LinkSession shown;  // what GET /link-sessions/{id} answers
  bool revealed = false;
  std::optional<std::string> sealed;
  std::optional<std::string> pins;
  std::optional<std::uint64_t> personal_version;
  std::optional<std::string> method;
};

class FakeLinkService : public std::enable_shared_from_this<FakeLinkService> {
 public:
  static constexpr const char* kCreatedAt = "2026-12-13T10:00:00Z";

  // The transport of `device`; it keeps the service alive.
  [[nodiscard]] std::shared_ptr<Transport> transport_for(std::string device);

  // The status every device is answered; "linked" is set per device.
  void set_status(AccountStatus status);
  void mark_linked(std::string device);
  [[nodiscard]] bool linked(const std::string& device) const;

  // While set, approved sessions are answered to the new device without "sealed" (and "pins").
  void withhold_sealed(bool withhold);
  // While set, every claim is answered "accepted" false and nothing is taken.
  void refuse_claims(bool refuse);
  // The clock every device's transport reads: Unix milliseconds, from 0, moved only by the test.
  void advance_clock(std::int64_t ms);
  [[nodiscard]] std::int64_t now() const;

  [[nodiscard]] std::optional<ServiceSession> session(const std::string& id) const;
  // Changes a session in place (to tamper with what devices are shown).
  void edit_session(const std::string& id, const std::function<void(ServiceSession&)>& edit);

  [[nodiscard]] std::vector<ServiceRequest> requests() const;
  // How many requests had this method and path.
  [[nodiscard]] std::size_t count(std::string_view method, std::string_view path) const;

  // The answer to one request; what the transports call.
  struct Answer {
    std::uint16_t status = 200;
    std::string body;
  };
  Answer answer(const std::string& device, const std::string& method, const std::string& path,
                const std::optional<std::string>& body);

 private:
  Answer session_request(const std::string& device, const std::string& method, const std::string& id,
                         const std::string& action, const std::optional<std::string>& body);

  mutable std::mutex mutex_;
  std::vector<ServiceRequest> requests_;
  std::map<std::string, ServiceSession> sessions_;
  std::optional<AccountStatus> status_;
  std::set<std::string> linked_;
  std::size_t next_session_ = 1;
  bool withhold_sealed_ = false;
  bool refuse_claims_ = false;
  std::int64_t now_ = 0;
};

}  // namespace corvane::account::testing
