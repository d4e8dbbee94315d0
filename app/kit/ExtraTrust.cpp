/*
 * Builds the TLS configuration for connections, adding the certificates of an optional PEM file to
 * the system's.
 */
#include "app/kit/ExtraTrust.h"

#include <QSslCertificate>
#include <cstdio>
#include <cstdlib>

namespace corvane::app::kit {

QSslConfiguration tlsConfiguration(const std::optional<std::string>& extraCAFile) {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  std::optional<std::string> path = extraCAFile;
  if (!path) {
    // An empty variable counts as unset.
    if (const char* named = std::getenv("CORVANE_EXTRA_CA_FILE"); named && *named) path = named;
  }
  if (!path) return configuration;
  const auto extra = QSslCertificate::fromPath(QString::fromStdString(*path), QSsl::Pem);
  if (extra.isEmpty()) {
    std::fprintf(stderr, "corvane: no CA certificate in %s; trusting the system's alone\n", path->c_str());
    return configuration;
  }
  auto authorities = QSslConfiguration::systemCaCertificates();
  // setCaCertificates replaces the whole list, so the system's certificates must be in it or they
  // would no longer be trusted.
  authorities += extra;
  configuration.setCaCertificates(authorities);
  return configuration;
}

}  // namespace corvane::app::kit
