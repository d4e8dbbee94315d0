// Lifts the records that the room and key-package objects take and give from arbitrary bytes (the
// first byte picks the type). A value that lifts must encode and lift back to itself where it can
// be compared; anything else must fail with a LiftError, never crash or allocate from an unchecked
// count.
#include <cstddef>
#include <cstdint>

#include "ffi/records.h"
#include "ffi/room_records.h"
#include "ffi_lift.h"

namespace {

using namespace corvane::ffi;
using corvane::fuzzing::lift_and_write;
using corvane::fuzzing::round_trip;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const corvane::crypto::ByteView bytes(data + 1, size - 1);
  switch (data[0] % 12) {
    case 0: round_trip(bytes, read_candidate); break;
    case 1: lift_and_write(bytes, read_commit_request); break;
    case 2: round_trip(bytes, read_commit_output); break;
    case 3: lift_and_write(bytes, read_committer); break;
    case 4: round_trip(bytes, read_device_change); break;
    case 5: round_trip(bytes, read_encrypted); break;
    case 6: round_trip(bytes, read_leaf); break;
    case 7: round_trip(bytes, read_member); break;
    case 8:
      lift_and_write(bytes, read_membership_pair);  // holds a secret key: no equality
      break;
    case 9: lift_and_write(bytes, read_numbered_key); break;
    case 10: try { (void)lift_all(bytes, [](Reader& in) { return read_optional(in, read_u64_list); });
      } catch (const LiftError&) {
      }
      break;
    default: round_trip(bytes, read_envelope); break;
  }
  return 0;
}
