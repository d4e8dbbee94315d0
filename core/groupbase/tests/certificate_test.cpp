// Device certificates: their signing bytes and identity form, which identities are acceptable, and
// when the authority trusts a member.
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "crypto/ed25519.h"
#include "groupbase/certificate.h"
#include "groupbase/certificate_authority.h"
#include "groupbase/checked_certificates.h"
#include "json/write.h"
#include "keys/base64.h"

namespace corvane::groupbase {
namespace {

using crypto::Bytes;

// The parentheses give a count and a value: 32 bytes, the length of an Ed25519 seed, each 0xa1.
// Ed25519 derives keys and signatures from the seed alone, so every run works with the same ones.
const Bytes kAuthoritySeed(32, 0xa1);
const Bytes kDeviceSeed(32, 0xd1);

// The result is dereferenced without a check, so the seed must be one the crypto library accepts;
// callers here always pass 32 bytes.
Bytes public_key_of(const Bytes& seed) { return *crypto::ed25519_public_key(seed); }

std::string as_text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// The base that the tests copy and then alter. The initialiser is positional, so it must follow
// the field order of DeviceCertificate: adding or moving a field there shifts every value after
// it. One time has a fraction and the other has none, so both accepted forms are in use
// throughout.
DeviceCertificate device_certificate() {
  return {1,
          "corvane",
          "org-1",
          "user.1",
          "device:1",
          "user",
          keys::to_b64url(public_key_of(kDeviceSeed)),
          "2025-01-01T00:00:00Z",
          "2026-01-01T00:00:00.000Z"};
}

// Signed by the authority over the certificate's canonical bytes, or over `signed_bytes` if given.
SignedCertificate sign(const DeviceCertificate& cert, std::optional<Bytes> signed_bytes = std::nullopt) {
  // Only the signed message is replaced by `signed_bytes`. The returned certificate is still
  // `cert`, which is how a test gets a certificate whose signature covers some other form of it.
  const Bytes message = signed_bytes ? *signed_bytes : certificate_bytes(cert);
  return {cert, keys::to_b64url(*crypto::ed25519_sign(kAuthoritySeed, message))};
}

std::string identity_text(const SignedCertificate& signed_certificate) {
  return as_text(encode_credential_identity(signed_certificate));
}

// The same bytes written with one of the spare bits of the last character set: not canonical.
std::string with_spare_bit_set(const std::string& text) {
  // Must stay in base64url order, since a character's index here is taken as its 6-bit value.
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out = text;
  // Canonical text leaves the spare bits zero, so the last index is even and `| 1` changes the
  // text but not the decoded bytes: A (0) becomes B (1). A 32-byte key takes 43 characters with 2
  // spare bits at the end, a 64-byte signature 86 characters with 4. The text must be non-empty
  // and unpadded, because a character outside the alphabet would give an index past its end.
  out.back() = kAlphabet[kAlphabet.find(out.back()) | 1];
  return out;
}

// Built during static initialisation, which runs in order of definition within a source file, so
// it has to stay below kAuthoritySeed.
const CertificateAuthority kAuthority{"corvane", "org-1", public_key_of(kAuthoritySeed)};

TEST(CertificateBytes, LabelLineThenCompactJsonInDeclaredOrder) {
  // Values of one letter keep the whole expected text readable. This test pins the exact bytes: a
  // change to the label, the key order or the spacing changes what is signed, and signatures made
  // over the old bytes stop verifying.
  const DeviceCertificate cert{1, "corvane", "o", "u", "d", "bot", "k", "2025-01-01T00:00:00Z", "2026-01-01T00:00:00Z"};
  EXPECT_EQ(as_text(certificate_bytes(cert)),
            "corvane-chat device certificate v1\n"
            R"({"v":1,"product":"corvane","org":"o","user":"u","device":"d","kind":"bot","signatureKey":"k",)"
            R"("issuedAt":"2025-01-01T00:00:00Z","expiresAt":"2026-01-01T00:00:00Z"})");
  // The label is 34 characters and its line feed makes 35. The rest must be exactly as long as the
  // JSON writer's output, with nothing after it.
  EXPECT_EQ(certificate_bytes(cert).size(), 35 + json::to_json(cert).size());
}

TEST(CertificateBytes, StringsCarryOnlyTheFixedEscapes) {
  DeviceCertificate cert = device_certificate();
  // A mix of characters that need an escape (quote, backslash, control characters) and ones that
  // must pass as they are (slash, 0x7f and the two UTF-8 bytes of é).
  cert.user = "a\"b\\c/d\x01\x1f\b\t\n\f\r\x7f\xc3\xa9";
  const std::string text = as_text(certificate_bytes(cert));
  EXPECT_NE(text.find(R"("user":"a\"b\\c/d\u0001\u001f\b\t\n\f\r)"
                      "\x7f\xc3\xa9\""),
            std::string::npos)
      << text;
}

TEST(CredentialIdentity, CertFirstThenSigWithoutWhitespace) {
  const SignedCertificate signed_certificate = sign(device_certificate());
  // The expected text is put together by hand around the JSON of the certificate, so it pins the
  // outer object: its two keys, their order and the absence of spaces.
  EXPECT_EQ(identity_text(signed_certificate),
            R"({"cert":)" + json::to_json(signed_certificate.cert) + R"(,"sig":")" + signed_certificate.sig + R"("})");
  const auto decoded = decode_credential_identity(encode_credential_identity(signed_certificate));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, signed_certificate);
}

// One change to a well-signed certificate, re-signed so that only the change is at fault.
struct CertificateCase {
  const char* name;
  // Applied to a fresh copy of the base certificate before it is signed.
  std::function<void(DeviceCertificate&)> change;
  bool acceptable;
};

TEST(CredentialIdentity, AcceptableOnlyWithinTheRules) {
  // Two of the cases below capture this by reference, so it must outlive the loop that runs them.
  const std::string key = keys::to_b64url(public_key_of(kDeviceSeed));
  // The id limits are tested on both sides: 1 and 128 characters pass, 0 and 129 fail. Key lengths
  // 31 and 33 surround the valid 32. A key with spare bits set decodes to the same 32 bytes and is
  // still refused, while one `=` of padding is let through. The expiry with `+00:00` names a valid
  // instant, but only the form ending in Z is read.
  const CertificateCase cases[] = {
      {"as issued", [](DeviceCertificate&) {}, true},
      {"a bot", [](DeviceCertificate& c) { c.kind = "bot"; }, true},
      {"ids of 1 character", [](DeviceCertificate& c) { c.org = c.user = c.device = "x"; }, true},
      {"device id of 128 characters", [](DeviceCertificate& c) { c.device = std::string(128, 'd'); }, true},
      {"every id character", [](DeviceCertificate& c) { c.user = "AZaz09-.:_"; }, true},
      {"version 2", [](DeviceCertificate& c) { c.v = 2; }, false},
      {"version 0", [](DeviceCertificate& c) { c.v = 0; }, false},
      {"unknown product", [](DeviceCertificate& c) { c.product = "other"; }, false},
      {"kind admin", [](DeviceCertificate& c) { c.kind = "admin"; }, false},
      {"kind in upper case", [](DeviceCertificate& c) { c.kind = "User"; }, false},
      {"device id of 129 characters", [](DeviceCertificate& c) { c.device = std::string(129, 'd'); }, false},
      {"empty org", [](DeviceCertificate& c) { c.org.clear(); }, false},
      {"user id with a space", [](DeviceCertificate& c) { c.user = "user 1"; }, false},
      {"user id with a non-ASCII letter", [](DeviceCertificate& c) { c.user = "us\xc3\xa9r"; }, false},
      {"org id with a slash", [](DeviceCertificate& c) { c.org = "org/1"; }, false},
      {"31-byte signature key", [](DeviceCertificate& c) { c.signature_key = keys::to_b64url(Bytes(31, 1)); }, false},
      {"33-byte signature key", [](DeviceCertificate& c) { c.signature_key = keys::to_b64url(Bytes(33, 1)); }, false},
      {"signature key with spare bits set", [&](DeviceCertificate& c) { c.signature_key = with_spare_bit_set(key); },
       false},
      {"signature key with padding", [&](DeviceCertificate& c) { c.signature_key = key + "="; }, true},
      {"unreadable issue time", [](DeviceCertificate& c) { c.issued_at = "2025-01-01"; }, false},
      {"unreadable expiry", [](DeviceCertificate& c) { c.expires_at = "2026-01-01T00:00:00+00:00"; }, false},
  };
  for (const auto& c : cases) {
    DeviceCertificate cert = device_certificate();
    c.change(cert);
    // Decoding is given no authority key and no time, so a pass here means the form is acceptable,
    // not that the signature verifies or that the certificate is still current.
    const auto decoded = decode_credential_identity(encode_credential_identity(sign(cert)));
    EXPECT_EQ(decoded.has_value(), c.acceptable) << c.name;
  }
}

TEST(CredentialIdentity, SignatureMustBeBase64urlOf64Bytes) {
  SignedCertificate signed_certificate = sign(device_certificate());
  const std::string good = signed_certificate.sig;
  // Decoded to its 64 raw bytes so that the first case can drop one and encode the remaining 63
  // afresh, giving well-formed base64url of the wrong length.
  const Bytes signature = *keys::from_b64url(good);
  // The last two cases keep the proper 86 characters. One sets a spare bit in the final character;
  // the other ends in `+`, which belongs to the ordinary base64 alphabet, where base64url has `-`.
  const std::string refused[] = {
      keys::to_b64url(Bytes(signature.begin(), signature.end() - 1)),  // 63 bytes
      keys::to_b64url(Bytes(65, 7)),
      "",
      with_spare_bit_set(good),
      good.substr(0, 85) + "+",
  };
  for (const auto& sig : refused) {
    signed_certificate.sig = sig;
    EXPECT_FALSE(decode_credential_identity(encode_credential_identity(signed_certificate)).has_value()) << sig;
  }
}

TEST(CredentialIdentity, JsonFormRules) {
  const SignedCertificate signed_certificate = sign(device_certificate());
  const std::string cert = json::to_json(signed_certificate.cert);
  // Carries its own quotes, so the cases can paste it in as a complete JSON value.
  const std::string sig = "\"" + signed_certificate.sig + "\"";
  // Order, whitespace and unknown keys are free, and an array of certificate then signature is
  // read as well. A repeated key is refused even when both values are identical. For "version as
  // text" the 5 characters `"v":1` are swapped for `"v":"1"`; `replace` throws if `find` does not
  // locate them, so that case relies on the compact form of the JSON.
  const struct {
    const char* name;
    std::string text;
    bool acceptable;
  } cases[] = {
      {"compact", identity_text(signed_certificate), true},
      {"sig first, spaces, extra keys", " {\"extra\": [1, {}], \"sig\" : " + sig + ",\n\"cert\": " + cert + "} \n",
       true},
      {"as an array", "[" + cert + "," + sig + "]", true},
      {"repeated sig", R"({"cert":)" + cert + R"(,"sig":)" + sig + R"(,"sig":)" + sig + "}", false},
      {"repeated cert", R"({"cert":)" + cert + R"(,"cert":)" + cert + R"(,"sig":)" + sig + "}", false},
      {"missing sig", R"({"cert":)" + cert + "}", false},
      {"sig not a text", R"({"cert":)" + cert + R"(,"sig":64})", false},
      {"text after the value", identity_text(signed_certificate) + "x", false},
      {"two values", identity_text(signed_certificate) + "{}", false},
      {"version as text",
       R"({"cert":)" + std::string(cert).replace(cert.find("\"v\":1"), 5, "\"v\":\"1\"") + R"(,"sig":)" + sig + "}",
       false},
      {"not JSON", "cert", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_credential_identity(crypto::as_bytes(c.text));
    EXPECT_EQ(decoded.has_value(), c.acceptable) << c.name;
  }
}

TEST(CertificateAuthority, TrustsAWellSignedMemberOfItsOrganisation) {
  const SignedCertificate signed_certificate = sign(device_certificate());
  // The second argument is the signature key of the member's leaf. It has to be the key named in
  // the certificate, here the one made from kDeviceSeed.
  const auto cert = kAuthority.validate(encode_credential_identity(signed_certificate), public_key_of(kDeviceSeed));
  ASSERT_TRUE(cert.has_value());
  EXPECT_EQ(*cert, device_certificate());
}

TEST(CertificateAuthority, ChecksTheSignatureOverTheCanonicalBytes) {
  const DeviceCertificate cert = device_certificate();
  const std::string canonical = json::to_json(cert);
  const SignedCertificate good = sign(cert);
  const Bytes device_key = public_key_of(kDeviceSeed);

  // Re-formatted in transit: other key order, whitespace, extra keys. Still trusted.
  const std::string reformatted = R"({ "sig": ")" + good.sig + R"(", "cert": { "expiresAt": ")" + cert.expires_at +
                                  R"(", "isAdmin": true, "v": 1, "product": "corvane", "org": "org-1", "user": )"
                                  R"("user.1", "device": "device:1", "kind": "user", "signatureKey": ")" +
                                  cert.signature_key + R"(", "issuedAt": ")" + cert.issued_at + R"(" } })";
  // The signed bytes are rebuilt from the fields that were read, not taken from the text that
  // arrived. That is why key order and spaces do not matter, and why `isAdmin` gives nothing: it
  // is no part of what was signed.
  EXPECT_TRUE(kAuthority.validate(crypto::as_bytes(reformatted), device_key).has_value());

  // Signed over any other serialisation: never trusted, even when that form is what travels.
  std::string pretty =
      "{\n  \"v\": 1,\n  \"product\": \"corvane\",\n  \"org\": \"org-1\",\n  \"user\": \"user.1\",\n"
      "  \"device\": \"device:1\",\n  \"kind\": \"user\",\n  \"signatureKey\": \"" +
      cert.signature_key + "\",\n  \"issuedAt\": \"" + cert.issued_at + "\",\n  \"expiresAt\": \"" + cert.expires_at +
      "\"\n}";
  // The label line is right, so the layout of the JSON is the only difference from the canonical
  // bytes.
  const Bytes pretty_bytes = crypto::to_bytes(crypto::as_bytes("corvane-chat device certificate v1\n" + pretty));
  const SignedCertificate signed_pretty = sign(cert, pretty_bytes);
  // First the signature over the indented form travels with a compact certificate; below, the
  // indented text itself travels. Both fail, because verification rebuilds the compact form either
  // way.
  EXPECT_FALSE(kAuthority.validate(encode_credential_identity(signed_pretty), device_key).has_value());
  const std::string pretty_identity = R"({"cert":)" + pretty + R"(,"sig":")" + signed_pretty.sig + R"("})";
  EXPECT_FALSE(kAuthority.validate(crypto::as_bytes(pretty_identity), device_key).has_value());

  // Signed over the JSON without the label line.
  const SignedCertificate without_label = sign(cert, crypto::to_bytes(crypto::as_bytes(canonical)));
  // The label ties a signature to this one purpose: the authority's signature over the bare JSON
  // does not count as a certificate signature.
  EXPECT_FALSE(kAuthority.validate(encode_credential_identity(without_label), device_key).has_value());
}

TEST(CertificateAuthority, RefusesOtherOrganisationsProductsKeysAndSigners) {
  const Bytes device_key = public_key_of(kDeviceSeed);
  DeviceCertificate other_org = device_certificate();
  // `sign` uses the trusted authority's key for this one too, so its signature is valid and the
  // organisation alone must cause the refusal.
  other_org.org = "org-2";
  DeviceCertificate other_product = device_certificate();
  other_product.product = "trellan";
  const SignedCertificate good = sign(device_certificate());
  SignedCertificate tampered = good;
  // The signature still covers `user.1`, so the rebuilt bytes no longer match it.
  tampered.cert.user = "user.2";
  const Bytes other_seed(32, 0xee);
  // Made by hand because `sign` always uses kAuthoritySeed. The message is the correct one and
  // only the signing key differs.
  const Bytes other_signature = *crypto::ed25519_sign(other_seed, certificate_bytes(device_certificate()));
  const SignedCertificate other_signer{device_certificate(), keys::to_b64url(other_signature)};
  const struct {
    const char* name;
    Bytes identity;
    Bytes leaf_key;
  } cases[] = {
      {"another organisation, well signed", encode_credential_identity(sign(other_org)), device_key},
      {"another product, well signed", encode_credential_identity(sign(other_product)), device_key},
      {"another leaf signature key", encode_credential_identity(good), public_key_of(other_seed)},
      {"an empty leaf signature key", encode_credential_identity(good), Bytes{}},
      {"changed after signing", encode_credential_identity(tampered), device_key},
      {"signed by another authority", encode_credential_identity(other_signer), device_key},
      {"not an identity", Bytes{'{', '}'}, device_key},
  };
  for (const auto& c : cases) EXPECT_FALSE(kAuthority.validate(c.identity, c.leaf_key).has_value()) << c.name;

  // The authority of the other organisation trusts its own member.
  const CertificateAuthority other_authority{"corvane", "org-2", public_key_of(kAuthoritySeed)};
  // The same certificate was refused in the table above. The signing key is unchanged, so what
  // differs is the organisation this authority was set up for.
  EXPECT_TRUE(other_authority.validate(encode_credential_identity(sign(other_org)), device_key).has_value());
  // A malformed authority key trusts nobody.
  const CertificateAuthority broken_authority{"corvane", "org-1", Bytes(31)};
  // Constructing an authority with a 31-byte key raises nothing; the bad key shows up as a refusal
  // of a certificate that kAuthority trusts.
  EXPECT_FALSE(broken_authority.validate(encode_credential_identity(good), device_key).has_value());
}

// The room's remembered answers must be the authority's answers for the exact identity and leaf
// key asked about: an identity checked once with its own key is still refused with another key,
// a refusal stays a refusal, and asking again changes nothing.
TEST(CheckedCertificates, AnswersAsTheAuthorityForEachIdentityAndKey) {
  const Bytes device_key = public_key_of(kDeviceSeed);
  const Bytes other_key = public_key_of(Bytes(32, 0xee));
  const SignedCertificate good = sign(device_certificate());
  SignedCertificate tampered = good;
  tampered.cert.user = "user.2";
  // The order matters. The trusted pair is asked first, so a memory that looked up the identity
  // alone would wrongly answer "trusted" for the next two cases, which differ only in the leaf
  // key.
  const struct {
    const char* name;
    Bytes identity;
    Bytes leaf_key;
    bool trusted;
  } cases[] = {
      {"a well-signed member", encode_credential_identity(good), device_key, true},
      {"the same identity with another leaf key", encode_credential_identity(good), other_key, false},
      {"the same identity with an empty leaf key", encode_credential_identity(good), Bytes{}, false},
      {"changed after signing", encode_credential_identity(tampered), device_key, false},
      {"not an identity", Bytes{'{', '}'}, device_key, false},
  };
  const CheckedCertificates checked(kAuthority);
  // Round 0 asks each pair for the first time and round 1 asks for all of them again, after both
  // trusted and refused answers have been given.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      const auto answer = checked.validate(c.identity, c.leaf_key);
      EXPECT_EQ(answer.has_value(), c.trusted) << c.name << ", round " << round;
      // Compares the certificate handed back as well, not just whether there is one.
      EXPECT_EQ(answer, kAuthority.validate(c.identity, c.leaf_key)) << c.name << ", round " << round;
    }
  }
  // Another room's authority remembers nothing of this one's answers.
  const CheckedCertificates other_org(CertificateAuthority{"corvane", "org-2", public_key_of(kAuthoritySeed)});
  // The same identity and key that `checked` has trusted twice, now refused because this authority
  // serves org-2.
  EXPECT_FALSE(other_org.validate(encode_credential_identity(good), device_key).has_value());
}

TEST(Expired, AtOrAfterTheExpiryOrWhenUnreadable) {
  DeviceCertificate cert = device_certificate();
  // One and a half seconds after the epoch, which is 1500 in the milliseconds `expired` takes. At
  // 1499 the certificate is still good; at exactly 1500 it has expired.
  cert.expires_at = "1970-01-01T00:00:01.500Z";
  EXPECT_FALSE(expired(cert, 1499));
  EXPECT_TRUE(expired(cert, 1500));
  EXPECT_TRUE(expired(cert, 1501));
  // Times before 1970 count as negative: this is -1000, so -1001 is one millisecond before the
  // expiry.
  cert.expires_at = "1969-12-31T23:59:59Z";
  EXPECT_FALSE(expired(cert, -1001));
  EXPECT_TRUE(expired(cert, -1000));
  cert.expires_at = "next year";
  // Even at the earliest time that can be expressed, an expiry that cannot be read counts as
  // passed, so no clock setting makes such a certificate current.
  EXPECT_TRUE(expired(cert, std::numeric_limits<int64_t>::min()));
}

}  // namespace
}  // namespace corvane::groupbase
