#include "app/bridge/HostObjects.h"

#include "app/async/ThreadPool.h"

namespace corvane::app::bridge {

namespace {
// Host tasks mostly wait for the network or a timer; two workers keep the decoding and encoding
// off the polling threads without taking cores from the application.
constexpr std::size_t kHostTaskThreads = 2;
}  // namespace

async::Executor& HostObjects::taskExecutor() {
  // Never destroyed: the core may free its last host task while the process exits.
  static async::ThreadPool* const pool = new async::ThreadPool(kHostTaskThreads);
  return *pool;
}

HostObjects& hostObjects() {
  // Never destroyed, for the same reason: the core may free a handle during exit.
  static HostObjects* const objects = new HostObjects();
  return *objects;
}

std::uint64_t handOver(std::shared_ptr<NativeEvents> object) { return hostObjects().events.insert(std::move(object)); }
std::uint64_t handOver(std::shared_ptr<NativeSocket> object) { return hostObjects().socket.insert(std::move(object)); }
std::uint64_t handOver(std::shared_ptr<NativeStore> object) { return hostObjects().store.insert(std::move(object)); }
std::uint64_t handOver(std::shared_ptr<NativeTransport> object) {
  return hostObjects().transport.insert(std::move(object));
}
std::uint64_t handOver(std::shared_ptr<NativeUploads> object) {
  return hostObjects().uploads.insert(std::move(object));
}

}  // namespace corvane::app::bridge
