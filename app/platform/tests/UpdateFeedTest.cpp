/*
 * Checks the update feed: its signed text, its signature, its JSON form and the hosts it may point
 * to. A feed is filled in, signed with a fresh key, and then changed or passed to a verifier that
 * holds the matching public key. The signature covers the fields that decide what gets installed
 * but not the notes, and most cases follow from that split. The last test covers how update errors
 * read as text.
 */
#include <gtest/gtest.h>

#include "app/platform/UpdateError.h"
#include "app/platform/UpdateFeed.h"
#include "app/platform/UpdateVerifier.h"
#include "app/platform/tests/UpdateKeys.h"

namespace corvane::app::platform {
namespace {

using testing::SigningKey;

// The members depend on their order: the verifier needs the key's public text and the feed its
// private half, so the key must be declared first.
class UpdateFeedTest : public ::testing::Test {
 protected:
  SigningKey key = SigningKey::generate();
  UpdateVerifier verifier{"chat", {key.publicText}, testing::testDomain};
  UpdateFeed feed = testing::sampleFeed().signedWith(key.privateKey);
};

TEST_F(UpdateFeedTest, SignedTextIsEightLinesWithTheLowerCasedDigest) {
  // The copy keeps the signature made over the lower-case digest. It can verify only because the
  // signed text lower-cases the digest first.
  auto upper = feed;
  upper.sha256 = std::string(64, 'A');
  EXPECT_EQ(upper.signedMessage(),
            std::string(UpdateFeed::label) +
                "\nchat\n2.0\n120\n6.1\nhttps://example.com/chat/download/linux/corvane-2.0.tar.gz"
                "\n1234\n" +
                std::string(64, 'a'));
  EXPECT_TRUE(verifier.verify(upper)) << "upper-case digest verifies with the lower-case signature";
  // An Ed25519 signature has 64 bytes, or 512 bits. At 6 bits a character that takes 86 characters
  // of base64url without padding.
  EXPECT_EQ(feed.signature.size(), 86u);
}

TEST_F(UpdateFeedTest, VerificationTable) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    void (*change)(UpdateFeed&);
    bool valid;
  };
  const Case cases[] = {
      {"unchanged", [](UpdateFeed&) {}, true},
      {"notes changed", [](UpdateFeed& f) { f.notes = "Other notes"; }, true},
      {"notes removed", [](UpdateFeed& f) { f.notes.reset(); }, true},
      {"product", [](UpdateFeed& f) { f.product = "mail"; }, false},
      {"version", [](UpdateFeed& f) { f.version = "2.1"; }, false},
      {"build", [](UpdateFeed& f) { f.build = 121; }, false},
      {"minimumSystemVersion", [](UpdateFeed& f) { f.minimumSystemVersion = "6.2"; }, false},
      {"url", [](UpdateFeed& f) { f.url += "x"; }, false},
      {"size", [](UpdateFeed& f) { f.size = 1235; }, false},
      {"sha256", [](UpdateFeed& f) { f.sha256 = std::string(64, 'b'); }, false},
      {"padded base64",
       [](UpdateFeed& f) {
         // Turns base64url into standard base64: the two differing characters are swapped, and
         // "==" brings 86 characters up to 88, a multiple of four.
         std::string s = f.signature;
         for (char& c : s) c = c == '-' ? '+' : c == '_' ? '/' : c;
         f.signature = s + "==";
       },
       true},
      {"signature not base64", [](UpdateFeed& f) { f.signature = "!!"; }, false},
      {"signature empty", [](UpdateFeed& f) { f.signature = ""; }, false},
  };
  for (const auto& c : cases) {
    // Each row starts from the signed feed again, so changes do not add up.
    UpdateFeed changed = feed;
    c.change(changed);
    EXPECT_EQ(verifier.verify(changed), c.valid) << c.name;
  }
}

TEST_F(UpdateFeedTest, OnlyTheMakersOwnHttpsHostIsTrusted) {
  struct Case {
    const char* url;
    bool trusted;
  };
  const Case cases[] = {
      {"https://example.com/a.tar.gz", true},
      {"https://example.com:8443/a.tar.gz", true},
      {"http://example.com/a.tar.gz", false},
      {"HTTPS://example.com/a.tar.gz", false},
      {"https://EXAMPLE.com/a.tar.gz", false},
      {"https://downloads.example.com/a.tar.gz", false},
      {"https://ex%61mple.com/a.tar.gz", false},
      {"https://example.com@evil.net/a.tar.gz", false},
      {"https://maker@evil/", false},
      {"https://example.com.evil.net/", false},
      {"https://evil.net/?https://example.com/", false},
  };
  for (const auto& c : cases) {
    UpdateFeed changed = feed;
    changed.url = c.url;
    EXPECT_EQ(verifier.isTrustedURL(c.url), c.trusted) << c.url;
    // Signed again after the change, so the signature is right and only the address can cause a
    // refusal.
    EXPECT_EQ(verifier.verify(changed.signedWith(key.privateKey)), c.trusted) << c.url << " even when signed";
  }
}

TEST_F(UpdateFeedTest, ALineBreakInASignedFieldIsRefused) {
  UpdateFeed broken = testing::sampleFeed();
  // The signed text separates its fields by line breaks, so this version would read as a version
  // line followed by a build line. Signing throws, while verify() just answers false.
  broken.version = "2.0\n120";
  EXPECT_THROW(broken.signedWith(key.privateKey), std::runtime_error);
  broken.signature = feed.signature;
  EXPECT_FALSE(verifier.verify(broken));
  UpdateFeed notes = feed;
  // Notes are not in the signed text, so a line break there does no harm.
  notes.notes = "line one\nline two";
  EXPECT_TRUE(verifier.verify(notes));
}

TEST_F(UpdateFeedTest, KeysAreTriedInOrderAndMustBeReadable) {
  const SigningKey second = SigningKey::generate();
  UpdateVerifier both("chat", {key.publicText, second.publicText}, testing::testDomain);
  // The signature fits only the second key, so a mismatch with the first must not end the search.
  EXPECT_TRUE(both.verify(testing::sampleFeed().signedWith(second.privateKey)));
  EXPECT_FALSE(verifier.verify(testing::sampleFeed().signedWith(second.privateKey)));

  // 32 bytes are 256 bits, which take 43 base64url characters without padding. The padded form is
  // accepted as well.
  EXPECT_EQ(key.publicText.size(), 43u);
  EXPECT_NO_THROW(UpdateVerifier("chat", {key.publicText + "="}, testing::testDomain));
  // Turns the outcome into text. A key of the wrong size has an exception type of its own and no
  // UpdateError text.
  auto thrown = [](const std::vector<std::string>& keys) -> std::string {
    try {
      UpdateVerifier("chat", keys, testing::testDomain);
      return "none";
    } catch (const UpdateError& error) {
      return error.what();
    } catch (const UpdateKeyError&) {
      return "key size";
    }
  };
  // Still 43 characters, but * is outside the alphabet, so decoding fails. The 31-byte key further
  // down decodes well and fails on its size.
  EXPECT_EQ(thrown({key.publicText.substr(0, 42) + "*"}), "badKey");
  EXPECT_EQ(thrown({}), "badKey");
  EXPECT_EQ(thrown({kit::Base64URL::encode(kit::Bytes(31, 7))}), "key size");
}

TEST_F(UpdateFeedTest, DecodingRules) {
  EXPECT_EQ(UpdateFeed::decode(feed.json()), feed);
  auto withoutNotes = feed;
  withoutNotes.notes.reset();
  // Missing notes are left out of the JSON rather than written as null.
  EXPECT_EQ(withoutNotes.json().find("notes"), std::string::npos);
  EXPECT_EQ(UpdateFeed::decode(withoutNotes.json()), withoutNotes);

  // The members without braces or signature, so each row can add its own ending.
  const std::string base = R"("product":"chat","version":"2","build":1,"minimumSystemVersion":"6",)"
                           R"("url":"https://example.com/a","size":1,"sha256":"ab")";
  struct Case {
    std::string json;
    bool decodes;
  };
  // Decoding checks presence, type and range, not the signature or the digest's length: "x" and
  // "ab" pass. Null notes and unknown members are accepted. A size of 18446744073709551615 is 2^64
  // - 1, too large for a signed 64-bit number.
  const Case cases[] = {
      {"{" + base + R"(,"signature":"x"})", true},
      {"{" + base + R"(,"signature":"x","notes":null,"extra":1})", true},
      {"{" + base + "}", false},
      {"{" + base + R"(,"signature":7})", false},
      {R"({"product":"chat","version":"2","build":1.5,"minimumSystemVersion":"6","url":"https://e/a","size":1,"sha256":"a","signature":"x"})",
       false},
      {R"({"product":"chat","version":"2","build":"1","minimumSystemVersion":"6","url":"https://e/a","size":1,"sha256":"a","signature":"x"})",
       false},
      {R"({"product":"chat","version":"2","build":1,"minimumSystemVersion":"6","url":"not a url","size":1,"sha256":"a","signature":"x"})",
       false},
      {R"({"product":"chat","version":"2","build":1,"minimumSystemVersion":"6","url":"https://e/a","size":18446744073709551615,"sha256":"a","signature":"x"})",
       false},
      {"[]", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // Only the decoding error is caught, so any other exception fails the test.
    bool decoded = true;
    try {
      (void)UpdateFeed::decode(c.json);
    } catch (const UpdateFeedDecodingError&) {
      decoded = false;
    }
    EXPECT_EQ(decoded, c.decodes) << c.json;
  }
}

TEST(UpdateErrorText, ReadsLikeItsCase) {
  EXPECT_STREQ(UpdateError::installFailed("archive must hold one app").what(),
               "installFailed(\"archive must hold one app\")");
  EXPECT_STREQ(UpdateError::badSignature().what(), "badSignature");
  EXPECT_STREQ(UpdateError::downloadFailed("feed HTTP 304").what(), "downloadFailed(\"feed HTTP 304\")");
}

}  // namespace
}  // namespace corvane::app::platform
