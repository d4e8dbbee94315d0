/*
 * Issues a fresh P-256 server certificate for loopback at each call of prepare_tls(), signed by an
 * authority that lives on disk. The authority is loaded first and replaced when it fails a check;
 * its key then signs the server certificate. Both certificates come from make_cert(), which
 * differs only in issuer, lifetime and extensions. OpenSSL objects sit in owning pointers, and key
 * text is wiped once it has served. The PEM helpers report failure as an empty string or a null
 * pointer, which their callers must check.
 */
#include "devservice/server/local_ca.h"

#include "devservice/server/private_folder.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

namespace corvane::devservice::server {
namespace {

// These deleters let the functions below return early at any failed step and still free what they
// had made.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

constexpr long kDay = 86'400;
// The full mask permits the single address 127.0.0.1. Being critical, the constraint makes a
// verifier that cannot process it reject the chain instead of ignoring it.
constexpr const char* kLoopbackOnly = "critical,permitted;IP:127.0.0.1/255.255.255.255,permitted;DNS:localhost";

std::string bio_text(BIO* bio) {
  // data points into the BIO's own buffer, so the text must be copied before the caller frees the
  // BIO.
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::string cert_pem(X509* cert) {
  const Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
  return bio_text(bio.get());
}

// The key as PKCS#8 PEM; the memory BIO is cleared before it is freed.
std::string key_pem(EVP_PKEY* key) {
  const Bio bio(BIO_new(BIO_s_secmem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) return {};
  return bio_text(bio.get());
}

Key read_key(const std::string& pem) {
  // The BIO reads pem in place without copying it; pem outlives it here. Text that does not parse
  // gives a null Key.
  const Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

Cert read_cert(const std::string& pem) {
  const Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

bool add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // Values such as "hash" and "keyid:always" are computed from the certificates in this context,
  // so the subject's public key must be set before its extensions are added.
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) return false;
  // X509_add_ext stores a copy, so the extension made here is freed whether or not adding worked;
  // -1 appends it at the end.
  const bool added = X509_add_ext(cert, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

bool random_serial(X509* cert) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  bytes[0] &= 0x7f;  // positive
  BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
  // Writes into the serial number the certificate already owns, so there is nothing to hand over;
  // BN_free accepts null.
  const bool set = number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) != nullptr;
  BN_free(number);
  return set;
}

// A certificate for `key` named `common_name`, valid from an hour ago for `days`, signed by
// `issuer_key` (itself when `issuer` is null).
Cert make_cert(EVP_PKEY* key, const char* common_name, long days, X509* issuer, EVP_PKEY* issuer_key,
               const std::initializer_list<std::pair<int, const char*>>& extensions) {
  Cert cert(X509_new());
  // Version numbers count from zero: 2 means X.509 v3, the version that may carry extensions.
  if (!cert || X509_set_version(cert.get(), 2) != 1 || !random_serial(cert.get())) return nullptr;
  // Starting an hour back lets a client whose clock runs slightly behind accept the new
  // certificate. Both offsets are seconds from now: 30 days gives 30 * 86400 = 2592000.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * kDay);
  if (X509_set_pubkey(cert.get(), key) != 1) return nullptr;
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Corvane development"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // For a self-signed certificate the signer is the certificate itself, so its subject name must
  // be complete before it is copied as the issuer name.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  if (X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1) return nullptr;
  for (const auto& [nid, value] : extensions) {
    if (!add_extension(cert.get(), signer, nid, value)) return nullptr;
  }
  // Signing comes last because the signature covers every field and extension set above. X509_sign
  // returns the signature's size, 0 on failure.
  if (X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0) return nullptr;
  return cert;
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::expected<void, std::string> write_file(const std::filesystem::path& path, const std::string& text,
                                            bool owner_only) {
  // The partial file lies beside its target, so the rename stays within one file system and
  // readers of path find the old text or the new, not half of one.
  const std::filesystem::path partial = path.string() + ".partial";
  if (owner_only) {
    // Made 0600 by the call that creates it: a key is never readable by others, not for a moment.
    if (auto wrote = write_new_private_file(partial, text); !wrote) return wrote;
  } else {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected("cannot write " + partial.string());
    out << text;
    // Flushing brings out a write error, such as a full disk, before the rename replaces the old
    // file.
    if (!out.flush()) return std::unexpected("cannot write " + partial.string());
  }
  std::error_code error;
  std::filesystem::rename(partial, path, error);
  if (error) return std::unexpected("cannot write " + path.string() + ": " + error.message());
  return {};
}

struct LocalAuthority {
  Key key;
  Cert cert;
};

// The authority kept in `dir`, or a new one written there when there is none (or it does not
// read, or its key is not its certificate's).
std::expected<LocalAuthority, std::string> load_or_make_authority(const std::filesystem::path& dir) {
  const std::filesystem::path cert_path = dir / "ca.pem";
  const std::filesystem::path key_path = dir / "ca-key.pem";
  // Either file alone is of no use, so a missing one leads to a new pair.
  if (std::filesystem::exists(cert_path) && std::filesystem::exists(key_path)) {
    auto cert_text = read_file(cert_path);
    auto key_text = read_file(key_path);
    // A failed read is not reported: control falls through to making a new authority, as it does
    // when a check below fails.
    if (cert_text && key_text) {
      LocalAuthority kept{read_key(*key_text), read_cert(*cert_text)};
      OPENSSL_cleanse(key_text->data(), key_text->size());
      // An authority from before the name constraints is replaced: trusting it trusts any name.
      if (kept.key && kept.cert && X509_check_private_key(kept.cert.get(), kept.key.get()) == 1 &&
          X509_cmp_current_time(X509_get0_notAfter(kept.cert.get())) > 0 &&
          X509_get_ext_by_NID(kept.cert.get(), NID_name_constraints, -1) >= 0) {
        return kept;
      }
    }
  }
  LocalAuthority made{Key(EVP_EC_gen("P-256")), nullptr};
  if (!made.key) return std::unexpected("cannot make the authority's key");
  // With a null issuer the certificate is signed by its own key. pathlen:0 lets it sign server
  // certificates but no further authority beneath it.
  made.cert = make_cert(made.key.get(), "Corvane development authority", 3650, nullptr, made.key.get(),
                        {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                         {NID_key_usage, "critical,keyCertSign,cRLSign"},
                         {NID_subject_key_identifier, "hash"},
                         // Whoever trusts ca.pem trusts it for this machine's loopback names only.
                         {NID_name_constraints, kLoopbackOnly}});
  if (!made.cert) return std::unexpected("cannot make the authority's certificate");
  std::string key_text = key_pem(made.key.get());
  // The key goes first. If the process stops before ca.pem is written, the next start finds no
  // certificate or one that does not match the key, and makes both again.
  auto wrote_key = write_file(key_path, key_text, true);
  OPENSSL_cleanse(key_text.data(), key_text.size());
  if (!wrote_key) return std::unexpected(wrote_key.error());
  if (auto wrote = write_file(cert_path, cert_pem(made.cert.get()), false); !wrote)
    return std::unexpected(wrote.error());
  return made;
}

}  // namespace

// Wipes the key's characters before the string releases them. It also runs on a moved-from
// identity, whose string is still valid to use.
TlsIdentity::~TlsIdentity() { OPENSSL_cleanse(private_key_pem.data(), private_key_pem.size()); }

std::expected<TlsIdentity, std::string> prepare_tls(const std::filesystem::path& dir) {
  auto authority = load_or_make_authority(dir);
  if (!authority) return std::unexpected(authority.error());
  const Key key(EVP_EC_gen("P-256"));
  if (!key) return std::unexpected("cannot make the server key");
  // Clients match the address they dialled against the subject alternative names; both lie within
  // the authority's name constraints, without which the chain would not verify. "keyid:always"
  // needs the authority's subject key identifier, which is why the authority carries one.
  const Cert cert = make_cert(key.get(), "127.0.0.1", 30, authority->cert.get(), authority->key.get(),
                              {{NID_basic_constraints, "critical,CA:FALSE"},
                               {NID_key_usage, "critical,digitalSignature"},
                               {NID_ext_key_usage, "serverAuth"},
                               {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                               {NID_authority_key_identifier, "keyid:always"}});
  if (!cert) return std::unexpected("cannot make the server certificate");
  // The server key is not written to disk here: it leaves only inside the returned identity.
  TlsIdentity identity(cert_pem(cert.get()), key_pem(key.get()), cert_pem(authority->cert.get()));
  // An empty text means that encoding failed, so no identity with a part missing is returned.
  if (identity.certificate_pem.empty() || identity.private_key_pem.empty() || identity.ca_pem.empty()) {
    return std::unexpected("cannot encode the certificates");
  }
  return identity;
}

}  // namespace corvane::devservice::server
