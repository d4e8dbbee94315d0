#pragma once
// The account's devices and its security activity, through the open chat session. Nothing is kept
// here: the settings pages hold what they show. Without a session nothing is asked and each answer
// is a cancellation.
#include <string>
#include <vector>

#include "app/async/Task.h"
#include "app/model/Failure.h"
#include "app/model/SessionAccess.h"
#include "app/model/values/AccountDevices.h"

namespace corvane::app::model {

class Devices {
 public:
  explicit Devices(SessionAccess access) : access_(access) {}

  // A list that does not decode is a decoding failure.
  async::Task<Outcome<std::vector<MyDevice>>> list();
  async::Task<Done> remove(std::string device);
  // The account's own events ("me"), in the service's order.
  async::Task<Outcome<std::vector<SecurityEvent>>> securityEvents();

 private:
  SessionAccess access_;
};

}  // namespace corvane::app::model
