/*
 * Tests the DPoP proofs made by DeviceKeyDPoPSigner and the way it keeps its key in a store. A
 * fixed clock and an in-memory store stand in for the real ones, which makes the issue time
 * predictable and lets tests plant or inspect stored keys. Proofs are split at their dots, decoded
 * and parsed, and their signature is verified directly with OpenSSL using the public key the
 * signer reports. The remaining tests cover key reuse per tag, the thumbprint, and stored keys
 * that can't be restored.
 */
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <map>

#include "app/kit/http/Base64URL.h"
#include "app/kit/http/JSONValue.h"
#include "app/kit/signin/DPoPSigner.h"

namespace corvane::app::kit {
namespace {

// The fraction of .75 is deliberate input for "iat": cutting it off gives 1700000000, while
// rounding would give 1700000001.
class FixedClock final : public KitClock {
 public:
  Date now() const override { return Date(std::chrono::duration<double>(1700000000.75)); }
};

// Refuses to overwrite a tag, so a signer that saves a second key for a known tag fails loudly.
// The members are public so that tests can plant keys without going through save().
class MemoryKeyStore final : public DPoPKeyStore {
 public:
  std::optional<StoredDPoPKey> load(const std::string& tag) override {
    auto found = items.find(tag);
    if (found == items.end()) return std::nullopt;
    return found->second;
  }
  void save(const std::string& tag, const Bytes& data, bool isEnclave) override {
    // Counted before the insert, so a refused save shows up in the count as well.
    ++saves;
    if (!items.emplace(tag, StoredDPoPKey{data, isEnclave}).second) throw std::runtime_error("duplicate");
  }
  void remove(const std::string& tag) noexcept override { items.erase(tag); }

  std::map<std::string, StoredDPoPKey> items;
  int saves = 0;
};

// Records a failure for undecodable input but still returns a string, so the test runs on to its
// own checks.
std::string decodedText(const std::string& part) {
  auto bytes = Base64URL::decode(part);
  EXPECT_TRUE(bytes);
  return bytes ? std::string(bytes->begin(), bytes->end()) : "";
}

// Empty pieces are kept and the text after the last dot is always added: "a.b.c" gives three
// pieces, and text without a dot gives one.
std::vector<std::string> parts(const std::string& jwt) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t dot; (dot = jwt.find('.', start)) != std::string::npos; start = dot + 1)
    out.push_back(jwt.substr(start, dot - start));
  out.push_back(jwt.substr(start));
  return out;
}

// Verifies a raw r||s ES256 signature with the JWK's public key.
bool verifies(const std::map<std::string, std::string>& jwk, const std::string& input, const Bytes& raw) {
  auto x = Base64URL::decode(jwk.at("x"));
  auto y = Base64URL::decode(jwk.at("y"));
  // 0x04 marks an uncompressed point; with 32 bytes each for x and y, the whole is 65 bytes.
  Bytes point{0x04};
  point.insert(point.end(), x->begin(), x->end());
  point.insert(point.end(), y->begin(), y->end());
  OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
  OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_fromdata_init(context);
  EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params);
  ECDSA_SIG* signature = ECDSA_SIG_new();
  // OpenSSL verifies ECDSA signatures in DER form, so the raw halves are first turned into an
  // ECDSA_SIG. It takes ownership of both numbers, which is why they aren't freed separately
  // below. The input must hold at least 64 bytes.
  ECDSA_SIG_set0(signature, BN_bin2bn(raw.data(), 32, nullptr), BN_bin2bn(raw.data() + 32, 32, nullptr));
  unsigned char* der = nullptr;
  // With a null output pointer, OpenSSL allocates the DER buffer itself, hence the OPENSSL_free
  // below.
  int derLength = i2d_ECDSA_SIG(signature, &der);
  EVP_MD_CTX* verify = EVP_MD_CTX_new();
  bool ok = key && EVP_DigestVerifyInit(verify, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestVerify(verify, der, static_cast<std::size_t>(derLength),
                             reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
  EVP_MD_CTX_free(verify);
  OPENSSL_free(der);
  ECDSA_SIG_free(signature);
  EVP_PKEY_free(key);
  EVP_PKEY_CTX_free(context);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(builder);
  return ok;
}

// GoogleTest builds a new fixture for each test, so the store starts empty and its save count at
// zero.
class DPoP : public ::testing::Test {
 protected:
  FixedClock clock;
  MemoryKeyStore store;
};

TEST_F(DPoP, ProofWithoutTokenOrNonceHasTheFourClaimsAndVerifies) {
  DeviceKeyDPoPSigner signer("tag", store, clock);
  std::string proof = signer.proof("get", "https://api.example/v1/x?q=1#frag", std::nullopt, std::nullopt);
  auto pieces = parts(proof);
  ASSERT_EQ(pieces.size(), 3u);
  std::string header = decodedText(pieces[0]);
  std::string claimsText = decodedText(pieces[1]);
  // Finding the text with rfind at position 0 is a "starts with" test; it pins the member order of
  // the header as well as its values.
  EXPECT_EQ(header.rfind(R"({"alg":"ES256","jwk":{"crv":"P-256","kty":"EC","x":")", 0), 0u) << header;
  EXPECT_TRUE(header.ends_with(R"("},"typ":"dpop+jwt"})")) << header;
  // The raw JSON escapes its slashes; the parsed value compared further down has plain ones. The
  // query and fragment passed to proof() are gone in both.
  EXPECT_NE(claimsText.find(R"("htu":"https:\/\/api.example\/v1\/x")"), std::string::npos) << claimsText;

  auto claims = JSONValue::parse(claimsText);
  const auto* members = claims.objectValue();
  ASSERT_TRUE(members);
  std::vector<std::string> names;
  for (const auto& [name, value] : *members) names.push_back(name);
  // Comparing the full list also proves that "ath" and "nonce" are left out when no token or nonce
  // is given.
  EXPECT_EQ(names, (std::vector<std::string>{"htm", "htu", "iat", "jti"}));
  EXPECT_EQ(members->at("htm"), JSONValue("GET"));
  EXPECT_EQ(members->at("htu"), JSONValue("https://api.example/v1/x"));
  EXPECT_EQ(members->at("iat").intValue(), 1700000000);
  EXPECT_EQ(members->at("jti").stringValue()->size(), 36u);

  auto signature = Base64URL::decode(pieces[2]);
  ASSERT_TRUE(signature);
  // Must hold before verifies() runs, since that reads two 32-byte halves without checking the
  // length.
  ASSERT_EQ(signature->size(), 64u);
  EXPECT_TRUE(verifies(signer.jwk(), pieces[0] + "." + pieces[1], *signature));
  (*signature)[5] ^= 1;
  // The flipped bit lies in byte 5, inside r. This shows that verifies() can reject, so the
  // success above means something.
  EXPECT_FALSE(verifies(signer.jwk(), pieces[0] + "." + pieces[1], *signature));
}

TEST_F(DPoP, TokenAndNonceAddAthAndNonce) {
  DeviceKeyDPoPSigner signer("tag", store, clock);
  auto claims = JSONValue::parse(decodedText(parts(signer.proof("POST", "https://a.example/t", "token", "n-1"))[1]));
  // RFC 9449's ath is base64url(SHA-256("token")).
  const auto* members = claims.objectValue();
  ASSERT_TRUE(members);
  EXPECT_EQ(members->at("ath"), JSONValue("PEaenWxYddN6Q_NT1PiOYfz4EsZu7jRXRlpAsNpBU-A"));
  EXPECT_EQ(members->at("nonce"), JSONValue("n-1"));
}

TEST_F(DPoP, TwoSignersForOneTagShareOneKey) {
  DeviceKeyDPoPSigner first("tag", store, clock);
  DeviceKeyDPoPSigner second("tag", store, clock);
  // The second signer has to load what the first one saved.
  EXPECT_EQ(store.saves, 1);
  EXPECT_EQ(first.jwk(), second.jwk());
  EXPECT_EQ(first.thumbprint(), second.thumbprint());
  EXPECT_EQ(first.thumbprint().size(), 43u);
  EXPECT_EQ(store.items.at("tag").data.size(), 32u);
  EXPECT_FALSE(store.items.at("tag").isEnclave);
  DeviceKeyDPoPSigner other("other", store, clock);
  EXPECT_NE(other.thumbprint(), first.thumbprint());
}

TEST_F(DPoP, ThumbprintFollowsRFC7638) {
  DeviceKeyDPoPSigner signer("tag", store, clock);
  auto key = signer.jwk();
  // RFC 7638 hashes the required members in lexicographic order without whitespace, so this string
  // must match to the byte. Adding "alg" or a blank would change the thumbprint.
  std::string canonical = R"({"crv":"P-256","kty":"EC","x":")" + key["x"] + R"(","y":")" + key["y"] + R"("})";
  Bytes digest(32);
  unsigned int length = 0;
  EVP_Digest(canonical.data(), canonical.size(), digest.data(), &length, EVP_sha256(), nullptr);
  EXPECT_EQ(signer.thumbprint(), Base64URL::encode(digest));
}

TEST_F(DPoP, StoredKeysThatCannotBeRestoredAreErrorsAndStayStored) {
  store.items["hardware"] = StoredDPoPKey{Bytes(40, 1), true};
  store.items["short"] = StoredDPoPKey{Bytes(31, 1), false};
  store.items["zero"] = StoredDPoPKey{Bytes(32, 0), false};
  // Taken as a big-endian number, 32 bytes of 0xFF are 2^256 - 1, which is above the order of
  // P-256 and so no valid private key.
  store.items["order"] = StoredDPoPKey{Bytes(32, 0xFF), false};
  for (const char* tag : {"hardware", "short", "zero", "order"}) {
    EXPECT_THROW(DeviceKeyDPoPSigner(tag, store, clock), std::runtime_error) << tag;
  }
  // The throw alone wouldn't prove that no replacement key was attempted, because the store's
  // "duplicate" error is a std::runtime_error too. The keys were planted directly in items, so any
  // save would show here.
  EXPECT_EQ(store.saves, 0);
  EXPECT_EQ(store.items.size(), 4u);
}

}  // namespace
}  // namespace corvane::app::kit
