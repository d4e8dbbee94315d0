// The interop "deserialization" vectors: variable-length vector headers and their lengths.
#include <string>

#include <gtest/gtest.h>

#include "mls/codec/codec.h"
#include "testing/hex.h"
#include "testing/vectors.h"

namespace corvane::mls {
namespace {

using testing::from_hex;
using testing::to_hex;

// Each header is decoded to its length and the length is encoded again, so both directions are
// held to the same vectors.
TEST(DeserializationVectors, HeadersDecodeToTheirLengthAndBack) {
  size_t checked = 0;
  for (const auto& path : testing::vector_files("mls", "deserialization", ".json")) {
    const auto cases = testing::read_json(path);
    for (size_t index = 0; index < cases.size(); ++index) {
      SCOPED_TRACE(path.filename().string() + " case " + std::to_string(index));
      const Bytes header = from_hex(cases[index].at("vlbytes_header").get<std::string>());
      const auto length = cases[index].at("length").get<uint64_t>();

      Reader reader(header);
      const auto decoded = reader.varint();
      // This must be an ASSERT, since the next line dereferences the result.
      ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
      EXPECT_EQ(*decoded, length) << "length";
      EXPECT_TRUE(reader.empty()) << "header has bytes after the length";

      Writer writer;
      // The bytes can match because the vectors use the shortest form, the one the writer emits:
      // 37 gives 25, not 4025.
      writer.varint(length);
      EXPECT_EQ(to_hex(writer.bytes()), to_hex(header)) << "vlbytes_header";
      ++checked;
    }
  }
  // Without this the test would pass if no vector file were found.
  EXPECT_GT(checked, 0u);
}

}  // namespace
}  // namespace corvane::mls
