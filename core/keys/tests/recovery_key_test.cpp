// The recovery key text: Crockford base 32 with the mod-37 check symbol, read back forgivingly.
#include <string>

#include <gtest/gtest.h>

#include "keys/recovery_key.h"
#include "keys/unicode_text.h"
#include "testing/hex.h"

namespace corvane::keys {
namespace {

using crypto::Bytes;
using testing::from_hex;
using testing::to_hex;

// Checks the recovery key text in both directions: fixed byte strings must format to fixed texts,
// and typed variants must parse to fixed bytes or be refused. Random keys then make the round trip
// from new_recovery_key through its text and back. The last tests cover the Unicode helpers for
// upper-casing, white space and UTF-8 decoding, where the same characters turn up as in the typed
// texts. No state is shared between the tests.
std::string format_hex(const std::string& hex) {
  const auto text = format_recovery_key(from_hex(hex));
  // A failure becomes a text that no expected value equals, so the comparison in the table reports
  // it with its message.
  return text ? std::string(text->begin(), text->end()) : "error: " + text.error().message();
}

// 26 symbols of five bits hold 130 bits for a 128-bit key, so the first symbol is at most 7, as in
// the row of ff bytes. The 27th is the value modulo 37. For 0x20, which is 32, the digits end in
// "10" and the check symbol is "*". The remainders 33 to 36 give "~", "$", "=" and "U".
TEST(FormatRecoveryKey, KnownTexts) {
  const struct {
    const char* hex;
    const char* text;
  } cases[] = {
      {"00000000000000000000000000000000", "CK1-00000-00000-00000-0000-0000-0000"},
      {"ffffffffffffffffffffffffffffffff", "CK1-7ZZZZ-ZZZZZ-ZZZZZ-ZZZZ-ZZZZ-ZZZ*"},
      {"000102030405060708090a0b0c0d0e0f", "CK1-00041-06105-0R3GG-28A1-C60T-3GF6"},
      {"19cbde1ce80000000000000000000000", "CK1-0SSFF-1ST00-00000-0000-0000-000D"},
      // The five check symbols beyond the digits.
      {"00000000000000000000000000000020", "CK1-00000-00000-00000-0000-0000-010*"},
      {"00000000000000000000000000000021", "CK1-00000-00000-00000-0000-0000-011~"},
      {"00000000000000000000000000000022", "CK1-00000-00000-00000-0000-0000-012$"},
      {"00000000000000000000000000000023", "CK1-00000-00000-00000-0000-0000-013="},
      {"00000000000000000000000000000024", "CK1-00000-00000-00000-0000-0000-014U"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_hex(c.hex), c.text) << c.hex;
}

TEST(FormatRecoveryKey, OnlySixteenBytes) {
  // The length must be exact: 15 and 17 bytes are refused, not padded or cut.
  for (const size_t size : {0u, 15u, 17u}) {
    const auto text = format_recovery_key(Bytes(size));
    ASSERT_FALSE(text.has_value()) << size;
    EXPECT_EQ(text.error(), Error::malformed("a recovery key is 16 bytes")) << size;
  }
}

TEST(NewRecoveryKey, TextIsTheBytesFormatted) {
  const NewRecoveryKey key = new_recovery_key();
  ASSERT_EQ(key.bytes.size(), 16u);
  EXPECT_EQ(key.code, *format_recovery_key(key.bytes.view()));
  // The view is given its length explicitly, so reading the code does not depend on a terminating
  // zero.
  const auto parsed = parse_recovery_key(std::string_view(key.code.data(), key.code.size()));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, key.bytes);
}

struct ParseCase {
  const char* name;
  const char* text;
  const char* hex;  // nullptr: refused
};

// Dashes and white space may stand anywhere, even inside the prefix. Letters are upper-cased
// before look-alikes are read: "ı" becomes "I" and then 1, and "ß" becomes "SS", two symbols. The
// row starting with 8 stands for 2^128, whose remainder by 37 is 33, so its check symbol "~" is
// right and only the range rule can refuse it. A single changed digit always alters the remainder,
// because 32 and 37 share no factor.
TEST(ParseRecoveryKey, ReadsWhatPeopleType) {
  const ParseCase cases[] = {
      {"as written", "CK1-00041-06105-0R3GG-28A1-C60T-3GF6", "000102030405060708090a0b0c0d0e0f"},
      {"lower case", "ck1-00041-06105-0r3gg-28a1-c60t-3gf6", "000102030405060708090a0b0c0d0e0f"},
      {"no prefix", "00041-06105-0R3GG-28A1-C60T-3GF6", "000102030405060708090a0b0c0d0e0f"},
      {"no separators", "CK1000410610 50R3GG28A1C60T3GF6", "000102030405060708090a0b0c0d0e0f"},
      {"prefix without a dash",
       "CK1000410610"
       "50R3GG28A1C60T3GF6",
       "000102030405060708090a0b0c0d0e0f"},
      {"extra dashes and spaces", "  CK1 -- 0004-1 0610-5 0R3GG 28A1 C60T 3GF6 \n", "000102030405060708090a0b0c0d0e0f"},
      {"O for 0, I and L for 1", "CK1-OOO4I-O6IO5-OR3GG-28AL-C6OT-3GF6", "000102030405060708090a0b0c0d0e0f"},
      {"Unicode white space", "CK1\u00a000041\u300006105\t0R3GG\u200a28A1\u2028C60T\u00853GF6",
       "000102030405060708090a0b0c0d0e0f"},
      {"upper-casing that lands in ASCII", "ck1-0\u00df\ufb00-\u0131\ufb0600-00000-0000-0000-000d",
       "19cbde1ce80000000000000000000000"},
      {"long s and ligatures", "ck1-0\u017fsff-1\ufb0500-00000-0000-0000-000d", "19cbde1ce80000000000000000000000"},
      {"ffi ligature", "CK1-0SS\ufb03ST00-00000-0000-0000-000D", "19cbde1ce80000000000000000000000"},
      {"check symbol U in lower case", "ck1-00000-00000-00000-0000-0000-014u", "00000000000000000000000000000024"},
      {"all ones", "CK1-7ZZZZ-ZZZZZ-ZZZZZ-ZZZZ-ZZZZ-ZZZ*", "ffffffffffffffffffffffffffffffff"},
      // "CK1" counts as a prefix only at the start; elsewhere it is three symbols.
      {"CK1 later is symbols", "00000-00000-00000-0000-CK10-000V", "00000000000000000000000326100000"},
      {"CK1 later, with the prefix", "CK1-00000-00000-00000-0000-CK10-000V", "00000000000000000000000326100000"},
      {"CK after white space", " \u3000CK1-00000-00000-00000-0000-0000-0000", "00000000000000000000000000000000"},
      {"one symbol changed", "CK1-00041-06105-0R3GG-28A1-C60T-3GF7", nullptr},
      {"digit changed", "CK1-00042-06105-0R3GG-28A1-C60T-3GF6", nullptr},
      {"first symbol 8 with a matching check", "CK1-80000-00000-00000-0000-0000-000~", nullptr},
      {"26 symbols", "CK1-00000-00000-00000-0000-0000-000", nullptr},
      {"28 symbols", "CK1-00000-00000-00000-0000-0000-00000", nullptr},
      {"U among the digits", "CK1-U0000-00000-00000-0000-0000-0000", nullptr},
      {"check symbol that is no symbol", "CK1-00000-00000-00000-0000-0000-000#", nullptr},
      {"non-ASCII letter", "CK1-00000-00000-00000-0000-0000-000\u00e9", nullptr},
      {"zero-width space is not white space", "CK1-00000-00000-00000-0000-0000\u200b-0000", nullptr},
      {"Kelvin sign is not K", "C\u212a1-00000-00000-00000-0000-0000-0000", nullptr},
      {"full-width digit", "CK1-00000-00000-00000-0000-0000-000\uff10", nullptr},
      {"broken UTF-8", "CK1-00000-00000-00000-0000-0000-0000\xc3", nullptr},
      {"empty", "", nullptr},
      {"only white space", " \t ", nullptr},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_recovery_key(c.text);
    // Rows without hex need only be refused. Which error they give is not pinned here.
    if (c.hex == nullptr) {
      EXPECT_FALSE(parsed.has_value()) << c.name;
    } else {
      ASSERT_TRUE(parsed.has_value()) << c.name;
      EXPECT_EQ(to_hex(parsed->view()), c.hex) << c.name;
    }
  }
}

TEST(ParseRecoveryKey, EveryFormattedKeyReadsBack) {
  // The keys are random, so repeated rounds reach different digits and check symbols that the
  // fixed rows may not.
  for (int i = 0; i < 50; ++i) {
    const NewRecoveryKey key = new_recovery_key();
    const auto parsed = parse_recovery_key(std::string_view(key.code.data(), key.code.size()));
    ASSERT_TRUE(parsed.has_value()) << i;
    EXPECT_EQ(*parsed, key.bytes) << i;
  }
}

// The result is a string because one character can become up to three, as "ﬃ" becomes "FFI". A
// character whose upper case is not wholly ASCII yields nothing, which is how the Kelvin sign is
// kept from passing as K.
TEST(UnicodeText, UpperCasingIntoAscii) {
  const struct {
    char32_t c;
    const char* upper;  // nullptr: not ASCII
  } cases[] = {
      {U'a', "A"},          {U'Z', "Z"},          {U'7', "7"},       {U'-', "-"},       {U'\u00df', "SS"},
      {U'\u0131', "I"},     {U'\u017f', "S"},     {U'\ufb00', "FF"}, {U'\ufb01', "FI"}, {U'\ufb02', "FL"},
      {U'\ufb03', "FFI"},   {U'\ufb04', "FFL"},   {U'\ufb05', "ST"}, {U'\ufb06', "ST"}, {U'\u00e9', nullptr},
      {U'\u212a', nullptr}, {U'\u0149', nullptr},  // Kelvin sign; ŉ upper-cases to ʼN
  };
  for (const auto& c : cases) {
    const auto upper = ascii_upper_case(c.c);
    // Presence is compared first and ends the test on a difference, so c.upper is never null where
    // it is read below.
    ASSERT_EQ(upper.has_value(), c.upper != nullptr) << static_cast<uint32_t>(c.c);
    if (upper) {
      EXPECT_EQ(*upper, c.upper) << static_cast<uint32_t>(c.c);
    }
  }
}

TEST(UnicodeText, WhiteSpaceIsTheUnicodeProperty) {
  for (const char32_t c : {0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x20u, 0x85u, 0xA0u, 0x1680u, 0x2000u, 0x2005u, 0x200Au,
                           0x2028u, 0x2029u, 0x202Fu, 0x205Fu, 0x3000u}) {
    EXPECT_TRUE(is_white_space(c)) << static_cast<uint32_t>(c);
  }
  // These are near misses: control characters such as 1C and 1F, and characters without visible
  // width such as 200B and FEFF. The parser must not skip them as if they were spaces.
  for (const char32_t c : {0x00u, 0x1Cu, 0x1Fu, 0x41u, 0x180Eu, 0x200Bu, 0x2060u, 0xFEFFu}) {
    EXPECT_FALSE(is_white_space(c)) << static_cast<uint32_t>(c);
  }
}

// Each refused row breaks one rule: c0 af would decode to 2f, which has a one-byte form, ed a0 80
// to the surrogate D800, and f4 90 80 80 to 110000, just past the last code point.
TEST(UnicodeText, DecodingRefusesMalformedUtf8) {
  const struct {
    const char* name;
    std::string bytes;
    bool accepted;
  } cases[] = {
      {"two bytes", "\xc3\xa9", true},       {"four bytes", "\xf0\x9f\x98\x80", true},
      {"overlong slash", "\xc0\xaf", false}, {"overlong three bytes", "\xe0\x80\xaf", false},
      {"surrogate", "\xed\xa0\x80", false},  {"above U+10FFFF", "\xf4\x90\x80\x80", false},
      {"cut short", "\xe2\x82", false},      {"lone continuation", "\x80", false},
  };
  for (const auto& c : cases) {
    // The position is passed by reference. After a success it must stand just behind the whole
    // sequence, or a loop over a text would read continuation bytes as new characters.
    size_t at = 0;
    const auto code_point = next_code_point(c.bytes, at);
    EXPECT_EQ(code_point.has_value(), c.accepted) << c.name;
    if (code_point) {
      EXPECT_EQ(at, c.bytes.size()) << c.name;
    }
  }
}

}  // namespace
}  // namespace corvane::keys
