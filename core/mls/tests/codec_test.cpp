/*
 * Checks the byte codec from both sides: what a Writer produces is compared with expected hex, and
 * a Reader is given both good and damaged input. The variable-length integer is tested first
 * because vectors and opaque values use it as their length prefix. The two classes report failure
 * differently: a Writer remembers it until ok() or take_secret() is asked, while a Reader returns
 * it from the call that failed.
 */
#include "mls/codec/codec.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/hex.h"

namespace corvane::mls {
namespace {

using testing::from_hex;
using testing::to_hex;

struct VarintCase {
  uint64_t value;
  const char* hex;
};

TEST(Varint, WritesTheShortestForm) {
  // The top two bits of the first byte give the width, so the values sit on both sides of each
  // step. 63 is the last to fit one byte; 64 is 0x40 and takes two, 0x4000 + 0x40 = 4040. Likewise
  // 16383 ends the two-byte form and 16384 begins the four-byte one.
  const VarintCase cases[] = {
      {0, "00"},
      {37, "25"},
      {63, "3f"},
      {64, "4040"},
      {15293, "7bbd"},
      {16383, "7fff"},
      {16384, "80004000"},
      {494878333, "9d7f3e7d"},
      {kMaxVarint, "bfffffff"},
  };
  for (const auto& c : cases) {
    Writer writer;
    writer.varint(c.value);
    EXPECT_TRUE(writer.ok());
    EXPECT_EQ(to_hex(writer.bytes()), c.hex) << c.value;
    Reader reader(writer.bytes());
    EXPECT_EQ(reader.varint().value(), c.value) << c.value;
    EXPECT_TRUE(reader.empty());
  }
  Writer too_large;
  too_large.varint(kMaxVarint + 1);
  EXPECT_FALSE(too_large.ok());
}

TEST(Varint, RefusesReservedPrefixLongFormsAndTruncation) {
  // In order: the reserved prefix 11, then 37 in two bytes, 63 in four and 16383 in four, each
  // longer than needed, then two inputs cut short and an empty one.
  for (const char* hex : {"c000000000000000", "4025", "8000003f", "80003fff", "40", "800000", ""}) {
    const Bytes bytes = from_hex(hex);
    Reader reader(bytes);
    EXPECT_FALSE(reader.varint().has_value()) << hex;
    // A refused read consumes nothing, so the position is still at the start.
    EXPECT_EQ(reader.position(), 0u) << hex;
  }
}

TEST(Reader, VectorsStopAtTheirLength) {
  // vector of two opaque<V> items ("ab", "c"), then one trailing byte.
  const Bytes encoded = from_hex(
      "05"
      "026162"
      "0163"
      "ff");
  Reader reader(encoded);
  std::vector<Bytes> items;
  // The outer length 05 covers 02 61 62 and 01 63. The callback runs until those five bytes are
  // used up and must not reach the ff.
  ASSERT_TRUE(reader.vector([&](Reader& item) -> Status {
    auto value = item.opaque();
    if (!value) return std::unexpected(value.error());
    items.push_back(*value);
    return {};
  }));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(to_hex(items[1]), "63");
  // finish() fails while the trailing byte is unread and succeeds once u8() has taken it.
  EXPECT_FALSE(reader.finish().has_value());
  EXPECT_EQ(reader.u8().value(), 0xff);
  EXPECT_TRUE(reader.finish().has_value());
}

TEST(Reader, RefusesLengthsPastTheEndAndBadOptionals) {
  const Bytes past_bytes = from_hex("0561");
  Reader past(past_bytes);
  EXPECT_FALSE(past.opaque().has_value());
  // The length 5 itself reads well, but only one byte follows, so the reader goes back to before
  // the length.
  EXPECT_EQ(past.position(), 0u);
  const Bytes bad_bytes = from_hex("02");
  Reader bad_optional(bad_bytes);
  const auto read_u8 = [](Reader& r) { return r.u8(); };
  // The presence byte must be 00 or 01.
  EXPECT_FALSE(bad_optional.optional<uint8_t>(read_u8).has_value());
  const Bytes absent_bytes = from_hex("00");
  Reader absent(absent_bytes);
  EXPECT_EQ(absent.optional<uint8_t>(read_u8).value(), std::nullopt);
}

TEST(Writer, NestsVectorsAndOptionals) {
  Writer writer;
  writer.vector([](Writer& items) {
    items.u16(0x0102);
    items.opaque(Bytes{0xaa});
  });
  writer.optional(std::optional<uint32_t>(7), [](Writer& w, uint32_t v) { w.u32(v); });
  writer.optional(std::optional<uint32_t>(), [](Writer& w, uint32_t v) { w.u32(v); });
  // The vector's length 04 counts the two bytes of the u16 and the two of the opaque value. A
  // present optional is 01 and its value, an absent one a single 00.
  EXPECT_EQ(to_hex(writer.bytes()),
            "04"
            "0102"
            "01aa"
            "01"
            "00000007"
            "00");
}

TEST(Writer, PrefixesEachVectorWithItsShortestLength) {
  // Body sizes at each edge of the length's width, written after bytes already in the writer.
  const struct {
    size_t body;
    const char* prefix;
  } cases[] = {{0, "00"}, {1, "01"}, {63, "3f"}, {64, "4040"}, {16383, "7fff"}, {16384, "80004000"}};
  for (const auto& c : cases) {
    Writer writer;
    // The marker bytes on either side show that a prefix of one, two or four bytes disturbs
    // neither its neighbours nor the body.
    writer.u8(0xee);
    writer.vector([&](Writer& items) {
      for (size_t i = 0; i < c.body; ++i) items.u8(static_cast<uint8_t>(i));
    });
    writer.u8(0xdd);
    ASSERT_TRUE(writer.ok()) << c.body;
    const std::string prefix = c.prefix;
    const ByteView out = writer.bytes();
    ASSERT_EQ(out.size(), 2 + prefix.size() / 2 + c.body) << c.body;
    EXPECT_EQ(to_hex(out.first(1 + prefix.size() / 2)), "ee" + prefix) << c.body;
    for (size_t i = 0; i < c.body; ++i) ASSERT_EQ(out[1 + prefix.size() / 2 + i], static_cast<uint8_t>(i)) << c.body;
    EXPECT_EQ(out.back(), 0xdd) << c.body;
  }
}

TEST(Writer, NestedVectorsAndTheirFailures) {
  Writer writer;
  writer.vector([](Writer& outer) {
    outer.vector([](Writer& inner) { inner.opaque(Bytes{0xaa, 0xbb}); });
    outer.vector([](Writer&) {});
    outer.u8(0x01);
  });
  EXPECT_TRUE(writer.ok());
  EXPECT_EQ(to_hex(writer.bytes()),
            "06"
            "03"
            "02aabb"
            "00"
            "01");

  Writer failing;
  // The innermost writer fails, and that must show on the outermost one, or a broken encoding
  // could be taken as complete.
  failing.vector([](Writer& outer) { outer.vector([](Writer& inner) { inner.varint(kMaxVarint + 1); }); });
  EXPECT_FALSE(failing.ok());
  EXPECT_FALSE(failing.take_secret().has_value());
}

}  // namespace
}  // namespace corvane::mls
