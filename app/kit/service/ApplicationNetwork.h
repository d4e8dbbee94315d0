#pragma once

#include <memory>

#include "app/kit/http/QtSocketTasks.h"
#include "app/kit/http/URLSessionTransport.h"
#include "app/kit/secrets/UserDefaults.h"

namespace corvane::app::kit {

// The application's connections to its services, made once at start: the HTTP transport and the
// chat socket's connections. Both trust the system's CA certificates plus the extra CA file named
// in the settings ("extraCAFile") or, without one there, in CORVANE_EXTRA_CA_FILE.
struct ApplicationNetwork {
  static constexpr double requestTimeout = 60;

  std::shared_ptr<URLSessionTransport> http;
  std::shared_ptr<QtSocketTasks> sockets;

  // Throws ExtraTrustError when the extra CA file that is named cannot be used.
  static ApplicationNetwork make(const UserDefaults& defaults);
};

}  // namespace corvane::app::kit
