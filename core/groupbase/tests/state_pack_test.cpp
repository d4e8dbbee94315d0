// Packing of saved states: the magic and raw DEFLATE, plain JSON passed through, and the refusals
// of damaged or oversized streams.
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <zlib.h>

#include "groupbase/state_pack.h"

namespace corvane::groupbase {
namespace {

using crypto::Bytes;
using crypto::ByteView;

// Copies the characters, so the result stays valid after a temporary string passed in is gone.
Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Raw DEFLATE of `size` zero bytes, made in slices so that the test never holds the whole input.
Bytes deflate_zeros(size_t size) {
  z_stream stream{};
  // Negative window bits ask zlib for raw DEFLATE with no header or checksum, and 15 means a 32
  // KiB window.
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes zeros(1 << 20, 0);
  Bytes out(1 << 20);
  // The four magic bytes go in front by hand, which makes the result a complete packed state for
  // `unpack`.
  Bytes packed = {'C', 'Z', '1', 0};
  size_t left = size;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    const size_t slice = std::min(left, zeros.size());
    stream.next_in = zeros.data();
    stream.avail_in = static_cast<uInt>(slice);
    // Lowered before compressing, so that the last slice already sees `left == 0` and is sent with
    // Z_FINISH. For 64 MiB that is 63 slices with Z_NO_FLUSH and one that finishes.
    left -= slice;
    // One slice may need several calls: the loop repeats while the output buffer comes back full
    // and, once the input is used up, until zlib reports the end of the stream.
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      status = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      // `avail_out` is the part of the buffer left unused, so only the bytes written in this call
      // are appended.
      packed.insert(packed.end(), out.begin(), out.end() - stream.avail_out);
    } while (stream.avail_out == 0 || (left == 0 && status != Z_STREAM_END));
  }
  deflateEnd(&stream);
  return packed;
}

TEST(StatePack, PackedFormIsMagicThenRawDeflate) {
  const Bytes json = bytes_of(R"({"room":"r","storage":[],"keys":{"epochs":{},"archives":{}}})");
  const crypto::SecretBytes packed = state::pack(json);
  // Must hold before the first four bytes are read and then skipped below.
  ASSERT_GT(packed.size(), 4u);
  EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 4), (Bytes{'C', 'Z', '1', 0}));

  // A raw stream: zlib's own inflater reads it without any header.
  z_stream stream{};
  ASSERT_EQ(inflateInit2(&stream, -15), Z_OK);
  Bytes out(json.size() + 16);
  // zlib declares its input pointer as non-const by default, but `inflate` only reads through it.
  stream.next_in = const_cast<Bytef*>(packed.data() + 4);
  stream.avail_in = static_cast<uInt>(packed.size() - 4);
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  // With Z_FINISH and room for the whole output, a single call must reach the end of the stream.
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  EXPECT_EQ(out, json);

  const auto unpacked = state::unpack(packed.view());
  ASSERT_TRUE(unpacked.has_value());
  EXPECT_EQ(unpacked->expose(), json);
}

TEST(StatePack, RoundTripsEmptyAndLargeInputs) {
  Bytes large(300'000);
  // Varied bytes, so that the large input is not one long run of a single value.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>((i * 7919) >> 3);
  for (const Bytes& input : {Bytes{}, bytes_of("[]"), large}) {
    // The packed temporary lives until the end of this statement, long enough for the view on it.
    const auto unpacked = state::unpack(state::pack(input).view());
    ASSERT_TRUE(unpacked.has_value()) << input.size();
    EXPECT_EQ(unpacked->expose(), input) << input.size();
  }
}

TEST(StatePack, InputWithoutTheMagicComesBackUnchanged) {
  for (const std::string_view text : {"", "CZ1", "CZ2\0{}", "[]", "{\"room\":\"r\"}", "cz1\0x"}) {
    const Bytes input(text.begin(), text.end());
    const auto unpacked = state::unpack(input);
    ASSERT_TRUE(unpacked.has_value()) << text;
    EXPECT_EQ(unpacked->expose(), input) << text;
  }
  // Exactly three bytes of the magic, without its zero byte.
  const auto three = state::unpack(bytes_of("CZ1"));
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ(three->expose(), bytes_of("CZ1"));
}

TEST(StatePack, DamagedStreamsAreRefusedWithSavedState) {
  const Bytes good = state::pack(bytes_of(std::string(1000, 'x') + "the end")).expose();
  // Without its last bytes the stream never reaches its end marker.
  const Bytes truncated(good.begin(), good.end() - 3);
  const Bytes trailing = [&] {
    Bytes bytes = good;
    bytes.push_back(0);
    return bytes;
  }();
  // In DEFLATE the low three bits of the first byte give the final flag and the block type. 0xff
  // selects type 3, which is reserved, so decoding fails at once.
  const Bytes garbage = {'C', 'Z', '1', 0, 0xff, 0xff, 0xff, 0xff};
  // With the magic present, this is not passed through as plain text, and an empty stream is not a
  // valid one.
  const Bytes magic_only = {'C', 'Z', '1', 0};
  for (const Bytes* input : {&truncated, &trailing, &garbage, &magic_only}) {
    const auto unpacked = state::unpack(*input);
    ASSERT_FALSE(unpacked.has_value());
    EXPECT_EQ(unpacked.error(), Error::text("saved state"));
  }
}

TEST(StatePack, OutputLimitIsExactAndStopsEarly) {
  EXPECT_EQ(state::kUnpackLimit, size_t{268'435'456});
  const size_t size = 1 << 20;
  const Bytes packed = deflate_zeros(size);
  ASSERT_TRUE(state::unpack(packed, size).has_value());
  // The limit is inclusive: 1,048,576 bytes fit a limit of 1,048,576 and fail at 1,048,575, with
  // the same error as a damaged stream.
  const auto over = state::unpack(packed, size - 1);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(), "saved state");

  // A 64 MiB bomb of about 64 KiB is refused at a 1 MiB limit long before it is inflated.
  const Bytes bomb = deflate_zeros(size_t{64} << 20);
  EXPECT_LT(bomb.size(), size_t{100'000});
  EXPECT_FALSE(state::unpack(bomb, size).has_value());
}

// Everything an UnpackedText hands over, joined, or nothing when its packing is not whole.
std::optional<Bytes> read_in_pieces(ByteView state, size_t limit = state::kUnpackLimit) {
  state::UnpackedText text(state, limit);
  Bytes joined;
  // An empty piece marks the end, but a damaged stream can end the same way. Only `whole()` tells
  // the two apart, so text already handed over counts for nothing until it has been asked.
  for (std::string_view piece = text.next(); !piece.empty(); piece = text.next()) {
    joined.insert(joined.end(), piece.begin(), piece.end());
  }
  if (!text.whole()) return std::nullopt;
  return joined;
}

TEST(UnpackedText, PiecesJoinToTheUnpackedText) {
  // Sizes just below, at and just above 65,536 catch an off-by-one at that boundary; 0 must yield
  // an empty text that is still whole, not a missing one.
  for (const size_t size : {size_t{0}, size_t{1}, size_t{65'535}, size_t{65'536}, size_t{65'537}, size_t{300'000}}) {
    Bytes json(size);
    for (size_t i = 0; i < size; ++i) json[i] = static_cast<uint8_t>('a' + (i * i) % 23);
    EXPECT_EQ(read_in_pieces(state::pack(json).view()), json) << size;
  }
  const Bytes plain = bytes_of(R"({"room":"r"})");
  // Text without the magic is handed over as it stands and counts as whole.
  EXPECT_EQ(read_in_pieces(plain), plain);
}

TEST(UnpackedText, DamagedOrOversizedPackingsAreNotWhole) {
  const Bytes good = state::pack(bytes_of(std::string(100'000, 'x') + "the end")).expose();
  const Bytes truncated(good.begin(), good.end() - 3);
  Bytes trailing = good;
  trailing.push_back(0);
  const Bytes garbage = {'C', 'Z', '1', 0, 0xff, 0xff, 0xff, 0xff};
  for (const Bytes* input : std::initializer_list<const Bytes*>{&truncated, &trailing, &garbage})
    EXPECT_FALSE(read_in_pieces(*input).has_value());

  const size_t size = 1 << 20;
  const Bytes packed = deflate_zeros(size);
  // Reading in pieces keeps the same inclusive limit as `unpack`.
  EXPECT_EQ(read_in_pieces(packed, size), Bytes(size, 0));
  EXPECT_FALSE(read_in_pieces(packed, size - 1).has_value());
}

TEST(UnpackedText, WholeReadsWhatTheReaderLeftWithoutKeepingIt) {
  // A reader that stops after one piece: the rest is still checked, a piece at a time.
  const Bytes packed = deflate_zeros(size_t{8} << 20);
  state::UnpackedText text(packed);
  EXPECT_FALSE(text.next().empty());
  EXPECT_TRUE(text.whole());
  // `whole()` has consumed the rest of the stream to check it, so a reader that still wants text
  // must take it before asking.
  EXPECT_TRUE(text.next().empty());

  ASSERT_GT(packed.size(), 2U);
  const Bytes damaged(packed.begin(), packed.end() - 2);
  state::UnpackedText cut(damaged);
  // The first piece arrives although the end is cut off: damage near the end does not show until
  // the reading gets there.
  EXPECT_FALSE(cut.next().empty());
  EXPECT_FALSE(cut.whole());
}

}  // namespace
}  // namespace corvane::groupbase
