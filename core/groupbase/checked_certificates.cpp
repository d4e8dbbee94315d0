/*
 * Puts a lookup table in front of CertificateAuthority::validate. Each call builds one key from
 * both inputs, returns the stored answer if there is one, and otherwise asks the authority and
 * stores what it said. Refusals are stored as well as certificates.
 */
#include "groupbase/checked_certificates.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace corvane::groupbase {
namespace {

// The key of one answer: the leaf's signature key and the identity, each behind its length, so
// that no two pairs share a key.
std::string answer_key(crypto::ByteView identity, crypto::ByteView leaf_signature_key) {
  std::string key;
  // The 16 is two lengths of eight bytes each.
  key.reserve(16 + identity.size() + leaf_signature_key.size());
  for (const crypto::ByteView part : {leaf_signature_key, identity}) {
    const size_t size = part.size();
    // Lowest byte first: a size of 32 is written as 0x20 and seven zero bytes.
    for (size_t shift = 0; shift < 64; shift += 8) key.push_back(static_cast<char>((size >> shift) & 0xff));
    key.append(reinterpret_cast<const char*>(part.data()), part.size());
  }
  return key;
}

}  // namespace

struct CheckedCertificates::Memory {
  std::unordered_map<std::string, std::optional<DeviceCertificate>> answers;
};

CheckedCertificates::CheckedCertificates(CertificateAuthority authority)
    : authority_(std::move(authority)), memory_(std::make_unique<Memory>()) {}

// Defaulted here, where Memory is complete. A moved-from object has a null memory_, so validate
// must not be called on it until it is assigned again.
CheckedCertificates::CheckedCertificates(CheckedCertificates&&) noexcept = default;
CheckedCertificates& CheckedCertificates::operator=(CheckedCertificates&&) noexcept = default;
CheckedCertificates::~CheckedCertificates() = default;

std::optional<DeviceCertificate> CheckedCertificates::validate(crypto::ByteView identity,
                                                               crypto::ByteView leaf_signature_key) const {
  std::string key = answer_key(identity, leaf_signature_key);
  if (const auto known = memory_->answers.find(key); known != memory_->answers.end()) return known->second;
  std::optional<DeviceCertificate> answer = authority_.validate(identity, leaf_signature_key);
  // Runs before the insert, so the table never exceeds kMaxRemembered; forgotten answers are
  // simply worked out again.
  if (memory_->answers.size() >= kMaxRemembered) memory_->answers.clear();
  memory_->answers.emplace(std::move(key), answer);
  return answer;
}

}  // namespace corvane::groupbase
