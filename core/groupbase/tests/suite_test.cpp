// The room suites and the refusal of every other MLS cipher suite.
#include <gtest/gtest.h>

#include "groupbase/suite.h"

namespace corvane::groupbase {
namespace {

TEST(Suite, OfTheTwoRoomSuites) {
  EXPECT_EQ(Suite::of(mls::CipherSuite{0x0001}), Suite(Suite::Classic));
  EXPECT_EQ(Suite::of(mls::CipherSuite{0x004E}), Suite(Suite::PostQuantum));
  EXPECT_EQ(Suite(Suite::Classic).cipher_suite(), mls::CipherSuite{0x0001});
  EXPECT_EQ(Suite(Suite::PostQuantum).cipher_suite(), mls::CipherSuite{0x004E});
  // from_flag is compared with a bare enumerator here, while of gives a result that can also hold
  // an error.
  EXPECT_EQ(Suite::from_flag(true), Suite::PostQuantum);
  EXPECT_EQ(Suite::from_flag(false), Suite::Classic);
  EXPECT_EQ(Suite(Suite::Classic).key_size(), 16u);
  EXPECT_EQ(Suite(Suite::PostQuantum).key_size(), 32u);
}

TEST(Suite, RefusalNamesTheCipherSuite) {
  const struct {
    uint16_t code;
    // The first four codes are refused under their registered MLS names. The last two have no
    // name, so the text falls back to the code as four uppercase hex digits, zero-padded: 0 gives
    // 0x0000.
    const char* text;
  } cases[] = {
      {0x0002, "unsupported ciphersuite MLS_128_DHKEMP256_AES128GCM_SHA256_P256"},
      {0x0003, "unsupported ciphersuite MLS_128_DHKEMX25519_CHACHA20POLY1305_SHA256_Ed25519"},
      {0x0007, "unsupported ciphersuite MLS_256_DHKEMP384_AES256GCM_SHA384_P384"},
      {0x004D, "unsupported ciphersuite MLS_256_XWING_CHACHA20POLY1305_SHA256_Ed25519"},
      {0x0000, "unsupported ciphersuite 0x0000"},
      {0xF042, "unsupported ciphersuite 0xF042"},
  };
  for (const auto& c : cases) {
    const auto suite = Suite::of(mls::CipherSuite{c.code});
    // The assertion ends the test here when a suite is accepted, because calling error() on a
    // result that holds a value is undefined.
    ASSERT_FALSE(suite.has_value()) << c.code;
    EXPECT_EQ(suite.error().message(), c.text);
    EXPECT_EQ(suite.error().kind(), Error::Kind::Message);
  }
}

TEST(Suite, SavedNames) {
  EXPECT_EQ(Suite(Suite::Classic).name(), "Classic");
  EXPECT_EQ(Suite(Suite::PostQuantum).name(), "PostQuantum");
  EXPECT_EQ(Suite::from_name("Classic"), Suite(Suite::Classic));
  EXPECT_EQ(Suite::from_name("PostQuantum"), Suite(Suite::PostQuantum));
  // Saved names must match exactly: an empty name, another letter case or a trailing space gives
  // no suite. The streamed name shows which input failed.
  for (const char* name : {"", "classic", "POSTQUANTUM", "PostQuantum "}) EXPECT_FALSE(Suite::from_name(name)) << name;
}

}  // namespace
}  // namespace corvane::groupbase
