#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "async/testing/test_loop.h"
#include "ffi/corvane_chat_ffi.h"
#include "session/native_host.h"

// A host for the core's tests, written against the C header as an application would be: its five
// callback tables over C++ host objects kept in handle maps, asynchronous entries run as tasks on a
// test loop, and a driver that polls a core future to its end. It records every call the core makes
// into it. The tables are registered once per process (the core keeps them process-wide).
namespace corvane::ffi::testing {

// Polls a core future until it answers ready, running the host's tasks in between. The number of
// polls it took; a test failure when nothing can make progress.
std::size_t drive(FutureHandle future, void (*poll)(FutureHandle, FutureContinuation, std::uint64_t));

class TestHost {
 public:
  // The one host of the process; registers its tables on first use.
  static TestHost& get();

  std::uint64_t add_transport(std::shared_ptr<session::NativeTransport> transport);
  std::uint64_t add_store(std::shared_ptr<session::NativeStore> store);
  std::uint64_t add_events(std::shared_ptr<session::NativeEvents> events);
  std::uint64_t add_socket(std::shared_ptr<session::NativeSocket> socket);
  std::uint64_t add_uploads(std::shared_ptr<session::NativeUploads> uploads);

  // Whether the handle is still in its interface's map (the core has not freed it).
  [[nodiscard]] bool holds(const std::string& interface, std::uint64_t handle) const;
  // Every call the core made, as "<interface>.<entry> <handle>", in order.
  [[nodiscard]] std::vector<std::string> calls() const;
  void clear_calls();
  // Host tasks still running.
  [[nodiscard]] std::size_t running_tasks() const;

  async::testing::TestLoop& loop() { return loop_; }

  // Internal to the tables.
  void record(const std::string& call);
  template <class T>
  std::shared_ptr<T> find(const std::string& interface, std::uint64_t handle) const;
  void release(const std::string& interface, std::uint64_t handle);
  std::uint64_t add_task(std::shared_ptr<void> task);
  void free_task(std::uint64_t handle);

 private:
  TestHost();
  std::uint64_t add(const std::string& interface, std::shared_ptr<void> object);

  mutable std::mutex mutex_;
  std::map<std::string, std::map<std::uint64_t, std::shared_ptr<void>>> maps_;
  std::map<std::uint64_t, std::shared_ptr<void>> tasks_;
  std::uint64_t next_ = 1;
  std::vector<std::string> calls_;
  async::testing::TestLoop loop_;
};

template <class T>
std::shared_ptr<T> TestHost::find(const std::string& interface, std::uint64_t handle) const {
  std::lock_guard lock(mutex_);
  auto map = maps_.find(interface);
  if (map == maps_.end()) return nullptr;
  auto found = map->second.find(handle);
  if (found == map->second.end()) return nullptr;
  return std::static_pointer_cast<T>(found->second);
}

// Bytes of a buffer the core handed over, freed through the core.
std::vector<std::uint8_t> take_bytes(CoreBuffer buffer);
std::string take_text(CoreBuffer buffer);
// A buffer made by the core holding `bytes`.
CoreBuffer core_buffer(const std::vector<std::uint8_t>& bytes);
CoreBuffer core_buffer(const std::string& text);

}  // namespace corvane::ffi::testing
