// The data folder and its secrets belong to this account alone, and the local authority vouches
// for loopback names only.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "server_fixture.h"

namespace corvane::devservice::server::testing {
namespace {

namespace fs = std::filesystem;

// Uses lstat so that a symbolic link is judged by itself and not by its target. The failure value
// 0xffff lies outside the mask 07777, so a missing file can never match an expected mode.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0xffff;
  return info.st_mode & 07777;
}

// A file that cannot be opened gives an empty text, from which the PEM readers below then return
// null.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class DataFolderTest : public ServerTest {
 protected:
  fs::path dir() const { return dir_.path().toStdString(); }

  // Returns the outcome instead of asserting success, so that a test can examine a refused start.
  std::expected<std::unique_ptr<DevServer>, std::string> start_on_folder() {
    const std::vector<std::string> texts{"--port", "0", "--data", dir().string()};
    const std::vector<std::string_view> arguments(texts.begin(), texts.end());
    return DevServer::start(parse_arguments(arguments).value());
  }
};

TEST_F(DataFolderTest, TheFolderAndItsSecretsAreTheOwnersAlone) {
  stop();
  // 0755 lets others read but not write. That is corrected at the start, unlike the writable modes
  // in the next test.
  ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
  fs::remove(dir() / "ca.pem");  // a new authority is written
  start();
  EXPECT_EQ(mode_of(dir()), 0700u) << "a readable folder of this account's own is narrowed";
  EXPECT_EQ(mode_of(dir() / "ca-key.pem"), 0600u);
  EXPECT_EQ(mode_of(dir() / "state.sqlite"), 0600u);
}

TEST_F(DataFolderTest, AFolderOthersMayWriteIsRefused) {
  stop();
  // Write access for the group alone (0770) or for others alone (0702) is enough for a refusal,
  // just like both together (0777).
  for (const unsigned mode : {0777u, 0770u, 0702u}) {
    ASSERT_EQ(::chmod(dir().c_str(), mode), 0);
    auto started = start_on_folder();
    ASSERT_FALSE(started) << std::oct << mode;
    EXPECT_NE(started.error().find("written by other accounts"), std::string::npos) << started.error();
    // Narrowing the folder before refusing it would let a second start succeed on whatever others
    // had already put there.
    EXPECT_EQ(mode_of(dir()), mode) << "left as it was";
  }
  // The loop leaves the folder at 0702, on which this start would be refused as well.
  ASSERT_EQ(::chmod(dir().c_str(), 0700), 0);
  start();  // for TearDown
}

TEST_F(DataFolderTest, AKeyIsNeverWrittenThroughAPlantedLink) {
  stop();
  const fs::path elsewhere = dir() / "elsewhere.txt";
  { std::ofstream(elsewhere) << "someone else's file"; }
  fs::remove(dir() / "ca.pem");
  // A key written through this link would land in elsewhere.txt, under that file's own
  // permissions.
  fs::create_symlink(elsewhere, dir() / "ca-key.pem.partial");
  start();
  EXPECT_EQ(file_text(elsewhere), "someone else's file");
  // As mode_of does not follow links, this also fails if ca-key.pem itself ended up as a link.
  EXPECT_EQ(mode_of(dir() / "ca-key.pem"), 0600u);
  EXPECT_EQ(get("/api/auth/.well-known/openid-configuration").status, 200);
}

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using CertPtr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

// The BIO reads straight from `pem` without copying it, so the string must live until parsing is
// done. The certificate does not depend on it afterwards. Null if there is no readable
// certificate.
CertPtr read_cert_file(const fs::path& path) {
  const std::string pem = file_text(path);
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  CertPtr cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return cert;
}

KeyPtr read_key_file(const fs::path& path) {
  const std::string pem = file_text(path);
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  KeyPtr key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return key;
}

// A server certificate for `names` that the authority's own key signs.
CertPtr leaf_signed_by(X509* ca, EVP_PKEY* ca_key, EVP_PKEY* key, const char* names) {
  CertPtr cert(X509_new());
  // The field counts from zero: 2 means X.509 version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
  // Starts a minute in the past so that the certificate is already valid when it is checked right
  // away.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(ca));
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, ca, cert.get(), nullptr, nullptr, 0);
  X509_EXTENSION* names_extension = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, names);
  X509_add_ext(cert.get(), names_extension, -1);
  // X509_add_ext stores a copy, so this one still has to be freed here.
  X509_EXTENSION_free(names_extension);
  // Signed last, because the signature covers every field and extension set above.
  X509_sign(cert.get(), ca_key, EVP_sha256());
  return cert;
}

// The store holds only `ca`, so a leaf passes only if that authority vouches for it. The store
// takes its own reference, and the caller keeps ownership of both certificates.
int verify_error(X509* ca, X509* leaf) {
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, ca);
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  X509_STORE_CTX_init(context, store, leaf, nullptr);
  const int verified = X509_verify_cert(context);
  // Read before the context is freed, as the error is stored in it.
  const int error = verified == 1 ? X509_V_OK : X509_STORE_CTX_get_error(context);
  X509_STORE_CTX_free(context);
  X509_STORE_free(store);
  return error;
}

TEST_F(DataFolderTest, TrustingTheAuthorityTrustsLoopbackNamesOnly) {
  const CertPtr ca = read_cert_file(dir() / "ca.pem");
  const KeyPtr ca_key = read_key_file(dir() / "ca-key.pem");
  ASSERT_TRUE(ca && ca_key);
  const KeyPtr key(EVP_EC_gen("P-256"));
  struct Case {
    const char* names;
    int error;
  };
  // One name outside the constraints is enough to reject a certificate, even next to a permitted
  // one, as with localhost and bank.example. Addresses are constrained as well as DNS names.
  const Case cases[] = {
      {"IP:127.0.0.1,DNS:localhost", X509_V_OK},
      {"DNS:example.com", X509_V_ERR_PERMITTED_VIOLATION},
      {"DNS:localhost,DNS:bank.example", X509_V_ERR_PERMITTED_VIOLATION},
      {"IP:192.168.1.1", X509_V_ERR_PERMITTED_VIOLATION},
  };
  for (const Case& c : cases) {
    const CertPtr leaf = leaf_signed_by(ca.get(), ca_key.get(), key.get(), c.names);
    EXPECT_EQ(verify_error(ca.get(), leaf.get()), c.error) << c.names;
  }
}

TEST_F(DataFolderTest, AnAuthorityWithoutNameConstraintsIsReplaced) {
  stop();
  // An authority of an earlier start, without constraints: the same files, the extension removed.
  const CertPtr ca = read_cert_file(dir() / "ca.pem");
  const KeyPtr ca_key = read_key_file(dir() / "ca-key.pem");
  ASSERT_TRUE(ca && ca_key);
  // Without such an extension the index is -1 and the result null, so the assertion below also
  // proves that the authority had constraints to begin with. The removed extension belongs to the
  // caller.
  X509_EXTENSION* constraints = X509_delete_ext(ca.get(), X509_get_ext_by_NID(ca.get(), NID_name_constraints, -1));
  ASSERT_NE(constraints, nullptr);
  X509_EXTENSION_free(constraints);
  // The extensions are covered by the signature, so it has to be made anew. Signing with the same
  // key keeps certificate and key file a matching pair, which leaves the missing constraints as
  // the reason for replacement.
  ASSERT_GT(X509_sign(ca.get(), ca_key.get(), EVP_sha256()), 0);
  {
    // Freeing the BIO flushes and closes the file, which must happen before the server reads it.
    BIO* bio = BIO_new_file((dir() / "ca.pem").c_str(), "w");
    PEM_write_bio_X509(bio, ca.get());
    BIO_free(bio);
  }
  start();
  const CertPtr replaced = read_cert_file(dir() / "ca.pem");
  ASSERT_TRUE(replaced);
  EXPECT_GE(X509_get_ext_by_NID(replaced.get(), NID_name_constraints, -1), 0);
  // `ca` is still the altered certificate in memory, so a difference shows that the file was
  // rewritten.
  EXPECT_NE(X509_cmp(replaced.get(), ca.get()), 0);
}

}  // namespace
}  // namespace corvane::devservice::server::testing
