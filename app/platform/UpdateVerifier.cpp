/*
 * Holds the maker's public keys and answers whether a feed is signed by one of them for this
 * product and host. The constructor parses the keys once and fails early on a bad one, so verify
 * only has to try them. verify runs the plain text checks first, then rebuilds the signed message
 * and accepts the first key that matches.
 */
#include "app/platform/UpdateVerifier.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <QUrl>

#include "app/kit/http/Base64URL.h"
#include "app/platform/UpdateError.h"

namespace corvane::app::platform {

struct UpdateVerifier::Keys {
  struct Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  std::vector<std::unique_ptr<EVP_PKEY, Free>> list;
};

namespace {

// Needs a fresh context for each key. OpenSSL reports a mismatch as 0 and other failures possibly
// as negative values, so only 1 counts as success.
bool accepts(EVP_PKEY* key, const kit::Bytes& signature, const std::string& message) {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key) != 1) return false;
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace

UpdateVerifier::UpdateVerifier(std::string product, const std::vector<std::string>& publicKeys, std::string makerDomain)
    : product_(std::move(product)), makerDomain_(std::move(makerDomain)), keys_(std::make_unique<Keys>()) {
  for (const auto& text : publicKeys) {
    auto bytes = kit::Base64URL::decode(text);
    if (!bytes) throw UpdateError::badKey();
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes->data(), bytes->size());
    if (key == nullptr) {
      char reason[256] = "invalid Ed25519 public key";
      // Takes the oldest queued error as the text. The queue belongs to the thread, so it is
      // emptied before throwing to keep leftovers out of later reports.
      if (unsigned long code = ERR_get_error(); code != 0) ERR_error_string_n(code, reason, sizeof reason);
      ERR_clear_error();
      throw UpdateKeyError(reason);
    }
    // The list takes ownership of the key here.
    keys_->list.emplace_back(key);
  }
  if (keys_->list.empty()) throw UpdateError::badKey();
}

// Defined here and not in the header because unique_ptr needs the complete Keys type to destroy
// it.
UpdateVerifier::~UpdateVerifier() = default;
UpdateVerifier::UpdateVerifier(UpdateVerifier&&) noexcept = default;
UpdateVerifier& UpdateVerifier::operator=(UpdateVerifier&&) noexcept = default;

bool UpdateVerifier::isTrustedURL(const std::string& url) const {
  constexpr std::string_view scheme = "https://";
  if (!url.starts_with(scheme) || makerDomain_.empty()) return false;
  const std::string_view rest = std::string_view(url).substr(scheme.size());
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // A user part ("maker@evil") makes the host what follows the '@': refuse it outright.
  if (authority.find('@') != std::string_view::npos) return false;
  const std::string_view host = authority.substr(0, authority.find(':'));
  if (host != makerDomain_) return false;
  // Qt must read the same host, or another reader of the url could fetch elsewhere.
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  return parsed.isValid() && parsed.scheme() == QStringLiteral("https") &&
         parsed.host(QUrl::FullyEncoded).toStdString() == makerDomain_;
}

bool UpdateVerifier::verify(const UpdateFeed& feed) const {
  try {
    if (feed.product != product_) return false;
    if (!isTrustedURL(feed.url)) return false;
    if (feed.hasLineBreakInSignedField()) return false;
    auto signature = kit::Base64URL::decode(feed.signature);
    if (!signature) return false;
    const std::string message = feed.signedMessage();
    // One matching key is enough, so several keys can be valid side by side.
    for (const auto& key : keys_->list) {
      if (accepts(key.get(), *signature, message)) return true;
    }
    // Failed attempts can leave errors in the thread's OpenSSL queue, where later code would find
    // them.
    ERR_clear_error();
    return false;
  } catch (...) {
    return false;
  }
}

}  // namespace corvane::app::platform
