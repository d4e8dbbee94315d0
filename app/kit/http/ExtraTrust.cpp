/*
 * Adds the certificates of one named PEM file to the system's authorities for TLS. extraCAFile
 * picks the path, and tlsConfiguration then returns Qt's default configuration unchanged when
 * there is none, or throws when the file yields no certificate.
 */
#include "app/kit/http/ExtraTrust.h"

#include <QFile>
#include <QSslCertificate>
#include <cstdlib>
#include <utility>

namespace corvane::app::kit {

// The base class is built before the member, so the message reads `named` before it is moved into
// `file`.
ExtraTrustError::ExtraTrustError(std::string named, const std::string& reason)
    : std::runtime_error("The extra CA file \"" + named + "\" " + reason), file(std::move(named)) {}

std::optional<std::string> extraCAFile(const std::optional<std::string>& setting) {
  if (setting && !setting->empty()) return setting;
  if (const char* named = std::getenv("CORVANE_EXTRA_CA_FILE"); named && *named) return std::string(named);
  return std::nullopt;
}

QSslConfiguration tlsConfiguration(const std::optional<std::string>& extraCAFileSetting,
                                   const SystemAuthorities& system) {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  const std::optional<std::string> path = extraCAFile(extraCAFileSetting);
  if (!path) return configuration;
  QFile file(QString::fromStdString(*path));
  if (!file.open(QIODevice::ReadOnly)) {
    throw ExtraTrustError(*path, "can't be read: " + file.errorString().toStdString());
  }
  const auto extra = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
  if (extra.isEmpty()) throw ExtraTrustError(*path, "holds no PEM certificate.");
  // setCaCertificates replaces the whole list, so the system's certificates have to be in it
  // beside the extra ones.
  QList<QSslCertificate> authorities = system.certificates();
  authorities += extra;
  configuration.setCaCertificates(authorities);
  return configuration;
}

}  // namespace corvane::app::kit
