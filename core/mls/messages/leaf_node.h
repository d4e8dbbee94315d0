#pragma once

#include <cstdint>
#include <tuple>
#include <variant>
#include <vector>

#include "mls/codec/codec.h"
#include "mls/codec/fields.h"
#include "mls/messages/credential.h"
#include "mls/messages/extensions.h"
#include "mls/types.h"

namespace corvane::mls {

// struct {
//     ProtocolVersion versions<V>;
//     CipherSuite cipher_suites<V>;
//     ExtensionType extensions<V>;
//     ProposalType proposals<V>;
//     CredentialType credentials<V>;
// } Capabilities;
//
// Unknown values are kept as they are: peers advertise GREASE values here.
struct Capabilities {
  std::vector<ProtocolVersion> versions;
  std::vector<CipherSuite> cipher_suites;
  std::vector<ExtensionType> extensions;
  std::vector<ProposalType> proposals;
  std::vector<CredentialType> credentials;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.versions, self.cipher_suites, self.extensions, self.proposals, self.credentials);
  }
  void encode(Writer& writer) const;
  static Result<Capabilities> decode(Reader& reader);
  friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

// struct {
//     uint64 not_before;
//     uint64 not_after;
// } Lifetime;
struct Lifetime {
  uint64_t not_before = 0;
  uint64_t not_after = 0;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.not_before, self.not_after);
  }
  void encode(Writer& writer) const;
  static Result<Lifetime> decode(Reader& reader);
  friend bool operator==(const Lifetime&, const Lifetime&) = default;
};

// The source-dependent part of a leaf node: one type per LeafNodeSource.
struct KeyPackageLeaf {
  Lifetime lifetime;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.lifetime);
  }
  friend bool operator==(const KeyPackageLeaf&, const KeyPackageLeaf&) = default;
};
struct UpdateLeaf {
  template <class Self>
  static auto fields(Self&) {
    return std::tuple<>();
  }
  friend bool operator==(const UpdateLeaf&, const UpdateLeaf&) = default;
};
struct CommitLeaf {
  Bytes parent_hash;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.parent_hash);
  }
  friend bool operator==(const CommitLeaf&, const CommitLeaf&) = default;
};

// struct {
//     HPKEPublicKey encryption_key;
//     SignaturePublicKey signature_key;
//     Credential credential;
//     Capabilities capabilities;
//
//     LeafNodeSource leaf_node_source;
//     select (LeafNode.leaf_node_source) {
//         case key_package:
//             Lifetime lifetime;
//         case update:
//             struct{};
//         case commit:
//             opaque parent_hash<V>;
//     };
//
//     Extension extensions<V>;
//     /* SignWithLabel(., "LeafNodeTBS", LeafNodeTBS) */
//     opaque signature<V>;
// } LeafNode;
struct LeafNode {
  using SourceArms = Selector<LeafNodeSource::KeyPackage, LeafNodeSource::Update, LeafNodeSource::Commit>;
  Bytes encryption_key;
  Bytes signature_key;
  Credential credential;
  Capabilities capabilities;
  std::variant<KeyPackageLeaf, UpdateLeaf, CommitLeaf> source;
  std::vector<Extension> extensions;
  Bytes signature;

  [[nodiscard]] LeafNodeSource leaf_node_source() const { return SourceArms::kTags[source.index()]; }

  // The fields LeafNode and LeafNodeTBS share.
  template <class Self>
  static auto signed_fields(Self& self) {
    return field_list(self.encryption_key, self.signature_key, self.credential, self.capabilities,
                      select_field<SourceArms>(self.source, "leaf node source"), self.extensions);
  }
  template <class Self>
  static auto fields(Self& self) {
    return std::tuple_cat(signed_fields(self), std::tie(self.signature));
  }

  // struct {
  //     ... the fields of LeafNode up to and including extensions ...
  //     select (LeafNodeTBS.leaf_node_source) {
  //         case key_package:
  //             struct{};
  //         case update:
  //             opaque group_id<V>;
  //             uint32 leaf_index;
  //         case commit:
  //             opaque group_id<V>;
  //             uint32 leaf_index;
  //     };
  // } LeafNodeTBS;
  //
  // The content the signature covers. `group_id` and `leaf_index` bind update and commit leaves
  // to their place in a group; a key package leaf ignores them.
  void encode_tbs(Writer& writer, ByteView group_id, LeafIndex leaf_index) const;

  void encode(Writer& writer) const;
  static Result<LeafNode> decode(Reader& reader);
  friend bool operator==(const LeafNode&, const LeafNode&) = default;
};

}  // namespace corvane::mls
