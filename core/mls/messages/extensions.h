#pragma once

#include <optional>
#include <tuple>
#include <vector>

#include "mls/codec/codec.h"
#include "mls/codec/fields.h"
#include "mls/messages/credential.h"
#include "mls/types.h"

namespace corvane::mls {

// struct {
//     ExtensionType extension_type;
//     opaque extension_data<V>;
// } Extension;
//
// Every extension is kept as its type and raw data, so types this client does not know (GREASE
// values included) survive decoding and re-encoding unchanged. The typed payloads below are read
// from the data on demand.
struct Extension {
  ExtensionType extension_type{};
  Bytes extension_data;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.extension_type, self.extension_data);
  }
  void encode(Writer& writer) const;
  static Result<Extension> decode(Reader& reader);
  friend bool operator==(const Extension&, const Extension&) = default;
};

// The first extension of `type`, or null.
const Extension* find_extension(const std::vector<Extension>& extensions, ExtensionType type);

// Fails when two extensions of a list share a type.
Status check_unique_extension_types(const std::vector<Extension>& extensions);

// An extension carrying `payload`, a type with a kExtensionType.
template <class Payload>
Result<Extension> make_extension(const Payload& payload) {
  auto data = encode_bytes(payload);
  if (!data) return std::unexpected(data.error());
  return Extension{Payload::kExtensionType, std::move(*data)};
}

// The payload of the list's extension of Payload's type: nullopt when there is none, an error
// when its data does not decode as exactly one Payload.
template <class Payload>
Result<std::optional<Payload>> read_extension(const std::vector<Extension>& extensions) {
  const Extension* extension = find_extension(extensions, Payload::kExtensionType);
  if (extension == nullptr) return std::optional<Payload>();
  auto payload = decode_bytes<Payload>(extension->extension_data);
  if (!payload) return std::unexpected(payload.error());
  return std::optional<Payload>(std::move(*payload));
}

// opaque application_id<V>;
struct ApplicationId {
  static constexpr ExtensionType kExtensionType = ExtensionType::ApplicationId;
  Bytes application_id;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.application_id);
  }
  void encode(Writer& writer) const;
  static Result<ApplicationId> decode(Reader& reader);
  friend bool operator==(const ApplicationId&, const ApplicationId&) = default;
};

// struct {
//     ExtensionType extension_types<V>;
//     ProposalType proposal_types<V>;
//     CredentialType credential_types<V>;
// } RequiredCapabilities;
struct RequiredCapabilities {
  static constexpr ExtensionType kExtensionType = ExtensionType::RequiredCapabilities;
  std::vector<ExtensionType> extension_types;
  std::vector<ProposalType> proposal_types;
  std::vector<CredentialType> credential_types;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.extension_types, self.proposal_types, self.credential_types);
  }
  void encode(Writer& writer) const;
  static Result<RequiredCapabilities> decode(Reader& reader);
  friend bool operator==(const RequiredCapabilities&, const RequiredCapabilities&) = default;
};

// struct {
//     HPKEPublicKey external_pub;
// } ExternalPub;
struct ExternalPub {
  static constexpr ExtensionType kExtensionType = ExtensionType::ExternalPub;
  Bytes external_pub;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.external_pub);
  }
  void encode(Writer& writer) const;
  static Result<ExternalPub> decode(Reader& reader);
  friend bool operator==(const ExternalPub&, const ExternalPub&) = default;
};

// struct {
//     SignaturePublicKey signature_key;
//     Credential credential;
// } ExternalSender;
struct ExternalSender {
  Bytes signature_key;
  Credential credential;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.signature_key, self.credential);
  }
  void encode(Writer& writer) const;
  static Result<ExternalSender> decode(Reader& reader);
  friend bool operator==(const ExternalSender&, const ExternalSender&) = default;
};

// ExternalSender external_senders<V>;
struct ExternalSenders {
  static constexpr ExtensionType kExtensionType = ExtensionType::ExternalSenders;
  std::vector<ExternalSender> senders;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.senders);
  }
  void encode(Writer& writer) const;
  static Result<ExternalSenders> decode(Reader& reader);
  friend bool operator==(const ExternalSenders&, const ExternalSenders&) = default;
};

}  // namespace corvane::mls
