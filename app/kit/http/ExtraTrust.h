#pragma once

#include <QSslConfiguration>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/kit/http/SystemAuthorities.h"

namespace corvane::app::kit {

// The extra CA file that was named cannot be used: it is missing or unreadable, or holds no PEM
// certificate. Nothing is trusted in its place.
class ExtraTrustError : public std::runtime_error {
 public:
  ExtraTrustError(std::string file, const std::string& reason);
  std::string file;
};

// The extra CA file to trust: the one the application's settings name, else the one
// CORVANE_EXTRA_CA_FILE names; absent when neither names one (an empty value names none).
std::optional<std::string> extraCAFile(const std::optional<std::string>& setting);

// The TLS set-up of the application's connections: the system's CA certificates plus those of the
// extra CA file (see extraCAFile), for a development service whose own CA signed its certificate.
// Verification stays on. Without an extra CA file it is the system's trust alone; a file that is
// named but cannot be used throws ExtraTrustError. The system's certificates come from `system`,
// which reads them once.
QSslConfiguration tlsConfiguration(const std::optional<std::string>& extraCAFileSetting = std::nullopt,
                                   const SystemAuthorities& system = SystemAuthorities::process());

}  // namespace corvane::app::kit
