#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <utility>

// The service's TLS identity on loopback: a certificate authority of its own and a server
// certificate for 127.0.0.1 and localhost that it signs. Clients trust the service only by adding
// the authority's certificate (DIR/ca.pem) to the ones they already trust.
namespace corvane::devservice::server {

struct TlsIdentity {
  std::string certificate_pem;  // the server certificate
  std::string private_key_pem;  // its key; cleared when the identity goes
  std::string ca_pem;           // the authority's certificate, as written to ca.pem

  TlsIdentity() = default;
  TlsIdentity(std::string certificate, std::string key, std::string ca)
      : certificate_pem(std::move(certificate)), private_key_pem(std::move(key)), ca_pem(std::move(ca)) {}
  TlsIdentity(TlsIdentity&&) noexcept = default;
  TlsIdentity& operator=(TlsIdentity&&) noexcept = default;
  ~TlsIdentity();
};

// Makes the authority on the first start in `dir` (ca.pem, and ca-key.pem readable by the owner
// only) and reuses it later, so a client configured with ca.pem keeps trusting a restarted
// service; the server certificate is new on every start. An error text when a file cannot be
// read or written or OpenSSL fails.
std::expected<TlsIdentity, std::string> prepare_tls(const std::filesystem::path& dir);

}  // namespace corvane::devservice::server
