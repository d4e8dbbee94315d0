/*
 * Generates a throwaway CA certificate, writes it to a temporary directory named after the process
 * id, and checks that tlsConfiguration adds it to the system's authorities. The path arrives
 * either as an argument or through CORVANE_EXTRA_CA_FILE; a file without a certificate, or a
 * missing one, must leave that CA untrusted. The variable is shared by the whole process, so it is
 * set just before the call that needs it and cleared right after.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <unistd.h>
#include <QSslCertificate>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/kit/ExtraTrust.h"

namespace corvane::app::kit {
namespace {

// A self-signed CA certificate in PEM.
std::string selfSignedPEM(const char* name) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                          EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  // X.509 counts versions from zero, so 2 means v3.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  X509_set_issuer_name(cert.get(), subject);
  X509_set_pubkey(cert.get(), key.get());
  // Signing comes last because the signature covers the fields set above. Ed25519 takes no
  // separate digest, hence the null.
  X509_sign(cert.get(), key.get(), nullptr);
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(out.get(), cert.get());
  char* data = nullptr;
  const long size = BIO_get_mem_data(out.get(), &data);
  // The bytes still belong to the BIO, so they are copied out before it is freed on return.
  return std::string(data, static_cast<std::size_t>(size));
}

bool trusts(const QSslConfiguration& configuration, const std::string& pem) {
  const auto wanted = QSslCertificate(QByteArray::fromStdString(pem), QSsl::Pem);
  return configuration.caCertificates().contains(wanted);
}

TEST(ExtraTrust, AddsTheExtraCAFileToTheSystemsTrust) {
  const auto dir = std::filesystem::temp_directory_path() / ("corvane-trust-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string pem = selfSignedPEM("Corvane test CA");
  std::ofstream(dir / "ca.pem") << pem;
  std::ofstream(dir / "empty.pem") << "not a certificate";
  const auto systemCount = QSslConfiguration::systemCaCertificates().size();

  const auto named = tlsConfiguration((dir / "ca.pem").string());
  EXPECT_TRUE(trusts(named, pem));
  // The key is new on every run, so the certificate cannot already be among the system's: exactly
  // one is added.
  EXPECT_EQ(named.caCertificates().size(), systemCount + 1);
  EXPECT_EQ(named.peerVerifyMode(), QSslConfiguration::defaultConfiguration().peerVerifyMode());

  ::setenv("CORVANE_EXTRA_CA_FILE", (dir / "ca.pem").c_str(), 1);
  EXPECT_TRUE(trusts(tlsConfiguration(), pem));
  ::unsetenv("CORVANE_EXTRA_CA_FILE");
  // The same call without the variable loses the CA, so an earlier result must not be cached.
  EXPECT_FALSE(trusts(tlsConfiguration(), pem));
  EXPECT_FALSE(trusts(tlsConfiguration((dir / "empty.pem").string()), pem));
  EXPECT_FALSE(trusts(tlsConfiguration((dir / "missing.pem").string()), pem));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace corvane::app::kit
