// The device certificate record: read with the record rules, written in the signed order.
#include "groupbase/certificate_json.h"

#include <string>

#include <gtest/gtest.h>

#include "json/read.h"
#include "json/write.h"

namespace corvane::groupbase {
namespace {

// A certificate's members in table order, without the braces, so cases can add to it.
const std::string kMembers =
    R"("v":1,"product":"corvane","org":"org-1","user":"u.1","device":"d:1","kind":"user",)"
    R"("signatureKey":"c2lnbmF0dXJl","issuedAt":"2024-01-01T00:00:00Z","expiresAt":"2025-01-01T00:00:00.5Z")";

// The same values as kMembers, given in field order. The two must change together, since the tests
// compare one with the other.
DeviceCertificate certificate() {
  return {
      1, "corvane", "org-1", "u.1", "d:1", "user", "c2lnbmF0dXJl", "2024-01-01T00:00:00Z", "2025-01-01T00:00:00.5Z"};
}

TEST(DeviceCertificateJson, WritesTheSignedFormInTableOrder) {
  // The comparison is of whole strings, so a changed member order or added whitespace fails it.
  EXPECT_EQ(json::to_json(certificate()), "{" + kMembers + "}");
  const SignedCertificate signed_certificate{certificate(), "c2ln"};
  EXPECT_EQ(json::to_json(signed_certificate), R"({"cert":{)" + kMembers + R"(},"sig":"c2ln"})");
}

// The four texts are the plain object, one with an unknown key in front, one with expiresAt moved
// to the start, and the array form, where position alone names the field.
TEST(DeviceCertificateJson, ReadsObjectAndArrayFormsAndDropsUnknownKeys) {
  const std::string texts[] = {
      "{" + kMembers + "}",
      R"({"isAdmin":true,)" + kMembers + "}",
      R"({"expiresAt":"2025-01-01T00:00:00.5Z","v":1,"product":"corvane","org":"org-1","user":"u.1",)"
      R"("device":"d:1","kind":"user","signatureKey":"c2lnbmF0dXJl","issuedAt":"2024-01-01T00:00:00Z"})",
      R"([1,"corvane","org-1","u.1","d:1","user","c2lnbmF0dXJl","2024-01-01T00:00:00Z","2025-01-01T00:00:00.5Z"])",
  };
  for (const auto& text : texts) {
    const auto read_back = json::read<DeviceCertificate>(text);
    ASSERT_TRUE(read_back.has_value()) << text << ": " << read_back.error().message();
    EXPECT_EQ(*read_back, certificate()) << text;
    // Writing back shows that the input's form leaves no trace: isAdmin is gone and the reordered
    // members are in table order again.
    EXPECT_EQ(json::to_json(*read_back), "{" + kMembers + "}") << text;
  }
}

TEST(DeviceCertificateJson, ReadingChecksFormOnlyNotContent) {
  // A key that is not base64url, a time that is not a time, an unknown product: all read, since
  // the checks belong to the certificate's users.
  std::string text = "{" + kMembers + "}";
  // The first pair spells out its type so that the bare braces after it can convert to it. Each
  // text to replace must occur in kMembers, because replace throws when find returns npos.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"c2lnbmF0dXJl", "not base64!"},
                                 {"2024-01-01T00:00:00Z", "yesterday"},
                                 {"corvane", "other"}}) {
    text.replace(text.find(from), from.size(), to);
  }
  const auto read_back = json::read<DeviceCertificate>(text);
  ASSERT_TRUE(read_back.has_value()) << read_back.error().message();
  EXPECT_EQ(read_back->signature_key, "not base64!");
  EXPECT_EQ(read_back->issued_at, "yesterday");
}

TEST(DeviceCertificateJson, VersionIsAnUnsigned8BitInteger) {
  // This tail closes the object itself, so a case supplies just the value of v after the opening
  // brace.
  const std::string rest = R"("product":"corvane","org":"o","user":"u","device":"d","kind":"bot","signatureKey":"k",)"
                           R"("issuedAt":"i","expiresAt":"e"})";
  // The bounds 0 and 255 read, while 256 and -1 are integers out of range and fail as an invalid
  // value. 1.0 and 1e0 equal one but are written as floating point, so they fail as an invalid
  // type, as the quoted "1" does.
  const struct {
    const char* v;
    const char* refusal;  // nullptr: read
  } cases[] = {
      {"0", nullptr},
      {"255", nullptr},
      {"256", "invalid value: integer `256`, expected u8"},
      {"-1", "invalid value: integer `-1`, expected u8"},
      {"1.0", "invalid type: floating point `1.0`, expected u8"},
      {"1e0", "invalid type: floating point `1e0`, expected u8"},
      {"\"1\"", "invalid type: string, expected u8"},
  };
  for (const auto& c : cases) {
    const auto read_back = json::read<DeviceCertificate>(std::string(R"({"v":)") + c.v + "," + rest);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(read_back.has_value()) << c.v << ": " << read_back.error().message();
      // std::to_string prints the small integer as digits, so 255 compares equal to the case's own
      // text.
      EXPECT_EQ(std::to_string(read_back->v), c.v);
    } else {
      ASSERT_FALSE(read_back.has_value()) << c.v;
      EXPECT_EQ(read_back.error().description, c.refusal) << c.v;
    }
  }
}

TEST(SignedCertificateJson, RefusesACertificateOrSignatureThatDoesNotRead) {
  // Works on a copy and erases from the comma before expiresAt to the end of the text, which
  // removes just that member because it is the last one.
  std::string without_expiry = kMembers;
  without_expiry.erase(without_expiry.find(R"(,"expiresAt")"));
  // Unknown keys are dropped, but a repeated known key is refused, as the second sig shows. In the
  // last case sig comes first and reads well, so the refusal comes from the nested array, which
  // has 8 elements and lacks the ninth, expiresAt.
  const struct {
    std::string text;
    const char* refusal;
  } cases[] = {
      {R"({"cert":{)" + without_expiry + R"(},"sig":"s"})", "missing field `expiresAt`"},
      {R"({"cert":{)" + kMembers + R"(}})", "missing field `sig`"},
      {R"({"cert":{)" + kMembers + R"(},"sig":"s","sig":"t"})", "duplicate field `sig`"},
      {R"({"cert":null,"sig":"s"})", "invalid type: null, expected struct DeviceCertificate"},
      {R"({"sig":"s","cert":[1,"p","o","u","d","k","s","i"]})",
       "invalid length 8, expected struct DeviceCertificate with 9 elements"},
  };
  for (const auto& c : cases) {
    const auto read_back = json::read<SignedCertificate>(c.text);
    ASSERT_FALSE(read_back.has_value()) << c.text;
    // The comparison uses the bare description, while the other tests print message() when a read
    // fails unexpectedly.
    EXPECT_EQ(read_back.error().description, c.refusal) << c.text;
  }
}

TEST(SignedCertificateJson, ReadsWithExtraKeysAndAsAnArray) {
  const SignedCertificate expected{certificate(), "c2ln"};
  // The unknown note holds an object with an array inside, so skipping it has to pass over a whole
  // nested value and still find sig and cert after it. The second text mixes the forms: the outer
  // record is an array with the certificate first and the signature second, and the certificate
  // within it is an object.
  const std::string texts[] = {
      R"({"note":{"a":[1]},"sig":"c2ln","cert":{)" + kMembers + R"(},"more":null})",
      R"([{)" + kMembers + R"(},"c2ln"])",
  };
  for (const auto& text : texts) {
    const auto read_back = json::read<SignedCertificate>(text);
    ASSERT_TRUE(read_back.has_value()) << text << ": " << read_back.error().message();
    EXPECT_EQ(*read_back, expected) << text;
  }
}

}  // namespace
}  // namespace corvane::groupbase
