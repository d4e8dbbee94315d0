/*
 * Encodes and decodes certificates and the credentials that carry them. A credential is written as
 * its type followed directly by either an identity or a list of certificates, and decoding
 * branches on that type to refill the same variant.
 */
#include "mls/credential.h"

#include <string>

#include "mls/fields.h"

namespace corvane::mls {

void Certificate::encode(Writer& writer) const { write_struct(writer, *this); }

Result<Certificate> Certificate::decode(Reader& reader) { return read_struct<Certificate>(reader); }

CredentialType Credential::type() const {
  return std::holds_alternative<BasicCredential>(value) ? CredentialType::kBasic : CredentialType::kX509;
}

void Credential::encode(Writer& writer) const {
  write_fields(writer, type());
  // The branches test the same variant as type(), so the body matches the tag just written.
  if (const auto* basic_credential = std::get_if<BasicCredential>(&value)) {
    write_fields(writer, basic_credential->identity);
  } else {
    write_fields(writer, std::get<X509Credential>(value).certificates);
  }
}

Result<Credential> Credential::decode(Reader& reader) {
  CredentialType type{};
  if (auto status = read_fields(reader, type); !status) return std::unexpected(status.error());
  Credential credential;
  Status status;
  switch (type) {
    case CredentialType::kBasic: {
      BasicCredential basic_credential;
      status = read_fields(reader, basic_credential.identity);
      credential.value = std::move(basic_credential);
      break;
    }
    case CredentialType::kX509: {
      X509Credential x509;
      status = read_fields(reader, x509.certificates);
      credential.value = std::move(x509);
      break;
    }
    default:
      return fail(ErrorKind::kMalformed, "unknown credential type " + std::to_string(static_cast<unsigned>(type)));
  }
  // A failed body read does not leave the switch early; its status is passed on here beside the
  // credential.
  return decoded(status, std::move(credential));
}

}  // namespace corvane::mls
