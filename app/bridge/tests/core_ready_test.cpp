/*
 * Exercises the check that decides whether the linked core may be used: its version is compared
 * first, then its checksums in order, and the host callback tables are registered after both
 * match. The first group passes checkCoreContract a fake contract whose functions log into gCalls,
 * so the exact sequence of calls can be asserted. A second group compares the linked contract with
 * the expected checksum table. The death tests drive the process-wide coreReadiness and
 * ensureCoreReady on the stub core in child processes, which report their verdict through the way
 * they end.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/bridge/CoreReady.h"
#include "app/bridge/tests/StubCore.h"
#include "ffi/corvane_ffi_expected.h"

namespace corvane::app::bridge {
namespace {

// A fake contract for the check itself: three checksums, every call recorded.
std::vector<std::string> gCalls;
// fakeContract expects 29, so a test forces a mismatch by changing this before the check runs.
std::uint32_t gVersion = 29;
std::array<std::uint16_t, 3> gAnswers{};

std::uint32_t fakeVersion() {
  gCalls.emplace_back("version");
  return gVersion;
}
// One instantiation per index gives each entry of kChecks its own plain function, which can log
// its position without carrying any state.
template <std::size_t I>
std::uint16_t fakeChecksum() {
  gCalls.push_back("checksum " + std::to_string(I));
  return gAnswers[I];
}
// Null is logged under a different name, so comparing gCalls also catches a table that was handed
// over as a null pointer.
void registerEvents(const NativeEventsVTable* t) { gCalls.push_back(t != nullptr ? "events" : "events null"); }
void registerSocket(const NativeSocketVTable* t) { gCalls.push_back(t != nullptr ? "socket" : "socket null"); }
void registerStore(const NativeStoreVTable* t) { gCalls.push_back(t != nullptr ? "store" : "store null"); }
void registerTransport(const NativeTransportVTable* t) {
  gCalls.push_back(t != nullptr ? "transport" : "transport null");
}
void registerUploads(const NativeUploadsVTable* t) { gCalls.push_back(t != nullptr ? "uploads" : "uploads null"); }

// The expected values 10, 20 and 30 equal the answers that SetUp loads, so an untouched fixture
// describes a matching core.
constexpr ChecksumCheck kChecks[] = {
    {"a", fakeChecksum<0>, 10}, {"b", fakeChecksum<1>, 20}, {"c", fakeChecksum<2>, 30}};

CoreContract fakeContract() {
  return {fakeVersion, 29, kChecks, registerEvents, registerSocket, registerStore, registerTransport, registerUploads};
}

class ContractCheck : public ::testing::Test {
 protected:
  // The log and the answers are globals shared by the tests in this process, so each case starts
  // again from an empty log and a matching core.
  void SetUp() override {
    gCalls.clear();
    gVersion = 29;
    gAnswers = {10, 20, 30};
  }
};

TEST_F(ContractCheck, MatchingCoreRegistersEveryTableOnceInOrder) {
  const auto readiness = checkCoreContract(fakeContract(), applicationHostTables());
  EXPECT_EQ(readiness.outcome, CoreReadiness::Outcome::ready);
  // Comparing the whole log makes an extra, missing or reordered call fail, not just a wrong
  // outcome.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"version", "checksum 0", "checksum 1", "checksum 2", "events", "socket",
                                              "store", "transport", "uploads"}));
}

TEST_F(ContractCheck, VersionMismatchReadsNoChecksumAndRegistersNothing) {
  // Zero, one below and one above 29: the versions must be equal, so a newer core is refused just
  // like an older one.
  for (const std::uint32_t version : {0U, 28U, 30U}) {
    // Without this the second round would find two "version" entries and fail.
    gCalls.clear();
    gVersion = version;
    EXPECT_EQ(checkCoreContract(fakeContract(), applicationHostTables()).outcome,
              CoreReadiness::Outcome::versionMismatch);
    EXPECT_EQ(gCalls, std::vector<std::string>{"version"}) << version;
  }
}

TEST_F(ContractCheck, FirstChecksumMismatchStopsTheCheckWithNothingRegistered) {
  // The second checksum answers 21 against an expected 20. The log must then end at "checksum 1",
  // with the third function unread and no table registered.
  gAnswers[1] = 21;
  const auto readiness = checkCoreContract(fakeContract(), applicationHostTables());
  EXPECT_EQ(readiness.outcome, CoreReadiness::Outcome::checksumMismatch);
  EXPECT_STREQ(readiness.mismatchedChecksum, "b");
  EXPECT_EQ(gCalls, (std::vector<std::string>{"version", "checksum 0", "checksum 1"}));
}

TEST(LinkedContract, ComparesEveryExpectedChecksumInOrder) {
  const auto contract = linkedCoreContract();
  EXPECT_EQ(contract.expectedVersion, 29U);
  // An assertion rather than an expectation, because the loop below indexes both tables with the
  // same i.
  ASSERT_EQ(contract.checksums.size(), std::size(ffi_contract::kExpectedChecksums));
  for (std::size_t i = 0; i < contract.checksums.size(); ++i) {
    EXPECT_STREQ(contract.checksums[i].name, ffi_contract::kExpectedChecksums[i].name);
    EXPECT_EQ(contract.checksums[i].expected, ffi_contract::kExpectedChecksums[i].value);
  }
  const auto tables = applicationHostTables();
  EXPECT_NE(tables.events, nullptr);
  EXPECT_NE(tables.socket, nullptr);
  EXPECT_NE(tables.store, nullptr);
  EXPECT_NE(tables.transport, nullptr);
  EXPECT_NE(tables.uploads, nullptr);
}

// The process-wide outcome, on the stub core. Each case runs in a process of its own, because the
// outcome is fixed for the life of the process; the child verifies what it can and then takes the
// path whose ending (a fatal message, or a clean exit) the parent expects.

std::size_t registrations() { return stub::countCalls("register "); }

TEST(CoreReadyDeathTest, VersionMismatchStopsEveryCallWithoutReadingChecksums) {
  // In this style the child re-executes the test binary instead of continuing from a plain fork,
  // so it does not inherit an outcome or threads from the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto child = [] {
    stub::setContractVersion(28);
    // This first call fixes the outcome for the child process.
    const bool recorded = coreReadiness().outcome == CoreReadiness::Outcome::versionMismatch;
    // A core that would match now changes nothing: the check is never repeated.
    stub::setContractVersion(29);
    const bool unchanged = coreReadiness().outcome == CoreReadiness::Outcome::versionMismatch;
    if (!recorded || !unchanged || stub::countCalls("version") != 1 || stub::countCalls("checksum") != 0 ||
        registrations() != 0) {
      // A normal exit is not the SIGABRT the parent waits for, so a failed condition in the child
      // fails the test.
      _exit(1);
    }
    // Has to abort here. If it returned, the child would not die as expected and the parent would
    // report a failure.
    ensureCoreReady();
  };
  EXPECT_EXIT(child(), ::testing::KilledBySignal(SIGABRT), "contract version differs.*clean the project and rebuild");
}

TEST(CoreReadyDeathTest, ChecksumMismatchStopsEveryCallWithNothingRegistered) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Index 5 is the sixth entry, so a check that stops at the first mismatch makes exactly six
  // checksum calls.
  const auto& changed = ffi_contract::kExpectedChecksums[5];
  const auto child = [&changed] {
    // The cast wraps 65535 + 1 to 0, so the override differs from the expected value whatever that
    // value is.
    stub::overrideChecksum(changed.name, static_cast<std::uint16_t>(changed.value + 1));
    const auto& readiness = coreReadiness();
    if (readiness.outcome != CoreReadiness::Outcome::checksumMismatch ||
        std::strcmp(readiness.mismatchedChecksum, changed.name) != 0 || stub::countCalls("checksum") != 6 ||
        registrations() != 0) {
      _exit(1);
    }
    ensureCoreReady();
  };
  // The expected text is a regular expression, hence the escaped parentheses around the checksum's
  // name.
  EXPECT_EXIT(child(), ::testing::KilledBySignal(SIGABRT),
              std::string("interface checksum \\(") + changed.name + "\\) differs");
}

TEST(CoreReadyDeathTest, ConcurrentFirstCallersSeeOneOutcomeAndOneRegistration) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto child = [] {
    constexpr int kCallers = 8;
    // Each thread writes its own preallocated element and the vector is read after the joins, so
    // it needs no lock.
    std::vector<const CoreReadiness*> seen(kCallers);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([&seen, i] {
        ensureCoreReady();
        seen[static_cast<std::size_t>(i)] = &coreReadiness();
      });
    }
    for (auto& caller : callers) caller.join();
    // One more call after the race must not add to the counts checked next.
    ensureCoreReady();
    bool ok =
        stub::countCalls("version") == 1 && stub::countCalls("checksum") == std::size(ffi_contract::kExpectedChecksums);
    // Comparing addresses shows that the callers share one result object, not merely equal
    // results.
    for (const auto* readiness : seen)
      ok = ok && readiness == seen[0] && readiness->outcome == CoreReadiness::Outcome::ready;
    std::vector<std::string> registered;
    for (const auto& call : stub::calls()) {
      // Searching backwards from position 0 can match at the start alone, which makes this a
      // prefix test.
      if (call.rfind("register ", 0) == 0) registered.push_back(call);
    }
    ok = ok && registered == std::vector<std::string>{"register events", "register socket", "register store",
                                                      "register transport", "register uploads"};
    const auto& tables = applicationHostTables();
    // The pointers the stub received must be the application's own tables, in registration order.
    ok = ok && stub::registeredTables() == std::vector<const void*>{tables.events, tables.socket, tables.store,
                                                                    tables.transport, tables.uploads};
    // Ends the child at once, without static destructors or exit handlers, and carries the verdict
    // in the exit code.
    _exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvane::app::bridge
