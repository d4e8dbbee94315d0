// Lifts every record, enumeration and error that the core lifts at its boundary from arbitrary
// bytes (the first byte picks the type). A value that lifts must encode and lift back to itself;
// anything else must fail with a LiftError, never crash or allocate from an unchecked count.
#include <cstddef>
#include <cstdint>

#include "ffi/records.h"
#include "ffi_lift.h"

namespace {

using namespace corvane::ffi;
using corvane::fuzzing::lift_only;
using corvane::fuzzing::round_trip;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const corvane::crypto::ByteView bytes(data + 1, size - 1);
  switch (data[0] % 12) {
    case 0: round_trip(bytes, read_chat_event); break;
    case 1: round_trip(bytes, read_native_error); break;
    case 2: round_trip(bytes, read_http_response); break;
    case 3: round_trip(bytes, read_room_suite); break;
    case 4: round_trip(bytes, read_authority); break;
    case 5:
      lift_only(bytes, read_device_keys);  // holds a secret seed: no equality
      break;
    case 6: lift_only(bytes, read_optional_string); break;
    case 7: lift_only(bytes, read_optional_u64); break;
    case 8: lift_only(bytes, [](Reader& in) { return in.secret_bytes(); }); break;
    case 9:
      lift_only(bytes, [](Reader& in) {
        const std::size_t count = in.count();
        for (std::size_t i = 0; i < count; ++i) (void)in.string();
        return count;
      });
      break;
    case 10: round_trip(bytes, read_cached_page); break;
    default: round_trip(bytes, read_link_prompt); break;
  }
  return 0;
}
