/*
 * Pins the frame layout byte for byte, then checks that unframe reverses it and refuses input that
 * does not divide exactly into parts. Each part is a 4-byte big-endian length followed by its
 * bytes, and a number is a part of 8 bytes. The exact hex matters because other code uses frames
 * as associated data and as stored forms, where a changed layout would make existing data
 * unreadable.
 */
#include "keys/frame.h"

#include <string>

#include <gtest/gtest.h>

#include "testing/hex.h"

namespace corvane::keys {
namespace {

using testing::from_hex;
using testing::to_hex;

TEST(Frame, WritesLengthPrefixedPartsAndNumbers) {
  EXPECT_EQ(to_hex(frame({"ab", 1})),
            "00000002616200000008"
            "0000000000000001");
  EXPECT_TRUE(frame({}).empty());
  // An empty part still writes its length, so a list of one empty part differs from the empty list
  // above.
  EXPECT_EQ(to_hex(frame({""})), "00000000");
  EXPECT_EQ(to_hex(frame({uint64_t{0x0102030405060708}})),
            "00000008"
            "0102030405060708");
  // A number and the byte string of its 8 big-endian bytes cannot be told apart.
  const Bytes eight = from_hex("0000000000000001");
  EXPECT_EQ(frame({1}), frame({eight}));
}

// -1 gives the same bytes as the largest uint64_t, so the sign cannot be told from the frame.
TEST(Frame, NegativeNumbersFrameAsTheirTwosComplement) {
  EXPECT_EQ(to_hex(frame({int64_t{-1}})),
            "00000008"
            "ffffffffffffffff");
}

TEST(Unframe, RoundTripsAnyParts) {
  const Bytes binary = {0x00, 0xff, 0x10};
  const Bytes empty;
  const auto parts = unframe(frame({binary, empty, "text", uint64_t{42}}));
  ASSERT_TRUE(parts.has_value());
  ASSERT_EQ(parts->size(), 4u);
  EXPECT_EQ((*parts)[0], binary);
  EXPECT_EQ((*parts)[1], empty);
  EXPECT_EQ((*parts)[2], Bytes({'t', 'e', 'x', 't'}));
  // A number comes back as its 8 bytes, not as a number; the reader has to know which parts to
  // convert.
  EXPECT_EQ(to_hex((*parts)[3]), "000000000000002a");
}

struct UnframeCase {
  const char* name;
  const char* hex;
  std::optional<size_t> parts;  // nothing: not a frame
};

// The cases sit on the edges of the length check. In "length one byte over" both parts are whole,
// and the single byte after them is what gets refused. In "huge length", adding 4 to ffffffff in
// 32 bits would wrap to 3 and seem to fit.
TEST(Unframe, AcceptsOnlyWellFormedFrames) {
  const UnframeCase cases[] = {
      {"empty input is the empty list", "", 0},
      {"one empty part", "00000000", 1},
      {"one byte left over", "0000000000", std::nullopt},
      {"two bytes left over", "000000000000", std::nullopt},
      {"three bytes left over", "00000000000000", std::nullopt},
      {"a trailing empty part",
       "00000000"
       "00000000",
       2},
      {"length runs past the end", "000000056162", std::nullopt},
      {"length one byte over",
       "00000003616263"
       "00000002"
       "6162"
       "00",
       std::nullopt},
      {"length exactly to the end",
       "00000002"
       "6162",
       1},
      {"shorter than a length", "000000", std::nullopt},
      {"huge length", "ffffffff00", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto result = unframe(from_hex(c.hex));
    // Asserts that both sides agree first, so that c.parts is known to hold a count wherever the
    // result has a value.
    ASSERT_EQ(result.has_value(), c.parts.has_value()) << c.name;
    if (result) {
      EXPECT_EQ(result->size(), *c.parts) << c.name;
    }
  }
}

TEST(Unframe, ExtraBytesAfterAFrameAreRefusedUnlessTheyFormAPart) {
  const Bytes good = frame({"x", "yz"});
  // One to three bytes are too few for another length field, so the frame cannot end cleanly.
  for (size_t extra = 1; extra <= 3; ++extra) {
    Bytes bad = good;
    bad.insert(bad.end(), extra, 0);
    EXPECT_FALSE(unframe(bad).has_value()) << extra << " extra bytes";
  }
  // Four zero bytes read as a length of 0, which makes a third, empty part. Appending them
  // therefore yields another valid frame, and a reader of a fixed layout has to check the number
  // of parts itself.
  Bytes with_empty_part = good;
  with_empty_part.insert(with_empty_part.end(), 4, 0);
  const auto parts = unframe(with_empty_part);
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->size(), 3u);
  EXPECT_TRUE(parts->back().empty());
}

}  // namespace
}  // namespace corvane::keys
