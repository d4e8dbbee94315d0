#pragma once

#include <cstdint>
#include <memory>

#include "app/async/Cancellation.h"
#include "app/async/Executor.h"
#include "app/bridge/HandleMap.h"
#include "app/bridge/HostInterfaces.h"

// The host objects lent to the core, by interface, and the host tasks it is waiting for. The core
// names them only by their 64-bit handles (its callback tables are plain C functions), so there is
// one set of maps for the process.
namespace corvane::app::bridge {

struct HostObjects {
  HandleMap<std::shared_ptr<NativeEvents>> events;
  HandleMap<std::shared_ptr<NativeSocket>> socket;
  HandleMap<std::shared_ptr<NativeStore>> store;
  HandleMap<std::shared_ptr<NativeTransport>> transport;
  HandleMap<std::shared_ptr<NativeUploads>> uploads;
  // The running fetch, sleep and upload tasks; freeing one cancels it.
  HandleMap<async::CancellationSource> running;

  // Where the host tasks run: a small worker pool of the bridge's own, started on first use and
  // kept for the life of the process (a task may still be finishing when the core lets go of it).
  [[nodiscard]] async::Executor& taskExecutor();
};

[[nodiscard]] HostObjects& hostObjects();

// Hands an object over to the core: a new handle in its interface's map on every call, so the same
// object handed over twice, or as two interfaces, has one handle per hand-over. The core frees each
// handle once, through its table's free entry.
[[nodiscard]] std::uint64_t handOver(std::shared_ptr<NativeEvents> object);
[[nodiscard]] std::uint64_t handOver(std::shared_ptr<NativeSocket> object);
[[nodiscard]] std::uint64_t handOver(std::shared_ptr<NativeStore> object);
[[nodiscard]] std::uint64_t handOver(std::shared_ptr<NativeTransport> object);
[[nodiscard]] std::uint64_t handOver(std::shared_ptr<NativeUploads> object);

}  // namespace corvane::app::bridge
