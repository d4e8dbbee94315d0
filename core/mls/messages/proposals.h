#pragma once

#include <cstdint>
#include <tuple>
#include <variant>
#include <vector>

#include "mls/codec/codec.h"
#include "mls/codec/fields.h"
#include "mls/messages/extensions.h"
#include "mls/messages/key_package.h"
#include "mls/messages/leaf_node.h"
#include "mls/types.h"

namespace corvane::mls {

// struct {
//     KeyPackage key_package;
// } Add;
struct Add {
  KeyPackage key_package;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.key_package);
  }
  void encode(Writer& writer) const;
  static Result<Add> decode(Reader& reader);
  friend bool operator==(const Add&, const Add&) = default;
};

// struct {
//     LeafNode leaf_node;
// } Update;
struct Update {
  LeafNode leaf_node;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.leaf_node);
  }
  void encode(Writer& writer) const;
  static Result<Update> decode(Reader& reader);
  friend bool operator==(const Update&, const Update&) = default;
};

// struct {
//     uint32 removed;
// } Remove;
struct Remove {
  LeafIndex removed;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.removed);
  }
  void encode(Writer& writer) const;
  static Result<Remove> decode(Reader& reader);
  friend bool operator==(const Remove&, const Remove&) = default;
};

// The arms of PreSharedKeyID's select on its psktype, below.
struct ExternalPskId {
  Bytes psk_id;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.psk_id);
  }
  friend bool operator==(const ExternalPskId&, const ExternalPskId&) = default;
};

struct ResumptionPskId {
  ResumptionPskUsage usage = ResumptionPskUsage::Application;
  Bytes psk_group_id;
  Epoch psk_epoch;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.usage, self.psk_group_id, self.psk_epoch);
  }
  void encode(Writer& writer) const;
  // Refuses a usage that RFC 9420 does not define.
  static Result<ResumptionPskId> decode(Reader& reader);
  friend bool operator==(const ResumptionPskId&, const ResumptionPskId&) = default;
};

// struct {
//   PSKType psktype;
//   select (PreSharedKeyID.psktype) {
//     case external:
//       opaque psk_id<V>;
//     case resumption:
//       ResumptionPSKUsage usage;
//       opaque psk_group_id<V>;
//       uint64 psk_epoch;
//   };
//   opaque psk_nonce<V>;
// } PreSharedKeyID;
struct PreSharedKeyId {
  using Arms = Selector<PskType::External, PskType::Resumption>;
  std::variant<ExternalPskId, ResumptionPskId> id;
  Bytes psk_nonce;

  [[nodiscard]] PskType psk_type() const { return Arms::kTags[id.index()]; }

  template <class Self>
  static auto fields(Self& self) {
    return field_list(select_field<Arms>(self.id, "PSK type"), self.psk_nonce);
  }

  void encode(Writer& writer) const;
  static Result<PreSharedKeyId> decode(Reader& reader);
  friend bool operator==(const PreSharedKeyId&, const PreSharedKeyId&) = default;
};

// struct {
//     PreSharedKeyID psk;
// } PreSharedKey;
struct PreSharedKey {
  PreSharedKeyId psk;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.psk);
  }
  void encode(Writer& writer) const;
  static Result<PreSharedKey> decode(Reader& reader);
  friend bool operator==(const PreSharedKey&, const PreSharedKey&) = default;
};

// struct {
//     opaque group_id<V>;
//     ProtocolVersion version;
//     CipherSuite cipher_suite;
//     Extension extensions<V>;
// } ReInit;
struct ReInit {
  Bytes group_id;
  ProtocolVersion version = ProtocolVersion::Mls10;
  CipherSuite cipher_suite{};
  std::vector<Extension> extensions;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.group_id, self.version, self.cipher_suite, self.extensions);
  }
  void encode(Writer& writer) const;
  static Result<ReInit> decode(Reader& reader);
  friend bool operator==(const ReInit&, const ReInit&) = default;
};

// struct {
//   opaque kem_output<V>;
// } ExternalInit;
struct ExternalInit {
  Bytes kem_output;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.kem_output);
  }
  void encode(Writer& writer) const;
  static Result<ExternalInit> decode(Reader& reader);
  friend bool operator==(const ExternalInit&, const ExternalInit&) = default;
};

// struct {
//   Extension extensions<V>;
// } GroupContextExtensions;
struct GroupContextExtensions {
  std::vector<Extension> extensions;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.extensions);
  }
  void encode(Writer& writer) const;
  static Result<GroupContextExtensions> decode(Reader& reader);
  friend bool operator==(const GroupContextExtensions&, const GroupContextExtensions&) = default;
};

// struct {
//     ProposalType proposal_type;
//     select (Proposal.proposal_type) {
//         case add:                      Add;
//         case update:                   Update;
//         case remove:                   Remove;
//         case psk:                      PreSharedKey;
//         case reinit:                   ReInit;
//         case external_init:            ExternalInit;
//         case group_context_extensions: GroupContextExtensions;
//     };
// } Proposal;
//
// A proposal of another type has no length of its own and cannot be skipped, so decoding refuses
// it. (Unknown proposal types in a leaf's capabilities are kept: see Capabilities.)
struct Proposal {
  using Arms = Selector<ProposalType::Add, ProposalType::Update, ProposalType::Remove, ProposalType::PreSharedKey,
                        ProposalType::ReInit, ProposalType::ExternalInit, ProposalType::GroupContextExtensions>;
  std::variant<Add, Update, Remove, PreSharedKey, ReInit, ExternalInit, GroupContextExtensions> value;

  [[nodiscard]] ProposalType proposal_type() const { return Arms::kTags[value.index()]; }

  template <class Self>
  static auto fields(Self& self) {
    return field_list(select_field<Arms>(self.value, "proposal type"));
  }

  void encode(Writer& writer) const;
  static Result<Proposal> decode(Reader& reader);
  friend bool operator==(const Proposal&, const Proposal&) = default;
};

}  // namespace corvane::mls
