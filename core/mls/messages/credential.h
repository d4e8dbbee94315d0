#pragma once

#include <tuple>
#include <variant>
#include <vector>

#include "mls/codec/codec.h"
#include "mls/codec/fields.h"
#include "mls/types.h"

namespace corvane::mls {

// struct {
//     opaque cert_data<V>;
// } Certificate;
struct Certificate {
  Bytes cert_data;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.cert_data);
  }
  void encode(Writer& writer) const;
  static Result<Certificate> decode(Reader& reader);
  friend bool operator==(const Certificate&, const Certificate&) = default;
};

struct BasicCredential {
  Bytes identity;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.identity);
  }
  friend bool operator==(const BasicCredential&, const BasicCredential&) = default;
};

struct X509Credential {
  std::vector<Certificate> certificates;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.certificates);
  }
  friend bool operator==(const X509Credential&, const X509Credential&) = default;
};

// struct {
//     CredentialType credential_type;
//     select (Credential.credential_type) {
//         case basic:
//             opaque identity<V>;
//         case x509:
//             Certificate certificates<V>;
//     };
// } Credential;
//
// A credential of another type has no length of its own, so it cannot be skipped: decoding
// refuses it.
struct Credential {
  using Arms = Selector<CredentialType::Basic, CredentialType::X509>;
  std::variant<BasicCredential, X509Credential> value;

  static Credential basic(Bytes identity) { return {BasicCredential{std::move(identity)}}; }
  [[nodiscard]] CredentialType type() const { return Arms::kTags[value.index()]; }

  template <class Self>
  static auto fields(Self& self) {
    return field_list(select_field<Arms>(self.value, "credential type"));
  }

  void encode(Writer& writer) const;
  static Result<Credential> decode(Reader& reader);
  friend bool operator==(const Credential&, const Credential&) = default;
};

}  // namespace corvane::mls
