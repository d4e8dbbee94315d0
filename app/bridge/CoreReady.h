#pragma once

#include <cstdint>
#include <span>

#include "ffi/corvane_chat_ffi.h"

// The start-up check that proves the core and the application were built from the same interface,
// run once per process before the first call into the core.
namespace corvane::app::bridge {

// The application's callback tables for the five host interfaces, in static storage.
struct HostTables {
  const NativeEventsVTable* events = nullptr;
  const NativeSocketVTable* socket = nullptr;
  const NativeStoreVTable* store = nullptr;
  const NativeTransportVTable* transport = nullptr;
  const NativeUploadsVTable* uploads = nullptr;
};

// One checksum export and the value this application was built with.
struct ChecksumCheck {
  const char* name;
  std::uint16_t (*read)();
  std::uint16_t expected;
};

// What the check calls: the core's version export, its checksum exports in the order they are
// compared, and its five registration exports.
struct CoreContract {
  std::uint32_t (*contractVersion)();
  std::uint32_t expectedVersion;
  std::span<const ChecksumCheck> checksums;
  void (*registerEvents)(const NativeEventsVTable*);
  void (*registerSocket)(const NativeSocketVTable*);
  void (*registerStore)(const NativeStoreVTable*);
  void (*registerTransport)(const NativeTransportVTable*);
  void (*registerUploads)(const NativeUploadsVTable*);
};

struct CoreReadiness {
  enum class Outcome { ready, versionMismatch, checksumMismatch };
  Outcome outcome = Outcome::ready;
  const char* mismatchedChecksum = nullptr;  // the export that differed, for checksumMismatch
};

// The check itself, without the once: the version first (a mismatch reads no checksum), then every
// checksum until the first difference, then, only when all matched, the five tables registered
// once each in the order events, socket, store, transport, uploads.
[[nodiscard]] CoreReadiness checkCoreContract(const CoreContract& contract, const HostTables& tables);

// The contract of the linked core, as this application was built to expect it.
[[nodiscard]] CoreContract linkedCoreContract();

// The process's recorded outcome: the first caller runs the check on the linked core with the
// application's tables, concurrent first callers wait for it, later callers only read it.
[[nodiscard]] const CoreReadiness& coreReadiness();

// Every entry into the core starts here: goes on when the core is ready, else stops the
// application with a message saying which part of the contract differs.
void ensureCoreReady();

// The application's five host tables, registered by the start-up check.
[[nodiscard]] const HostTables& applicationHostTables();

}  // namespace corvane::app::bridge
