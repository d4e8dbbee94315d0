#pragma once

#include <compare>
#include <cstdint>
#include <string>

// The small shared vocabulary of the MLS layer: the protocol's enumerations and strong integer
// types for values that are easy to confuse (a leaf index is not a node index; neither is an epoch).
namespace corvane::mls {

// A typed integer: only explicit construction, no arithmetic, compared by value. `Tag` keeps two
// instantiations with the same integer type apart.
template <class Tag, class Int>
struct StrongInt {
  using ValueType = Int;
  Int value{};

  constexpr StrongInt() = default;
  constexpr explicit StrongInt(Int v) noexcept : value(v) {}
  friend constexpr bool operator==(StrongInt, StrongInt) = default;
  friend constexpr auto operator<=>(StrongInt, StrongInt) = default;
};

// Position of a member among the tree's leaves (0, 1, 2, ...).
using LeafIndex = StrongInt<struct LeafIndexTag, uint32_t>;
// Position of a node in the array form of the tree (leaves at even indices).
using NodeIndex = StrongInt<struct NodeIndexTag, uint32_t>;
// Counter of the group's epochs.
using Epoch = StrongInt<struct EpochTag, uint64_t>;

// A leaf as error texts name it: "leaf 3".
inline std::string leaf_text(LeafIndex leaf) { return "leaf " + std::to_string(leaf.value); }

// The enumerations below hold any value of their underlying type: decoding keeps values it does
// not know where the protocol allows them (GREASE), and refuses them where it cannot continue.

// uint16 ProtocolVersion
enum class ProtocolVersion : uint16_t { Reserved = 0, Mls10 = 1 };

// uint16 CipherSuite
enum class CipherSuite : uint16_t {
  Reserved = 0x0000,
  X25519Aes128GcmSha256Ed25519 = 0x0001,
  P256Aes128GcmSha256P256 = 0x0002,
  X25519ChaCha20Poly1305Sha256Ed25519 = 0x0003,
  X448Aes256GcmSha512Ed448 = 0x0004,
  P521Aes256GcmSha512P521 = 0x0005,
  X448ChaCha20Poly1305Sha512Ed448 = 0x0006,
  P384Aes256GcmSha384P384 = 0x0007,
  Mlkem768X25519Aes256GcmSha384Ed25519 = 0x004E,
};

// uint16 WireFormat
enum class WireFormat : uint16_t {
  Reserved = 0,
  PublicMessage = 1,
  PrivateMessage = 2,
  Welcome = 3,
  GroupInfo = 4,
  KeyPackage = 5,
};

// uint8 ContentType
enum class ContentType : uint8_t { Reserved = 0, Application = 1, Proposal = 2, Commit = 3 };

// uint8 SenderType
enum class SenderType : uint8_t {
  Reserved = 0,
  Member = 1,
  External = 2,
  NewMemberProposal = 3,
  NewMemberCommit = 4,
};

// uint16 ProposalType
enum class ProposalType : uint16_t {
  Reserved = 0,
  Add = 1,
  Update = 2,
  Remove = 3,
  PreSharedKey = 4,
  ReInit = 5,
  ExternalInit = 6,
  GroupContextExtensions = 7,
};

// uint16 ExtensionType
enum class ExtensionType : uint16_t {
  Reserved = 0,
  ApplicationId = 1,
  RatchetTree = 2,
  RequiredCapabilities = 3,
  ExternalPub = 4,
  ExternalSenders = 5,
};

// uint16 CredentialType
enum class CredentialType : uint16_t { Reserved = 0, Basic = 1, X509 = 2 };

// uint8 LeafNodeSource
enum class LeafNodeSource : uint8_t { Reserved = 0, KeyPackage = 1, Update = 2, Commit = 3 };

// uint8 NodeType
enum class NodeType : uint8_t { Reserved = 0, Leaf = 1, Parent = 2 };

// uint8 PSKType
enum class PskType : uint8_t { Reserved = 0, External = 1, Resumption = 2 };

// uint8 ResumptionPSKUsage
enum class ResumptionPskUsage : uint8_t { Reserved = 0, Application = 1, Reinit = 2, Branch = 3 };

// uint8 ProposalOrRefType
enum class ProposalOrRefType : uint8_t { Reserved = 0, Proposal = 1, Reference = 2 };

}  // namespace corvane::mls
