/*
 * Passes a posted KeyPackage through a chain of checks that ends at the first refusal. The bytes
 * are parsed, validated by the MLS layer, then compared with the rules' suite, the device's
 * signature key and the certificate in the leaf's credential. The order decides which refusal a
 * device sees when several checks would fail.
 */
#include "service/check_key_package.h"

#include <algorithm>
#include <utility>

#include "groupbase/keycheck.h"
#include "mls/keypackages/key_package_validation.h"
#include "service/posted.h"
#include "service/roster.h"

namespace corvane::service {

Checked<void> check_key_package(crypto::ByteView posted, std::string_view posting_device,
                                crypto::ByteView device_signature_key, const ServiceRules& rules) {
  auto key_package = parse_key_package(posted);
  if (!key_package) return std::unexpected(Refusal(key_package.error()));
  // Validated under its own suite: a sound key package of the other suite is "unsupported
  // ciphersuite", not "bad KeyPackage".
  auto suite = mls::SuiteProvider::of(key_package->cipher_suite);
  if (!suite) return std::unexpected(Refusal("bad KeyPackage"));
  mls::KeyPackageRules validation;
  // Milliseconds become whole seconds, so 1'800'000'000'999 gives 1'800'000'000. A zero or
  // negative time gives 0, since a negative one would wrap to a huge unsigned value.
  validation.now = rules.now > 0 ? static_cast<uint64_t>(rules.now / 1000) : 0;
  auto valid = mls::validate_key_package(*suite, mls::KeyPackageIn(std::move(*key_package)), validation);
  if (!valid) return std::unexpected(Refusal("bad KeyPackage"));
  // `key_package` was moved from above, so the remaining checks must read the validated one.
  const mls::KeyPackage& checked = valid->key_package();
  if (checked.cipher_suite != rules.suite.cipher_suite()) return std::unexpected(Refusal("unsupported ciphersuite"));
  if (!groupbase::key_package_ok(checked, rules.suite)) {
    return std::unexpected(Refusal("key of the wrong length"));
  }
  if (!std::ranges::equal(checked.leaf_node.signature_key, device_signature_key)) {
    return std::unexpected(Refusal("key does not match the device"));
  }
  auto cert = leaf_certificate(checked.leaf_node, rules);
  if (!cert) return std::unexpected(Refusal("credential is not a valid Corvane certificate"));
  if (cert->device != posting_device) return std::unexpected(Refusal("credential is not this device's certificate"));
  if (!unexpired(*cert, rules.now)) return std::unexpected(Refusal("expired certificate"));
  return {};
}

}  // namespace corvane::service
