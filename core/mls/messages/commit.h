/*
 * Defines the wire structures of a Commit: proposals given in full or by reference, and an
 * optional UpdatePath with a new leaf and its path nodes. Each type's fields() lists its members
 * in wire order and drives both directions, so reordering that list changes the encoding.
 */
#pragma once

#include <optional>
#include <tuple>
#include <variant>
#include <vector>

#include "mls/codec/codec.h"
#include "mls/codec/fields.h"
#include "mls/messages/hpke_ciphertext.h"
#include "mls/messages/leaf_node.h"
#include "mls/messages/proposals.h"
#include "mls/types.h"

namespace corvane::mls {

// opaque HashReference<V>;
// HashReference ProposalRef;
using ProposalRef = Bytes;

// struct {
//   ProposalOrRefType type;
//   select (ProposalOrRef.type) {
//     case proposal:  Proposal proposal;
//     case reference: ProposalRef reference;
//   };
// } ProposalOrRef;
struct ProposalOrRef {
  using Arms = Selector<ProposalOrRefType::Proposal, ProposalOrRefType::Reference>;
  // The alternatives must stand in the order of the Arms tags, since type() uses the variant's
  // index to look up the tag: index 0 is a Proposal, index 1 a ProposalRef.
  std::variant<Proposal, ProposalRef> value;

  [[nodiscard]] ProposalOrRefType type() const { return Arms::kTags[value.index()]; }

  // Self may be const or not, so one list can serve both writing and reading.
  template <class Self>
  static auto fields(Self& self) {
    return field_list(select_field<Arms>(self.value, "proposal-or-reference type"));
  }

  void encode(Writer& writer) const;
  static Result<ProposalOrRef> decode(Reader& reader);
  // A proposal held in full never equals a reference to it, because the alternatives differ.
  friend bool operator==(const ProposalOrRef&, const ProposalOrRef&) = default;
};

// struct {
//     HPKEPublicKey encryption_key;
//     HPKECiphertext encrypted_path_secret<V>;
// } UpdatePathNode;
struct UpdatePathNode {
  Bytes encryption_key;
  std::vector<HpkeCiphertext> encrypted_path_secret;

  template <class Self>
  static auto fields(Self& self) {
    // std::tie holds references, so the result must not outlive `self`.
    return std::tie(self.encryption_key, self.encrypted_path_secret);
  }
  void encode(Writer& writer) const;
  static Result<UpdatePathNode> decode(Reader& reader);
  friend bool operator==(const UpdatePathNode&, const UpdatePathNode&) = default;
};

// struct {
//     LeafNode leaf_node;
//     UpdatePathNode nodes<V>;
// } UpdatePath;
struct UpdatePath {
  LeafNode leaf_node;
  std::vector<UpdatePathNode> nodes;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.leaf_node, self.nodes);
  }
  void encode(Writer& writer) const;
  static Result<UpdatePath> decode(Reader& reader);
  friend bool operator==(const UpdatePath&, const UpdatePath&) = default;
};

// struct {
//     ProposalOrRef proposals<V>;
//     optional<UpdatePath> path;
// } Commit;
struct Commit {
  std::vector<ProposalOrRef> proposals;
  // Absence is distinct from an UpdatePath with no nodes, which still brings a new leaf.
  std::optional<UpdatePath> path;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.proposals, self.path);
  }
  void encode(Writer& writer) const;
  static Result<Commit> decode(Reader& reader);
  friend bool operator==(const Commit&, const Commit&) = default;
};

}  // namespace corvane::mls
