#pragma once

// The checks the boundary-record targets share: lift a value from the fuzzer's bytes and, where it
// lifts, encode it and lift it back. A LiftError is the expected way to refuse bad bytes; anything
// else (a crash, a mismatch) is a finding.
#include <cstdlib>

#include "crypto/bytes.h"
#include "ffi/codec.h"
#include "ffi/records.h"

namespace corvane::fuzzing {

// The lifted value must encode and lift back to a value `same` calls equal to it.
template <class Read, class Same>
void round_trip(crypto::ByteView bytes, Read read, Same same) {
  try {
    auto value = ffi::lift_all(bytes, read);
    ffi::Writer out;
    write(out, value);
    if (!same(ffi::lift_all(out.view(), read), value)) std::abort();
  } catch (const ffi::LiftError&) {
  }
}

template <class Read>
void round_trip(crypto::ByteView bytes, Read read) {
  round_trip(bytes, read, [](const auto& a, const auto& b) { return a == b; });
}

// For values without equality (those holding secrets): the lifted value must encode and lift again.
template <class Read>
void lift_and_write(crypto::ByteView bytes, Read read) {
  try {
    auto value = ffi::lift_all(bytes, read);
    ffi::Writer out;
    write(out, value);
    (void)ffi::lift_all(out.view(), read);
  } catch (const ffi::LiftError&) {
  }
}

template <class Read>
void lift_only(crypto::ByteView bytes, Read read) {
  try {
    (void)ffi::lift_all(bytes, read);
  } catch (const ffi::LiftError&) {
  }
}

}  // namespace corvane::fuzzing
