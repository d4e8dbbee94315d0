/*
 * Compares the linked core's contract version and checksums with the values built into the
 * application, and registers the host callback tables only when all agree. ensureCoreReady asks
 * coreReadiness, which runs checkCoreContract once and keeps the outcome, a mismatch included, for
 * the rest of the process.
 */
#include "app/bridge/CoreReady.h"

#include <array>
#include <string>

#include "app/bridge/Fatal.h"
#include "ffi/corvane_ffi_expected.h"

namespace corvane::app::bridge {
namespace {

// Has static storage because CoreContract holds only a span over it; an array local to
// linkedCoreContract would be gone once that returned. Its size follows the expected list, so an
// added checksum is compared without a change here.
constexpr auto kLinkedChecksums = [] {
  std::array<ChecksumCheck, std::size(ffi_contract::kExpectedChecksums)> checks{};
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const auto& expected = ffi_contract::kExpectedChecksums[i];
    checks[i] = ChecksumCheck{expected.name, expected.read, expected.value};
  }
  return checks;
}();

}  // namespace

CoreReadiness checkCoreContract(const CoreContract& contract, const HostTables& tables) {
  if (contract.contractVersion() != contract.expectedVersion) {
    return {CoreReadiness::Outcome::versionMismatch, nullptr};
  }
  for (const ChecksumCheck& check : contract.checksums) {
    // The name is kept as a pointer, not copied, so it must live as long as the recorded outcome.
    if (check.read() != check.expected) return {CoreReadiness::Outcome::checksumMismatch, check.name};
  }
  contract.registerEvents(tables.events);
  contract.registerSocket(tables.socket);
  contract.registerStore(tables.store);
  contract.registerTransport(tables.transport);
  contract.registerUploads(tables.uploads);
  return {CoreReadiness::Outcome::ready, nullptr};
}

CoreContract linkedCoreContract() {
  return CoreContract{
      &corvane_chat_ffi_contract_version,
      ffi_contract::kContractVersion,
      kLinkedChecksums,
      &corvane_chat_ffi_fn_init_callback_vtable_nativeevents,
      &corvane_chat_ffi_fn_init_callback_vtable_nativesocket,
      &corvane_chat_ffi_fn_init_callback_vtable_nativestore,
      &corvane_chat_ffi_fn_init_callback_vtable_nativetransport,
      &corvane_chat_ffi_fn_init_callback_vtable_nativeuploads,
  };
}

const CoreReadiness& coreReadiness() {
  // A function-local static is initialised exactly once, with concurrent first callers waiting;
  // afterwards reading it is one guard check.
  static const CoreReadiness readiness = checkCoreContract(linkedCoreContract(), applicationHostTables());
  return readiness;
}

void ensureCoreReady() {
  const CoreReadiness& readiness = coreReadiness();
  switch (readiness.outcome) {
    case CoreReadiness::Outcome::ready: return;
    case CoreReadiness::Outcome::versionMismatch:
      stopApplication(
          "the chat core's contract version differs from the one this application was built with; "
          "clean the project and rebuild it");
    case CoreReadiness::Outcome::checksumMismatch:
      // mismatchedChecksum is set only for this outcome; in the others it is null and must not be
      // appended to a string.
      stopApplication(std::string("the chat core's interface checksum (") + readiness.mismatchedChecksum +
                      ") differs from the one this application was built with; clean the project and rebuild it");
  }
}

}  // namespace corvane::app::bridge
