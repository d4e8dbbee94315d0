#pragma once

#include <atomic>

#include "ffi/corvane_chat_ffi.h"

// The host's five callback tables, registered once by the host's start-up check and read by every
// proxy call. The process-wide slots are what the C boundary's registration exports store into.
namespace corvane::ffi {

struct HostTables {
  std::atomic<const NativeEventsVTable*> events{nullptr};
  std::atomic<const NativeSocketVTable*> socket{nullptr};
  std::atomic<const NativeStoreVTable*> store{nullptr};
  std::atomic<const NativeTransportVTable*> transport{nullptr};
  std::atomic<const NativeUploadsVTable*> uploads{nullptr};
};

HostTables& host_tables() noexcept;

// The registered table, or a failure of the operation in progress: "Foreign pointer not set. …".
template <class Table>
const Table& registered(const std::atomic<const Table*>& slot, const char* interface);

}  // namespace corvane::ffi
