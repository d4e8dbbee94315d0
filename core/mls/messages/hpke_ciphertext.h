/*
 * Pairs the KEM output with the ciphertext of one HPKE encryption; the order in its field list is
 * the wire order for encode and decode alike.
 */
#pragma once

#include <tuple>

#include "mls/codec/codec.h"

namespace corvane::mls {

// struct {
//     opaque kem_output<V>;
//     opaque ciphertext<V>;
// } HPKECiphertext;
struct HpkeCiphertext {
  Bytes kem_output;
  Bytes ciphertext;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.kem_output, self.ciphertext);
  }
  void encode(Writer& writer) const;
  static Result<HpkeCiphertext> decode(Reader& reader);
  friend bool operator==(const HpkeCiphertext&, const HpkeCiphertext&) = default;
};

}  // namespace corvane::mls
