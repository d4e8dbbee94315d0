/*
 * Makes signed proofs for requests with a P-256 key that lives in a key store between runs. The
 * constructor either rebuilds the key from its stored 32-byte scalar or generates one and saves
 * it, so a constructed signer holds a usable key and its const methods only read it. `proof`
 * writes header and claims as JSON text, encodes both as base64url, signs the joined text and
 * appends the signature. Trouble with the key or the random generator surfaces as
 * std::runtime_error through `fail`. The clock is kept by reference and must outlive the signer.
 */
#include "app/kit/signin/DPoPSigner.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "app/kit/http/Base64URL.h"

namespace corvane::app::kit {
namespace {

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("DPoP key: ") + what); }

// A JSON string the way the proof's writer puts it: "/" escaped too.
std::string jsonQuoted(const std::string& text) {
  std::string out = "\"";
  for (char character : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the `< 0x20` test as
    // control characters. The cast lets the bytes of UTF-8 sequences through unchanged.
    auto c = static_cast<unsigned char>(character);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += character;
        }
    }
  }
  return out + "\"";
}

// Members already written as JSON values, keys in sorted order (the map's).
std::string object(const std::map<std::string, std::string>& members) {
  std::string out = "{";
  for (const auto& [name, value] : members) {
    // A size above 1 means a member already follows the opening brace, so an empty map gives {}
    // and no comma leads or trails.
    if (out.size() > 1) out += ',';
    out += jsonQuoted(name) + ':' + value;
  }
  return out + "}";
}

std::string stringsObject(const std::map<std::string, std::string>& members) {
  std::map<std::string, std::string> written;
  // `object` copies values verbatim, so plain strings have to be quoted before they reach it.
  for (const auto& [name, value] : members) written.emplace(name, jsonQuoted(value));
  return object(written);
}

std::string encodeText(const std::string& text) {
  return Base64URL::encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Bytes sha256(const std::string& text) {
  Bytes digest(SHA256_DIGEST_LENGTH);
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  return digest;
}

std::string randomUUID() {
  std::uint8_t bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) fail("the random generator failed");
  // Sets the version 4 and variant bits of a random UUID and leaves the other 122 random: 0xAB
  // here becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
    out += hex;
  }
  return out;
}

// The URL without query and fragment.
std::string htu(const std::string& url) {
  std::size_t cut = url.find_first_of("?#");
  return cut == std::string::npos ? url : url.substr(0, cut);
}

}  // namespace

// Sole owner of the OpenSSL key, so it is handled through unique_ptr; a copy would free `pkey`
// twice. EVP_PKEY_free ignores null, which lets a Key abandoned before `pkey` is set be destroyed
// normally.
struct DeviceKeyDPoPSigner::Key {
  EVP_PKEY* pkey = nullptr;
  Bytes publicPoint;  // 0x04 || X || Y
  ~Key() { EVP_PKEY_free(pkey); }

  void readPublicPoint() {
    // One marker byte plus two 32-byte coordinates. `jwk` slices at fixed offsets, so any other
    // length or marker is refused here.
    publicPoint.assign(65, 0);
    std::size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_PUB_KEY, publicPoint.data(), publicPoint.size(),
                                        &length) != 1 ||
        length != 65 || publicPoint[0] != 0x04) {
      fail("no uncompressed public key");
    }
  }

  static std::unique_ptr<Key> generate() {
    auto key = std::make_unique<Key>();
    key->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!key->pkey) fail("generation failed");
    key->readPublicPoint();
    return key;
  }

  // From the raw 32-byte private scalar; the public point is derived from it.
  static std::unique_ptr<Key> restore(const Bytes& scalar) {
    if (scalar.size() != 32) fail("a stored key is not a P-256 scalar");
    auto key = std::make_unique<Key>();
    EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    BIGNUM* priv = BN_secure_new();
    EC_POINT* point = group ? EC_POINT_new(group) : nullptr;
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    OSSL_PARAM* params = nullptr;
    unsigned char pub[65];
    // The chain stops at the first failure and throws nothing, so each outcome reaches the frees
    // below. The scalar must lie between 1 and the group order minus 1; the public point is then
    // the generator times that scalar, and both go into the new key.
    bool ok = group && priv && point && builder && context && BN_bin2bn(scalar.data(), 32, priv) && !BN_is_zero(priv) &&
              BN_cmp(priv, EC_GROUP_get0_order(group)) < 0 &&
              EC_POINT_mul(group, point, priv, nullptr, nullptr, nullptr) == 1 &&
              EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, pub, sizeof pub, nullptr) == 65 &&
              OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) == 1 &&
              OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_PRIV_KEY, priv) == 1 &&
              OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, pub, sizeof pub) == 1 &&
              (params = OSSL_PARAM_BLD_to_param(builder)) != nullptr && EVP_PKEY_fromdata_init(context) == 1 &&
              EVP_PKEY_fromdata(context, &key->pkey, EVP_PKEY_KEYPAIR, params) == 1;
    // These calls accept null, which covers whatever the chain did not get to create.
    // BN_clear_free also wipes the scalar. The throw has to wait until after them or the objects
    // would leak.
    OSSL_PARAM_free(params);
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_BLD_free(builder);
    EC_POINT_free(point);
    BN_clear_free(priv);
    EC_GROUP_free(group);
    if (!ok) fail("a stored key cannot be restored");
    key->readPublicPoint();
    return key;
  }

  Bytes privateScalar() const {
    BIGNUM* priv = nullptr;
    if (EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_PRIV_KEY, &priv) != 1) fail("no private scalar");
    Bytes scalar(32);
    // Pads with zeros on the left, so a scalar whose top byte is zero still fills the 32 bytes
    // `restore` insists on.
    int written = BN_bn2binpad(priv, scalar.data(), 32);
    BN_clear_free(priv);
    if (written != 32) fail("no private scalar");
    return scalar;
  }

  // ECDSA with SHA-256 as the 64-byte r || s.
  Bytes sign(const std::string& input) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // Room enough for the longest DER signature of this curve: two integers of up to 35 bytes with
    // their headers, plus a 2-byte sequence header, make 72.
    Bytes der(80);
    std::size_t derLength = der.size();
    bool ok = context && EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, pkey) == 1 &&
              EVP_DigestSign(context, der.data(), &derLength, reinterpret_cast<const unsigned char*>(input.data()),
                             input.size()) == 1;
    EVP_MD_CTX_free(context);
    if (!ok) fail("signing failed");
    const unsigned char* cursor = der.data();
    ECDSA_SIG* signature = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(derLength));
    if (!signature) fail("signing failed");
    Bytes raw(64);
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(signature, &r, &s);
    // DER integers vary in length, while the raw form needs exactly 32 bytes each: an `r` of 31
    // significant bytes gets one leading zero. Both numbers belong to `signature`, so they are
    // copied out before it is freed.
    ok = BN_bn2binpad(r, raw.data(), 32) == 32 && BN_bn2binpad(s, raw.data() + 32, 32) == 32;
    ECDSA_SIG_free(signature);
    if (!ok) fail("signing failed");
    return raw;
  }
};

DeviceKeyDPoPSigner::DeviceKeyDPoPSigner(const std::string& tag, DPoPKeyStore& keyStore, const KitClock& clock)
    : clock_(clock) {
  if (auto stored = keyStore.load(tag)) {
    if (stored->isEnclave) fail("a hardware key is stored, and this device has no hardware keys");
    key_ = Key::restore(stored->data);
    OPENSSL_cleanse(stored->data.data(), stored->data.size());
    return;
  }
  key_ = Key::generate();
  Bytes scalar = key_->privateScalar();
  try {
    // If saving fails, the scalar copy is wiped and the exception leaves the constructor. No
    // signer then works with a key the next start could not load.
    keyStore.save(tag, scalar, false);
  } catch (...) {
    OPENSSL_cleanse(scalar.data(), scalar.size());
    throw;
  }
  OPENSSL_cleanse(scalar.data(), scalar.size());
}

// Defined here because unique_ptr needs the complete `Key` to destroy it, and the header only
// declares that type.
DeviceKeyDPoPSigner::~DeviceKeyDPoPSigner() = default;

std::map<std::string, std::string> DeviceKeyDPoPSigner::jwk() const {
  // X occupies bytes 1 to 32 and Y bytes 33 to 64; byte 0 is the format marker.
  std::span<const std::uint8_t> point(key_->publicPoint);
  return {{"kty", "EC"},
          {"crv", "P-256"},
          {"x", Base64URL::encode(point.subspan(1, 32))},
          {"y", Base64URL::encode(point.subspan(33, 32))}};
}

std::string DeviceKeyDPoPSigner::thumbprint() const {
  auto key = jwk();
  // The hash depends on the exact bytes, so member order and the absence of spaces must not
  // change. Base64url text has no characters that need escaping.
  std::string canonical = R"({"crv":"P-256","kty":"EC","x":")" + key["x"] + R"(","y":")" + key["y"] + R"("})";
  return Base64URL::encode(sha256(canonical));
}

std::string DeviceKeyDPoPSigner::proof(const std::string& method, const std::string& url,
                                       const std::optional<std::string>& accessToken,
                                       const std::optional<std::string>& nonce) const {
  std::string header =
      object({{"typ", jsonQuoted("dpop+jwt")}, {"alg", jsonQuoted("ES256")}, {"jwk", stringsObject(jwk())}});
  std::string upper = method;
  // Converts ASCII letters only, whatever the locale: "get" becomes "GET".
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // Whole seconds, held within the integers a JSON reader takes exactly.
  double seconds = std::floor(clock_.now().time_since_epoch().count());
  // Has to come before the clamp, which would pass a NaN through; converting that to an integer is
  // undefined.
  if (!std::isfinite(seconds)) seconds = 0;
  seconds = std::clamp(seconds, -9007199254740991.0, 9007199254740991.0);
  std::map<std::string, std::string> claims{{"jti", jsonQuoted(randomUUID())},
                                            {"htm", jsonQuoted(upper)},
                                            {"htu", jsonQuoted(htu(url))},
                                            {"iat", std::to_string(static_cast<long long>(seconds))}};
  // The proof names the access token by its hash, which ties the two together without repeating
  // the token.
  if (accessToken) claims.emplace("ath", jsonQuoted(Base64URL::encode(sha256(*accessToken))));
  if (nonce) claims.emplace("nonce", jsonQuoted(*nonce));
  // The signature covers this encoded text, and the same string is sent, so the JSON is never
  // written a second time.
  std::string input = encodeText(header) + "." + encodeText(object(claims));
  return input + "." + Base64URL::encode(key_->sign(input));
}

}  // namespace corvane::app::kit
