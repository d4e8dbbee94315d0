#pragma once

#include <tuple>
#include <vector>

#include "mls/codec/codec.h"
#include "mls/messages/extensions.h"
#include "mls/messages/leaf_node.h"
#include "mls/types.h"

namespace corvane::mls {

// struct {
//     ProtocolVersion version;
//     CipherSuite cipher_suite;
//     HPKEPublicKey init_key;
//     LeafNode leaf_node;
//     Extension extensions<V>;
//     /* SignWithLabel(., "KeyPackageTBS", KeyPackageTBS) */
//     opaque signature<V>;
// } KeyPackage;
//
// As read from the wire: any version and cipher suite decode; checking them, and the signature,
// is the caller's part before the key package is used.
struct KeyPackage {
  ProtocolVersion version = ProtocolVersion::Mls10;
  CipherSuite cipher_suite{};
  Bytes init_key;
  LeafNode leaf_node;
  std::vector<Extension> extensions;
  Bytes signature;

  // struct {
  //     ProtocolVersion version;
  //     CipherSuite cipher_suite;
  //     HPKEPublicKey init_key;
  //     LeafNode leaf_node;
  //     Extension extensions<V>;
  // } KeyPackageTBS;
  template <class Self>
  static auto signed_fields(Self& self) {
    return std::tie(self.version, self.cipher_suite, self.init_key, self.leaf_node, self.extensions);
  }
  void encode_tbs(Writer& writer) const;

  template <class Self>
  static auto fields(Self& self) {
    return std::tuple_cat(signed_fields(self), std::tie(self.signature));
  }
  void encode(Writer& writer) const;
  static Result<KeyPackage> decode(Reader& reader);
  friend bool operator==(const KeyPackage&, const KeyPackage&) = default;
};

}  // namespace corvane::mls
