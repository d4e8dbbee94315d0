/*
 * Fills the certificate list through the reader on first use and builds the process-wide instance
 * over Qt's system store.
 */
#include "app/kit/http/SystemAuthorities.h"

#include <QSslConfiguration>
#include <utility>

namespace corvane::app::kit {

SystemAuthorities::SystemAuthorities(Reader read) : read_(std::move(read)) {}

const QList<QSslCertificate>& SystemAuthorities::certificates() const {
  // If `read_` throws, the flag stays unset, so the next call reads again.
  std::call_once(once_, [this] {
    certificates_ = read_();
    reads_.fetch_add(1);
  });
  return certificates_;
}

const SystemAuthorities& SystemAuthorities::process() {
  // Read-only once built: the one process-wide cache the transport keeps.
  static const SystemAuthorities authorities([] { return QSslConfiguration::systemCaCertificates(); });
  return authorities;
}

}  // namespace corvane::app::kit
