#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "crypto/bytes.h"
#include "ffi/corvane_chat_ffi.h"
#include "ffi/records.h"
#include "ffi/testing/test_host.h"

// What the tests of the exports share: a call status that frees its error buffer, arguments in
// their encoding, and byte strings read back from results.
namespace corvane::ffi::testing {

struct Status : CallStatus {
  Status() : CallStatus{0, {0, 0, nullptr}} {}
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;
  ~Status() {
    if (errorBuf.data != nullptr) take_bytes(errorBuf);
  }
  // The error buffer's bytes, taken over.
  std::vector<std::uint8_t> error() { return take_bytes(std::exchange(errorBuf, CoreBuffer{0, 0, nullptr})); }
  // The failure text of code 2, taken over.
  std::string text() { return take_text(std::exchange(errorBuf, CoreBuffer{0, 0, nullptr})); }
  // The declared CoreError's reason (code 1), or the failure text (code 2).
  std::string reason() {
    if (code == CORVANE_CALL_ERROR) return lift_all(error(), read_core_error).reason;
    return text();
  }
};

// A buffer holding what `write` encodes.
template <class Write>
CoreBuffer encoded_with(Write write) {
  Writer out;
  write(out);
  return core_buffer(std::vector<std::uint8_t>(out.view().begin(), out.view().end()));
}

// A record argument in its encoding.
template <class T>
CoreBuffer encoded(const T& value) {
  return encoded_with([&](Writer& out) { write(out, value); });
}

inline crypto::Bytes read_bytes(Reader& in) { return in.bytes(); }

}  // namespace corvane::ffi::testing
