// Lifts the records that the core's stateless key functions take (personal keys, membership
// secrets and the two contexts) from arbitrary bytes (the first byte picks the type). A value that
// lifts must encode and lift back to itself; anything else must fail with a LiftError, never crash
// or allocate from an unchecked count.
#include <cstddef>
#include <cstdint>

#include "ffi/function_records.h"
#include "ffi/records.h"
#include "ffi_lift.h"

namespace {

using namespace corvane::ffi;
using corvane::fuzzing::round_trip;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const corvane::crypto::ByteView bytes(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: round_trip(bytes, read_personal_key); break;
    case 1: round_trip(bytes, read_membership_secret); break;
    case 2:
      round_trip(bytes, read_membership_context, [](const auto& a, const auto& b) {
        return a.product == b.product && a.org == b.org && a.user == b.user;
      });
      break;
    default:
      round_trip(bytes, read_grant_context, [](const auto& a, const auto& b) {
        return a.product == b.product && a.org == b.org && a.org_version == b.org_version && a.admin == b.admin;
      });
      break;
  }
  return 0;
}
