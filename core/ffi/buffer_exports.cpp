// The buffer functions. They never report through their CallStatus: a host that breaks their
// preconditions has broken the boundary, and the process ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ffi/corvane_chat_ffi.h"
#include "ffi/owned_buffer.h"

namespace {

[[noreturn]] void broken_contract(const char* what) {
  std::fprintf(stderr, "corvane_chat_ffi: %s\n", what);
  // abort() need not flush open streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

constexpr std::uint64_t kLargestSize = std::numeric_limits<std::uint64_t>::max() >> 1;  // below 2^63

// Must not be called with 0: calloc may then return null, which would be taken for exhausted
// memory. Both callers handle 0 beforehand.
std::uint8_t* allocate_zeroed(std::uint64_t size) {
  void* data = std::calloc(static_cast<std::size_t>(size), 1);
  if (data == nullptr) broken_contract("memory exhausted");
  return static_cast<std::uint8_t*>(data);
}

}  // namespace

extern "C" {

CoreBuffer corvane_chat_ffi_buffer_alloc(uint64_t size, CallStatus*) {
  if (size > kLargestSize) broken_contract("buffer_alloc: size of 2^63 or more");
  if (size == 0) return corvane::ffi::OwnedBuffer::copy_of(corvane::crypto::ByteView{}).release();
  return CoreBuffer{size, size, allocate_zeroed(size)};
}

CoreBuffer corvane_chat_ffi_buffer_from_bytes(BorrowedBytes bytes, CallStatus*) {
  // Checked before the cast to size_t, which would turn -1 into a huge length.
  if (bytes.len < 0) broken_contract("buffer_from_bytes: negative length");
  if (bytes.data == nullptr && bytes.len != 0) broken_contract("buffer_from_bytes: no data but a length");
  // An exception must not cross the C boundary, so a failed copy ends the process here.
  try {
    return corvane::ffi::OwnedBuffer::copy_of(
               corvane::crypto::ByteView(bytes.data, static_cast<std::size_t>(bytes.len)))
        .release();
  } catch (...) {
    broken_contract("memory exhausted");
  }
}

void corvane_chat_ffi_buffer_free(CoreBuffer buffer, CallStatus*) {
  if (const char* rule = corvane::ffi::broken_buffer_rule(buffer)) broken_contract(rule);
  corvane::ffi::free_core_buffer(buffer);
}

// Consumes `buffer`: the caller must go on with the returned one, since the old storage may have
// been freed.
CoreBuffer corvane_chat_ffi_buffer_reserve(CoreBuffer buffer, uint64_t additional, CallStatus*) {
  if (const char* rule = corvane::ffi::broken_buffer_rule(buffer)) broken_contract(rule);
  // Comparing with the remaining room avoids a sum that could wrap around.
  if (additional > kLargestSize - buffer.len) broken_contract("buffer_reserve: size of 2^63 or more");
  const std::uint64_t needed = buffer.len + additional;
  // With len 10 and capacity 16, 6 more bytes fit and the buffer comes back as it is; 7 more need
  // a new one of exactly 17 bytes.
  if (needed <= buffer.capacity && buffer.data != nullptr) return buffer;
  if (needed == 0) return corvane::ffi::OwnedBuffer::copy_of(corvane::crypto::ByteView{}).release();
  std::uint8_t* data = allocate_zeroed(needed);
  if (buffer.len != 0) std::memcpy(data, buffer.data, static_cast<std::size_t>(buffer.len));
  const std::uint64_t len = buffer.len;
  // Freed only after its bytes were copied.
  corvane::ffi::free_core_buffer(buffer);
  return CoreBuffer{needed, len, data};
}

}  // extern "C"
