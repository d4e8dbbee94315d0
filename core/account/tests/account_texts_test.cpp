// The signed account texts and the two link digests, byte for byte.
#include "account/account_texts.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "crypto/hash.h"
#include "keys/link_texts.h"
#include "testing/hex.h"

namespace corvane::account {
namespace {

using corvane::testing::from_hex;
using corvane::testing::to_hex;
using crypto::Bytes;

// Fixes the exact bytes that signatures, commitments and link codes are computed over, because a
// single changed byte gives a different signature or digest. The text builders are compared with
// literal strings. The digest tests write their input frame by hand in hex, each part after its
// length as four big-endian bytes, and hash it themselves, so a change in framing shows up as a
// mismatch.
std::string text_hex(std::string_view text) { return to_hex(crypto::as_bytes(text)); }

TEST(SignedTexts, ExactBytes) {
  // Each builder gives a header line, then its fields joined by line feeds, with none at the end.
  // Fields aren't trimmed or escaped: an empty one keeps its line, and "u\r" keeps its carriage
  // return. The extreme values show that times are signed and versions unsigned, both 64 bits wide
  // and written in plain decimal.
  const struct {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"device link", device_link_bytes("p", "o", "u", "d", "k"), "corvane-chat device link v1\np\no\nu\nd\nk"},
      {"device link with an empty field", device_link_bytes("corvane", "", "u", "d", "k"),
       "corvane-chat device link v1\ncorvane\n\nu\nd\nk"},
      {"device link fields as given", device_link_bytes(" p ", "O", "u\r", "d", "k="),
       "corvane-chat device link v1\n p \nO\nu\r\nd\nk="},
      {"account proof", account_proof_bytes("corvane", "device-1", "rotate", 1'718'454'896'789),
       "corvane-chat account rotate v1\ncorvane\ndevice-1\n1718454896789"},
      {"account proof, lockdown, negative time", account_proof_bytes("corvane", "d", "lockdown", -5),
       "corvane-chat account lockdown v1\ncorvane\nd\n-5"},
      {"account proof at time 0", account_proof_bytes("p", "d", "rotate", 0),
       "corvane-chat account rotate v1\np\nd\n0"},
      {"account proof at the oldest time", account_proof_bytes("p", "d", "rotate", std::numeric_limits<int64_t>::min()),
       "corvane-chat account rotate v1\np\nd\n-9223372036854775808"},
      {"membership key, version 0", membership_key_bytes("corvane", "org-1", "user-1", "PUB", "SIG", 0),
       "corvane-chat membership key v1\ncorvane\norg-1\nuser-1\nPUB\nSIG\n0"},
      {"membership key, largest version",
       membership_key_bytes("corvane", "org-1", "user-1", "PUB", "SIG", std::numeric_limits<uint64_t>::max()),
       "corvane-chat membership key v1\ncorvane\norg-1\nuser-1\nPUB\nSIG\n18446744073709551615"},
      {"org recovery key", org_recovery_key_bytes("corvane", "org-1", "PUB", 42),
       "corvane-chat org recovery key v1\ncorvane\norg-1\nPUB\n42"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

TEST(SignedTexts, OneLineFeedPerField) {
  // 27 bytes of header, five fields of one byte, and a line feed before each field.
  EXPECT_EQ(device_link_bytes("p", "o", "u", "d", "k").size(), 27u + 5 + 5);
  const auto line_feeds = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
  EXPECT_EQ(line_feeds(device_link_bytes("p", "o", "u", "d", "k")), 5);
  // Four arguments but three line feeds, because the action is part of the header line.
  EXPECT_EQ(line_feeds(account_proof_bytes("p", "d", "rotate", 1)), 3);
  EXPECT_EQ(line_feeds(membership_key_bytes("p", "o", "u", "k", "s", 1)), 6);
  EXPECT_EQ(line_feeds(org_recovery_key_bytes("p", "o", "k", 1)), 4);
}

// Key and nonce have equal lengths but different bytes, so swapping them changes the digest
// without changing the size of the frame.
const Bytes kKey(32, 0x4b);
const Bytes kNonce(32, 0x4e);

TEST(LinkCommitment, IsSha256Of103FrameBytes) {
  const std::string input_hex =
      "0000001b" + text_hex("corvane-chat link commit v2") + "00000020" + to_hex(kKey) + "00000020" + to_hex(kNonce);
  const Bytes input = from_hex(input_hex);
  // 4 + 27 + 4 + 32 + 4 + 32: the label, the key and the nonce, each after its length.
  ASSERT_EQ(input.size(), 103u);
  EXPECT_EQ(link_commitment(kKey, kNonce), crypto::sha256(input));
  // The order of the parts is fixed.
  EXPECT_NE(link_commitment(kNonce, kKey), link_commitment(kKey, kNonce));
}

TEST(LinkCodeV2, IsSixDigitsOfTheLabelledFrame) {
  const Bytes challenge = {0xc0, 0xc1, 0xc2};
  // 4 + 25 + 4 + s + 4 + k + 4 + c bytes.
  const std::string input_hex = "00000019" + text_hex("corvane-chat link code v2") + "00000007" + text_hex("session") +
                                "00000020" + to_hex(kKey) + "00000003" + to_hex(challenge);
  const Bytes input = from_hex(input_hex);
  ASSERT_EQ(input.size(), 4 + 25 + 4 + 7 + 4 + 32 + 4 + 3u);
  const std::string code = link_code_v2("session", kKey, challenge);
  EXPECT_EQ(code, keys::link_digits(crypto::sha256(input)));
  EXPECT_EQ(code.size(), 6u);
  // Differs from the older code of the same link, and from the same parts in another order.
  EXPECT_NE(code, keys::link_code("session", kKey));
  EXPECT_NE(link_code_v2("session", challenge, kKey), code);
}

TEST(LinkCodeV2, DigitsOfKnownDigests) {
  // Both results fit the first four bytes read as a big-endian number, modulo 1,000,000 and padded
  // to six digits: 0x2a is 42, and 0xffffffff is 4294967295, which leaves 967295. The 56 zeros
  // fill the digest up to 32 bytes.
  EXPECT_EQ(keys::link_digits(from_hex("0000002a" + std::string(56, '0'))), "000042");
  EXPECT_EQ(keys::link_digits(from_hex("ffffffff" + std::string(56, '0'))), "967295");
}

}  // namespace
}  // namespace corvane::account
