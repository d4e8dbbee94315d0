/*
 * Checks the library against the table of expected values that the header side carries: the
 * contract version, each checksum by calling its function, and the table's own order, size and
 * unique names.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ffi/corvane_chat_ffi.h"
#include "ffi/corvane_ffi_expected.h"

namespace {

using corvane::ffi_contract::kExpectedChecksums;

TEST(Contract, LibraryAnswersTheExpectedVersionAndEveryChecksum) {
  EXPECT_EQ(corvane_chat_ffi_contract_version(), corvane::ffi_contract::kContractVersion);
  EXPECT_EQ(corvane::ffi_contract::kContractVersion, 29u);
  for (const auto& expected : kExpectedChecksums) {
    EXPECT_EQ(expected.read(), expected.value) << expected.name;
  }
}

TEST(Contract, ChecksumsAreOrderedAsTheStartUpCheckReadsThem) {
  // Functions before object methods before host-interface methods before constructors.
  const std::string first = kExpectedChecksums[0].name;
  // The last element, reached by stepping back one from the end of the array.
  const std::string last = std::end(kExpectedChecksums)[-1].name;
  EXPECT_EQ(first, "corvane_chat_ffi_checksum_func_aead_open");
  EXPECT_EQ(last, "corvane_chat_ffi_checksum_constructor_chatsession_open");
  std::set<std::string> names;
  // A set drops repeats, so equal sizes below mean that no name is listed twice.
  for (const auto& expected : kExpectedChecksums) names.insert(expected.name);
  EXPECT_EQ(names.size(), std::size(kExpectedChecksums));
  EXPECT_EQ(std::size(kExpectedChecksums), 125u);
}

}  // namespace
