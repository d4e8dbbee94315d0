#pragma once

#include <QSslConfiguration>
#include <optional>
#include <string>

namespace corvane::app::kit {

// The TLS set-up of the application's connections: the system's CA certificates plus those of an
// extra PEM file, for a development service whose own CA signed its certificate. Verification
// stays on. The file is `extraCAFile` when given, else the one named by CORVANE_EXTRA_CA_FILE;
// without either (or with a file that holds no certificate, reported once on the standard error
// stream) it is the system's trust alone.
QSslConfiguration tlsConfiguration(const std::optional<std::string>& extraCAFile = std::nullopt);

}  // namespace corvane::app::kit
