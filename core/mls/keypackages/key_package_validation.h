#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "crypto/bytes.h"
#include "mls/error.h"
#include "mls/messages/extensions.h"
#include "mls/messages/key_package.h"
#include "mls/messages/welcome.h"
#include "mls/schedule/suite.h"

// KeyPackage validation (RFC 9420 section 10.1). A key package from elsewhere is a KeyPackageIn;
// only validate_key_package turns it into a ValidKeyPackage, the form that may be added to a group.
namespace corvane::mls {

class ValidKeyPackage;
class KeyPackageIn;
struct KeyPackageRules;

// Checks a key package's lifetime, leaf node, signature, keys and extensions for `suite`, the
// group's suite, and computes its reference. Fails naming the first check that failed. The
// credential's own validity (what its identity proves) is the caller's to check.
Result<ValidKeyPackage> validate_key_package(const SuiteProvider& suite, KeyPackageIn key_package,
                                             const KeyPackageRules& rules);

// A key package as it came in, downloaded or inside an Add proposal: nothing about it is checked.
class KeyPackageIn {
 public:
  explicit KeyPackageIn(KeyPackage unverified) : value_(std::move(unverified)) {}
  // The key package that an encoded MLSMessage carries; fails for a malformed message, one with
  // trailing bytes, or one of another wire format.
  static Result<KeyPackageIn> from_message(ByteView mls_message);

  [[nodiscard]] const KeyPackage& unverified() const noexcept { return value_; }

 private:
  friend Result<ValidKeyPackage> validate_key_package(const SuiteProvider& suite, KeyPackageIn key_package,
                                                      const KeyPackageRules& rules);
  KeyPackage value_;
};

// A key package that passed validation, with its KeyPackageRef.
class ValidKeyPackage {
 public:
  [[nodiscard]] const KeyPackage& key_package() const noexcept { return value_; }
  [[nodiscard]] const KeyPackageRef& ref() const noexcept { return ref_; }
  [[nodiscard]] KeyPackage take() && { return std::move(value_); }

 private:
  ValidKeyPackage(KeyPackage value, KeyPackageRef ref) : value_(std::move(value)), ref_(std::move(ref)) {}
  friend Result<ValidKeyPackage> validate_key_package(const SuiteProvider& suite, KeyPackageIn key_package,
                                                      const KeyPackageRules& rules);
  KeyPackage value_;
  KeyPackageRef ref_;
};

struct KeyPackageRules {
  // Seconds since the Unix epoch; the leaf's lifetime must include it.
  uint64_t now = 0;
  // The longest lifetime (not_after - not_before, seconds) accepted.
  std::optional<uint64_t> max_lifetime;
  // The group's GroupContext extensions: a required_capabilities extension among them must be met.
  std::span<const Extension> group_extensions;
};

// The key package's own extensions: each type at most once, every non-default type listed in its
// leaf's capabilities.
Status check_key_package_extensions(const KeyPackage& key_package);

}  // namespace corvane::mls
