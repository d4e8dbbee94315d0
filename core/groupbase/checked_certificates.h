#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "crypto/bytes.h"
#include "groupbase/certificate_authority.h"
#include "groupbase/certificate_json.h"

namespace corvane::groupbase {

// A room's authority together with the answers it has already given. Every commit checks the
// certificates of the whole roster, before and after the merge, and nearly all of them are the
// same from one commit to the next; an answer depends only on the identity bytes, the leaf's
// signature key and the authority, so it is remembered in memory (never saved) and each distinct
// certificate costs one signature check for the life of the room object. Used by one caller at a
// time, as the room is.
class CheckedCertificates {
 public:
  explicit CheckedCertificates(CertificateAuthority authority);
  CheckedCertificates(CheckedCertificates&&) noexcept;
  CheckedCertificates& operator=(CheckedCertificates&&) noexcept;
  ~CheckedCertificates();

  // CertificateAuthority::validate, answered from memory when the same identity and key were
  // checked before.
  [[nodiscard]] std::optional<DeviceCertificate> validate(crypto::ByteView identity,
                                                          crypto::ByteView leaf_signature_key) const;

  [[nodiscard]] const CertificateAuthority& authority() const noexcept { return authority_; }
  operator const CertificateAuthority&() const noexcept { return authority_; }  // NOLINT(google-explicit-constructor)

  // How many answers are held at most; past that the memory starts afresh, so a stream of
  // distinct certificates cannot make it grow without bound.
  static constexpr size_t kMaxRemembered = 8192;

 private:
  struct Memory;

  CertificateAuthority authority_;
  std::unique_ptr<Memory> memory_;
};

}  // namespace corvane::groupbase
