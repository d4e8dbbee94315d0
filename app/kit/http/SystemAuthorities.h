#pragma once
// The system's CA certificates, read once. Reading them parses the system's certificate bundle
// (some hundred certificates, a good part of a second at start-up), and every connection set-up
// needs them; they are read-only data of the system, so one process-wide list serves all of them.
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>

#include <QList>
#include <QSslCertificate>

namespace corvane::app::kit {

class SystemAuthorities {
 public:
  using Reader = std::function<QList<QSslCertificate>()>;

  // `read` is called once, by the first call of certificates().
  explicit SystemAuthorities(Reader read);
  SystemAuthorities(const SystemAuthorities&) = delete;
  SystemAuthorities& operator=(const SystemAuthorities&) = delete;

  // The certificates, read on the first call (from any thread; a concurrent call waits for that
  // read) and the same list after.
  const QList<QSslCertificate>& certificates() const;
  // How many times the certificates were read: 0 or 1.
  std::size_t reads() const { return reads_.load(); }

  // The process's own, over Qt's reading of the system's trust store.
  static const SystemAuthorities& process();

 private:
  Reader read_;
  mutable std::once_flag once_;
  mutable QList<QSslCertificate> certificates_;
  mutable std::atomic<std::size_t> reads_{0};
};

}  // namespace corvane::app::kit
