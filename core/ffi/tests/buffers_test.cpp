/*
 * Exercises the C header's buffer functions from the caller's side: copying borrowed bytes, zeroed
 * allocation, growing and freeing. Each buffer a test gets is given up once, either by freeing it
 * or by passing it to reserve, whose result takes its place. A broken precondition is expected to
 * end the process, not to come back through the status.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ffi/corvane_chat_ffi.h"

namespace {

// Code 0 with an empty error buffer, the state a status is in before a call.
CallStatus fresh() { return CallStatus{0, {0, 0, nullptr}}; }

TEST(Buffers, FromBytesCopiesAndAnEmptyOneCarriesAPlaceholder) {
  CallStatus status = fresh();
  const std::uint8_t bytes[] = {'a', 'b', 'c'};
  CoreBuffer copy = corvane_chat_ffi_buffer_from_bytes(BorrowedBytes{3, bytes}, &status);
  ASSERT_EQ(copy.len, 3u);
  EXPECT_GE(copy.capacity, 3u);
  EXPECT_NE(copy.data, bytes);
  EXPECT_EQ(std::memcmp(copy.data, bytes, 3), 0);
  corvane_chat_ffi_buffer_free(copy, &status);

  CoreBuffer empty = corvane_chat_ffi_buffer_from_bytes(BorrowedBytes{0, nullptr}, &status);
  EXPECT_EQ(empty.len, 0u);
  EXPECT_NE(empty.data, nullptr);
  corvane_chat_ffi_buffer_free(empty, &status);
  corvane_chat_ffi_buffer_free(CoreBuffer{0, 0, nullptr}, &status);  // the empty buffer of a status
  EXPECT_EQ(status.code, 0);                                         // the buffer functions never write it
}

TEST(Buffers, AllocIsZeroedAndReserveKeepsTheContents) {
  CallStatus status = fresh();
  CoreBuffer buffer = corvane_chat_ffi_buffer_alloc(4, &status);
  ASSERT_EQ(buffer.len, 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.data, buffer.data + 4), std::vector<std::uint8_t>(4, 0));
  buffer.data[0] = 9;
  // `buffer` is spent by this call; from here on only `grown` may be read or freed.
  CoreBuffer grown = corvane_chat_ffi_buffer_reserve(buffer, 100, &status);
  EXPECT_EQ(grown.len, 4u);
  // The 100 counts room beyond the contents: with 4 bytes held, the capacity has to be at least
  // 104.
  EXPECT_GE(grown.capacity - grown.len, 100u);
  EXPECT_EQ(grown.data[0], 9);
  corvane_chat_ffi_buffer_free(grown, &status);
}

TEST(BuffersDeathTest, BrokenPreconditionsEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CallStatus status = fresh();
  EXPECT_DEATH(corvane_chat_ffi_buffer_from_bytes(BorrowedBytes{-1, nullptr}, &status), "negative length");
  EXPECT_DEATH(corvane_chat_ffi_buffer_from_bytes(BorrowedBytes{2, nullptr}, &status), "no data");
  std::uint8_t byte = 0;
  EXPECT_DEATH(corvane_chat_ffi_buffer_free(CoreBuffer{1, 2, &byte}, &status), "above its capacity");
  // The expected text is a regular expression, so the caret is escaped to match a literal one.
  EXPECT_DEATH(corvane_chat_ffi_buffer_alloc(std::uint64_t{1} << 63, &status), "2\\^63");
}

}  // namespace
