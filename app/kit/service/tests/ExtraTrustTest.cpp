/*
 * Checks how an additional CA file, named by a setting or by an environment variable, is added to
 * the system's certificates in a TLS configuration. The fixture writes freshly made certificates
 * and unusable files to a temporary folder, and the tests pass those paths to tlsConfiguration, to
 * the two connection classes and to ApplicationNetwork. The later tests replace the system's store
 * with a counting one, to show that it is read lazily and once, also across threads. The
 * environment variable belongs to the whole process, so it is cleared around each test and between
 * cases.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <unistd.h>
#include <QSslCertificate>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/kit/http/ExtraTrust.h"
#include "app/kit/http/QtSocketTasks.h"
#include "app/kit/http/SystemAuthorities.h"
#include "app/kit/http/URLSessionTransport.h"
#include "app/kit/secrets/UserDefaults.h"
#include "app/kit/service/ApplicationNetwork.h"

namespace corvane::app::kit {
namespace {

// A self-signed CA certificate in PEM.
std::string selfSignedPEM(const char* name) {
  // The unique_ptrs carry OpenSSL's own free functions, so key, certificate and BIO are released
  // on return.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                          EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  // The version field counts from zero, so 2 means X.509 version 3.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  // The certificate is valid from now for 3600 seconds, one hour, which is enough because it is
  // made anew for the test run.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  // Issuer equal to subject, together with signing by the certificate's own key, is what makes it
  // self-signed.
  X509_set_issuer_name(cert.get(), subject);
  X509_set_pubkey(cert.get(), key.get());
  // Signing comes last because the signature covers the fields set above. The digest is null
  // because Ed25519 takes no separate one.
  X509_sign(cert.get(), key.get(), nullptr);
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(out.get(), cert.get());
  char* data = nullptr;
  // The pointer refers to memory the BIO owns, so the bytes are copied into the string before the
  // BIO is freed.
  const long size = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

bool trusts(const QSslConfiguration& configuration, const std::string& pem) {
  // Compares parsed certificates, so the layout of the PEM text plays no part.
  const auto wanted = QSslCertificate(QByteArray::fromStdString(pem), QSsl::Pem);
  return configuration.caCertificates().contains(wanted);
}

// A folder with two CA files, a file that holds no certificate and a folder in place of a file;
// CORVANE_EXTRA_CA_FILE unset before and after.
class ExtraTrust : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("CORVANE_EXTRA_CA_FILE");
    // mkdtemp overwrites the X characters in place, which is why the pattern is a modifiable
    // string.
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-trust-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a test reads it.
    std::ofstream(dir / "settings-ca.pem") << settingPEM;
    std::ofstream(dir / "env-ca.pem") << envPEM;
    std::ofstream(dir / "empty.pem") << "not a certificate";
    std::filesystem::create_directories(dir / "folder.pem");
  }
  void TearDown() override {
    ::unsetenv("CORVANE_EXTRA_CA_FILE");
    std::filesystem::remove_all(dir);
  }
  // Only builds the path; tests also use it for "missing.pem", which is never written.
  std::string file(const char* name) const { return (dir / name).string(); }
  void setEnv(const std::string& value) { ::setenv("CORVANE_EXTRA_CA_FILE", value.c_str(), 1); }

  std::filesystem::path dir;
  // Initialised when the fixture object is built, before SetUp writes it out. GoogleTest builds a
  // new object for each test, so the keys differ from test to test.
  const std::string settingPEM = selfSignedPEM("Corvane settings CA");
  const std::string envPEM = selfSignedPEM("Corvane environment CA");
};

TEST_F(ExtraTrust, TheSettingWinsOverTheEnvironment) {
  const struct {
    // An absent value and an empty one are separate cases here, hence optional strings. For
    // example, an empty setting with "/an/env.pem" in the environment chooses "/an/env.pem".
    std::optional<std::string> setting;
    std::optional<std::string> env;
    std::optional<std::string> chosen;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {"/a/setting.pem", std::nullopt, "/a/setting.pem"},
      {std::nullopt, "/an/env.pem", "/an/env.pem"},
      {"/a/setting.pem", "/an/env.pem", "/a/setting.pem"},
      // An empty value names no file.
      {"", "/an/env.pem", "/an/env.pem"},
      {"/a/setting.pem", "", "/a/setting.pem"},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // Both branches act on the variable, so a row never sees the value left by the row before it.
    if (c.env) {
      setEnv(*c.env);
    } else {
      ::unsetenv("CORVANE_EXTRA_CA_FILE");
    }
    EXPECT_EQ(extraCAFile(c.setting), c.chosen) << c.setting.value_or("(none)") << " / " << c.env.value_or("(none)");
  }
}

TEST_F(ExtraTrust, AddsTheChosenFileToTheSystemsTrustWithVerificationOn) {
  // Taken from the machine running the test, so the expected size of system count plus one holds
  // whatever its store contains.
  const auto systemCount = QSslConfiguration::systemCaCertificates().size();
  const auto verify = QSslConfiguration::defaultConfiguration().peerVerifyMode();

  const auto fromSetting = tlsConfiguration(file("settings-ca.pem"));
  EXPECT_TRUE(trusts(fromSetting, settingPEM));
  EXPECT_EQ(fromSetting.caCertificates().size(), systemCount + 1);
  EXPECT_EQ(fromSetting.peerVerifyMode(), verify);

  setEnv(file("env-ca.pem"));
  const auto fromEnv = tlsConfiguration();
  EXPECT_TRUE(trusts(fromEnv, envPEM));
  EXPECT_FALSE(trusts(fromEnv, settingPEM));

  // The environment still names env-ca.pem at this point, so both sources are present.
  const auto both = tlsConfiguration(file("settings-ca.pem"));
  EXPECT_TRUE(trusts(both, settingPEM));
  EXPECT_FALSE(trusts(both, envPEM)) << "the setting replaces the environment's file, it does not add to it";
  EXPECT_EQ(both.peerVerifyMode(), verify);

  ::unsetenv("CORVANE_EXTRA_CA_FILE");
  const auto neither = tlsConfiguration();
  EXPECT_FALSE(trusts(neither, settingPEM));
  EXPECT_FALSE(trusts(neither, envPEM));
  EXPECT_EQ(neither.peerVerifyMode(), verify);
}

TEST_F(ExtraTrust, AFileThatCannotBeUsedIsAnErrorNamingIt) {
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"missing.pem", "can't be read"},
      {"folder.pem", ""},  // a folder: unreadable as a file, or empty
      {"empty.pem", "holds no PEM certificate"},
  };
  for (const auto& c : cases) {
    const std::string named = file(c.name);
    // Runs each bad file through the setting and then through the environment: three files by two
    // sources, six cases.
    for (const bool fromSetting : {true, false}) {
      if (!fromSetting) setEnv(named);
      try {
        (void)tlsConfiguration(fromSetting ? std::optional<std::string>(named) : std::nullopt);
        // Reached only when no exception was thrown.
        ADD_FAILURE() << c.name << " was accepted";
      } catch (const ExtraTrustError& error) {
        EXPECT_EQ(error.file, named);
        const std::string text = error.what();
        EXPECT_NE(text.find("The extra CA file \"" + named + "\""), std::string::npos) << text;
        // An empty reason is found in any text, so the folder row checks only the type of the
        // error and the file it names.
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
      }
      ::unsetenv("CORVANE_EXTRA_CA_FILE");
    }
  }
  // A bad file in the setting is not passed over for a good one in the environment.
  setEnv(file("env-ca.pem"));
  EXPECT_THROW((void)tlsConfiguration(file("missing.pem")), ExtraTrustError);
}

TEST_F(ExtraTrust, TheApplicationsConnectionsTakeTheFileFromItsSettings) {
  UserDefaults defaults(dir);
  EXPECT_EQ(defaults.extraCAFile(), std::nullopt);
  defaults.setExtraCAFile(file("settings-ca.pem"));
  // A second object on the same folder has to find the value, so it can't be held only in the
  // first one's memory.
  EXPECT_EQ(UserDefaults(dir).extraCAFile(), file("settings-ca.pem")) << "kept in the settings file";
  const ApplicationNetwork network = ApplicationNetwork::make(defaults);
  EXPECT_NE(network.http, nullptr);
  EXPECT_NE(network.sockets, nullptr);
  EXPECT_EQ(network.http->requestTimeout(), std::chrono::seconds(60));

  // A named file that cannot be used stops both kinds of connection from being made.
  defaults.setExtraCAFile(file("missing.pem"));
  EXPECT_THROW((void)ApplicationNetwork::make(defaults), ExtraTrustError);
  EXPECT_THROW(URLSessionTransport(60, file("empty.pem")), ExtraTrustError);
  EXPECT_THROW(QtSocketTasks(file("empty.pem")), ExtraTrustError);
  // With no file passed, both constructors must fall back to the environment and fail there too.
  setEnv(file("missing.pem"));
  EXPECT_THROW(URLSessionTransport(60), ExtraTrustError);
  EXPECT_THROW(QtSocketTasks(), ExtraTrustError);

  // Absent or empty removes the setting.
  ::unsetenv("CORVANE_EXTRA_CA_FILE");
  defaults.setExtraCAFile(std::string());
  EXPECT_EQ(defaults.extraCAFile(), std::nullopt);
  defaults.setExtraCAFile(file("settings-ca.pem"));
  defaults.setExtraCAFile(std::nullopt);
  EXPECT_EQ(defaults.extraCAFile(), std::nullopt);
  EXPECT_NO_THROW((void)ApplicationNetwork::make(defaults));
}

// A system trust store of one certificate, counting its reads.
struct CountedSystemTrust {
  // The lambda captures this, so the object must stay where it was built; its atomic member
  // already rules out copying and moving.
  explicit CountedSystemTrust(const std::string& pem)
      : authorities([this, pem] {
          ++reads;
          return QList<QSslCertificate>{QSslCertificate(QByteArray::fromStdString(pem), QSsl::Pem)};
        }) {}
  // Declared before authorities, so the counter exists before the function that increments it is
  // handed over. It is atomic because one test loads from several threads.
  std::atomic<int> reads{0};
  SystemAuthorities authorities;
};

TEST_F(ExtraTrust, TheSystemsCertificatesAreReadOnceForEverySetUp) {
  const std::string systemPEM = selfSignedPEM("Corvane system CA");
  CountedSystemTrust system(systemPEM);

  // Without an extra file, or with one that cannot be used, nothing asks for them.
  (void)tlsConfiguration(std::nullopt, system.authorities);
  // The count of 0 afterwards shows that the extra file is judged before the system's certificates
  // are fetched.
  EXPECT_THROW((void)tlsConfiguration(file("empty.pem"), system.authorities), ExtraTrustError);
  EXPECT_EQ(system.reads, 0);

  // The first name is repeated at the end, so both a new file and one already used have to share
  // the single read.
  for (const char* name : {"settings-ca.pem", "env-ca.pem", "settings-ca.pem"}) {
    const auto configuration = tlsConfiguration(file(name), system.authorities);
    EXPECT_TRUE(trusts(configuration, systemPEM)) << name;
    // Two is the one certificate of the fake system store plus the one from the file.
    EXPECT_EQ(configuration.caCertificates().size(), 2) << name;
  }
  EXPECT_TRUE(trusts(tlsConfiguration(file("settings-ca.pem"), system.authorities), settingPEM));
  EXPECT_EQ(system.reads, 1);
  // The class's own count has to agree with the number of calls the lambda saw.
  EXPECT_EQ(system.authorities.reads(), 1u);
}

TEST_F(ExtraTrust, SetUpsOnSeveralThreadsShareOneRead) {
  CountedSystemTrust system(selfSignedPEM("Corvane system CA"));
  std::vector<std::thread> threads;
  std::atomic<int> trusted{0};
  for (int index = 0; index < 4; ++index) {
    // Capturing by reference works because all threads are joined before these locals go away.
    threads.emplace_back([&] {
      // Threads only add to an atomic counter; the expectations run on the test's thread after the
      // joins.
      if (tlsConfiguration(file("settings-ca.pem"), system.authorities).caCertificates().size() == 2) ++trusted;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(trusted, 4);
  EXPECT_EQ(system.reads, 1);
}

TEST_F(ExtraTrust, TheProcessReadsTheSystemsTrustStoreOnce) {
  const std::string named = file("settings-ca.pem");
  URLSessionTransport http(60, named);
  QtSocketTasks sockets(named);
  const auto configuration = tlsConfiguration(named);
  // This store is shared by the whole process, so the count is 1 whether the read happened here or
  // in an earlier test.
  EXPECT_EQ(SystemAuthorities::process().reads(), 1u);
  EXPECT_EQ(configuration.caCertificates().size(), QSslConfiguration::systemCaCertificates().size() + 1);
}

}  // namespace
}  // namespace corvane::app::kit
