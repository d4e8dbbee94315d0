/*
 * Implements the C functions the bridge calls, on top of one process-wide State that also answers
 * the tests' questions. Each export records its call first and then acts: version and checksum
 * answer from settings a test can change, registrations keep the table pointer, and the buffer
 * functions allocate and free through a map of live buffers. Misuse of a buffer or an unknown
 * checksum name aborts the process. Calls and overrides pile up for the life of the process, so
 * tests should compare against counts taken beforehand.
 */
#include "app/bridge/tests/StubCore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "ffi/corvane_ffi_expected.h"

namespace corvane::app::bridge::stub {
namespace {

// One mutex guards all of it. `live` maps a buffer's address to its length, which is how a free is
// matched to its allocation.
struct State {
  std::mutex mutex;
  std::uint32_t version = corvane::ffi_contract::kContractVersion;
  std::map<std::string, std::uint16_t> overrides;
  std::vector<std::string> calls;
  std::vector<const void*> tables;
  std::map<const std::uint8_t*, std::size_t> live;
};

// Built on first use, so calls made during static initialisation already find it ready.
State& state() {
  static State instance;
  return instance;
}

// Locks the mutex itself, and the mutex is not recursive: callers must record before they take the
// lock, as checksum() does.
void record(std::string call, const void* table = nullptr) {
  auto& s = state();
  const std::lock_guard lock(s.mutex);
  s.calls.push_back(std::move(call));
  if (table != nullptr) s.tables.push_back(table);
}

}  // namespace

void setContractVersion(std::uint32_t version) {
  const std::lock_guard lock(state().mutex);
  state().version = version;
}

void overrideChecksum(const std::string& name, std::uint16_t value) {
  const std::lock_guard lock(state().mutex);
  state().overrides[name] = value;
}

std::vector<std::string> calls() {
  const std::lock_guard lock(state().mutex);
  return state().calls;
}

std::vector<const void*> registeredTables() {
  const std::lock_guard lock(state().mutex);
  return state().tables;
}

std::size_t countCalls(const std::string& prefix) {
  std::size_t count = 0;
  // rfind from position 0 matches only at the start: "register" counts "register events" and
  // "register store" but not "from_bytes". An empty prefix counts every call.
  for (const auto& call : calls()) count += call.rfind(prefix, 0) == 0 ? 1U : 0U;
  return count;
}

CoreBuffer makeBuffer(std::span<const std::uint8_t> bytes) {
  // A placeholder byte for an empty buffer: the core never returns a null data.
  auto* data = new std::uint8_t[bytes.empty() ? 1 : bytes.size()];
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  const std::lock_guard lock(state().mutex);
  // Keeps the length the caller sees, so an empty buffer is entered as 0 although one byte was
  // allocated.
  state().live[data] = bytes.size();
  return CoreBuffer{bytes.size(), bytes.size(), data};
}

CoreBuffer makeBuffer(const std::string& text) {
  return makeBuffer(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::size_t liveBuffers() {
  const std::lock_guard lock(state().mutex);
  return state().live.size();
}

std::vector<std::uint8_t> contents(const CoreBuffer& buffer) { return {buffer.data, buffer.data + buffer.len}; }

std::uint16_t checksum(const char* name) {
  record(std::string("checksum ") + name);
  const std::lock_guard lock(state().mutex);
  // An override wins over the expected table, which lets a test break a single checksum.
  if (const auto found = state().overrides.find(name); found != state().overrides.end()) return found->second;
  for (const auto& expected : corvane::ffi_contract::kExpectedChecksums) {
    if (std::strcmp(expected.name, name) == 0) return expected.value;
  }
  std::fprintf(stderr, "stub core: unknown checksum %s\n", name);
  std::abort();
}

}  // namespace corvane::app::bridge::stub

using corvane::app::bridge::stub::record;

extern "C" {

std::uint32_t corvane_chat_ffi_contract_version(void) {
  corvane::app::bridge::stub::record("version");
  const std::lock_guard lock(corvane::app::bridge::stub::state().mutex);
  return corvane::app::bridge::stub::state().version;
}

void corvane_chat_ffi_fn_init_callback_vtable_nativeevents(const NativeEventsVTable* table) {
  record("register events", table);
}
void corvane_chat_ffi_fn_init_callback_vtable_nativesocket(const NativeSocketVTable* table) {
  record("register socket", table);
}
void corvane_chat_ffi_fn_init_callback_vtable_nativestore(const NativeStoreVTable* table) {
  record("register store", table);
}
void corvane_chat_ffi_fn_init_callback_vtable_nativetransport(const NativeTransportVTable* table) {
  record("register transport", table);
}
void corvane_chat_ffi_fn_init_callback_vtable_nativeuploads(const NativeUploadsVTable* table) {
  record("register uploads", table);
}

CoreBuffer corvane_chat_ffi_buffer_from_bytes(BorrowedBytes bytes, CallStatus*) {
  record("from_bytes");
  // Null data is accepted only with length zero; it then yields an empty buffer with a non-null
  // placeholder.
  if (bytes.len < 0 || (bytes.data == nullptr && bytes.len != 0)) {
    std::fprintf(stderr, "stub core: broken BorrowedBytes\n");
    std::abort();
  }
  return corvane::app::bridge::stub::makeBuffer(std::span(bytes.data, static_cast<std::size_t>(bytes.len)));
}

void corvane_chat_ffi_buffer_free(CoreBuffer buffer, CallStatus*) {
  record("free");
  // The all-zero buffer owns nothing, so freeing it does nothing; makeBuffer never returns one.
  if (buffer.data == nullptr && buffer.len == 0 && buffer.capacity == 0) return;
  auto& s = corvane::app::bridge::stub::state();
  {
    const std::lock_guard lock(s.mutex);
    const auto found = s.live.find(buffer.data);
    // A second free finds no entry and a changed length does not match; both abort.
    if (found == s.live.end() || found->second != buffer.len) {
      std::fprintf(stderr, "stub core: freeing a buffer it does not own\n");
      std::abort();
    }
    // Erased before the memory is deleted: afterwards another makeBuffer could receive the same
    // address, and its entry would be the one removed.
    s.live.erase(found);
  }
  delete[] buffer.data;
}

}  // extern "C"
