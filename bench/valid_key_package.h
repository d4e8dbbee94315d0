#pragma once

// A key package validated once, as a committer validates what it adds before building commits.
#include <cstdint>
#include <utility>

#include "bench_must.h"
#include "mls/keypackages/key_package_validation.h"
#include "mls/messages/key_package.h"
#include "mls/schedule/suite.h"

namespace corvane::bench {

inline mls::ValidKeyPackage valid_key_package(mls::KeyPackage key_package, uint64_t now) {
  const mls::SuiteProvider suite = must(mls::SuiteProvider::of(key_package.cipher_suite));
  return must(
      mls::validate_key_package(suite, mls::KeyPackageIn(std::move(key_package)), mls::KeyPackageRules{now, {}, {}}));
}

}  // namespace corvane::bench
