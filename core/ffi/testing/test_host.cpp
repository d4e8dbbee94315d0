/*
 * Plays the host side of the C interface for tests: it registers callback tables for stores,
 * transports, sockets, events and uploads, and forwards each callback to a C++ object found by its
 * handle. One static TestHost holds these objects, a log of the callbacks and the tasks still
 * held, under one mutex. An add method yields the handle that a test passes to the core, and the
 * matching free callback drops the object. Asynchronous callbacks become tasks on the host's loop,
 * which turns only while something runs it, as drive does when it polls a core future to its end.
 */
#include "ffi/testing/test_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ffi/codec.h"
#include "ffi/records.h"

namespace corvane::ffi::testing {

using ffi_types::HttpResponse;
using ffi_types::NativeError;

// Copies the bytes out and then gives the buffer back to the core, so the caller must not touch or
// free it again. A null data pointer yields an empty vector.
std::vector<std::uint8_t> take_bytes(CoreBuffer buffer) {
  std::vector<std::uint8_t> bytes;
  if (buffer.data != nullptr) bytes.assign(buffer.data, buffer.data + buffer.len);
  CallStatus status{0, {0, 0, nullptr}};
  corvane_chat_ffi_buffer_free(buffer, &status);
  return bytes;
}

std::string take_text(CoreBuffer buffer) {
  auto bytes = take_bytes(buffer);
  return {bytes.begin(), bytes.end()};
}

// The core itself allocates the buffer, so it can later free it like one of its own. The length
// crosses as an int32_t, so at most 2147483647 bytes fit.
CoreBuffer core_buffer(const std::vector<std::uint8_t>& bytes) {
  CallStatus status{0, {0, 0, nullptr}};
  return corvane_chat_ffi_buffer_from_bytes(BorrowedBytes{static_cast<int32_t>(bytes.size()), bytes.data()}, &status);
}

CoreBuffer core_buffer(const std::string& text) {
  return core_buffer(std::vector<std::uint8_t>(text.begin(), text.end()));
}

namespace {

// Uses up the buffer and decodes from a local copy that dies on return, so read must give back a
// value that owns its data and not a view into those bytes.
template <class Read>
auto decode(CoreBuffer buffer, Read read) {
  const auto bytes = take_bytes(buffer);
  return lift_all(bytes, read);
}

CoreBuffer encoded_buffer(const Writer& out) {
  return core_buffer(std::vector<std::uint8_t>(out.view().begin(), out.view().end()));
}

// Reports a declared error: code 1 with the NativeError in its encoding. Code 2, as in store_get,
// carries a bare text instead. The error buffer passes to whoever receives the status.
void fail_with(CallStatus* status, const NativeError& error) {
  Writer out;
  write(out, error);
  status->code = 1;
  status->errorBuf = encoded_buffer(out);
}

void store_get(uint64_t handle, CoreBuffer key, CoreBuffer* out_return, CallStatus* status) {
  TestHost& host = TestHost::get();
  host.record("store.get " + std::to_string(handle));
  auto store = host.find<session::NativeStore>("store", handle);
  // The key is taken before the check for a missing store, because taking it is what frees its
  // buffer; the early return would otherwise leak it.
  const std::string key_text = take_text(key);
  if (!store) {
    status->code = 2;
    status->errorBuf = core_buffer(std::string("The object in the handle map has been dropped already"));
    return;
  }
  auto value = store->get(key_text);
  Writer out;
  // The tag comes first and the bytes follow only if there is a value. A missing key is thus the
  // tag alone, while a stored empty value is a tag followed by an empty byte string, and the two
  // stay distinct.
  out.option_tag(value.has_value());
  if (value) out.bytes(value->view());
  *out_return = encoded_buffer(out);
}

void store_put(uint64_t handle, CoreBuffer key, CoreBuffer value, void*, CallStatus* status) {
  TestHost& host = TestHost::get();
  host.record("store.put " + std::to_string(handle));
  auto store = host.find<session::NativeStore>("store", handle);
  const std::string key_text = take_text(key);
  // Decoded before the store is checked, so that this buffer too is freed when the handle is
  // unknown.
  auto bytes = decode(value, [](Reader& in) { return in.secret_bytes(); });
  if (!store) return;
  auto done = store->put(key_text, std::move(bytes));
  if (!done) fail_with(status, done.error());
}

void store_delete(uint64_t handle, CoreBuffer key, void*, CallStatus* status) {
  TestHost& host = TestHost::get();
  host.record("store.delete " + std::to_string(handle));
  auto store = host.find<session::NativeStore>("store", handle);
  const std::string key_text = take_text(key);
  if (!store) return;
  auto done = store->remove(key_text);
  if (!done) fail_with(status, done.error());
}

void store_list(uint64_t handle, CoreBuffer prefix, CoreBuffer* out_return, CallStatus*) {
  TestHost& host = TestHost::get();
  host.record("store.list " + std::to_string(handle));
  auto store = host.find<session::NativeStore>("store", handle);
  const std::string prefix_text = take_text(prefix);
  // An unknown handle gives an empty list, encoded as a count of 0. Otherwise the count comes
  // before the keys: for a and b, the count 2, then a, then b.
  const auto keys = store ? store->list(prefix_text) : std::vector<std::string>{};
  Writer out;
  out.count(keys.size());
  for (const auto& key : keys) out.string(key);
  *out_return = encoded_buffer(out);
}

void free_store(uint64_t handle) { TestHost::get().release("store", handle); }

// The parameters are taken by value because the coroutine outlives the callback that starts it.
// Its shared pointer keeps the transport alive even if the core frees the handle while the fetch
// is under way.
async::Task<void> fetch_task(std::shared_ptr<session::NativeTransport> transport, std::string method, std::string path,
                             std::optional<std::string> body, HostFutureComplete complete, uint64_t data) {
  auto fetching = transport->fetch(std::move(method), std::move(path), std::move(body));
  auto answer = co_await std::move(fetching);
  // Starts as a success with no value. Then just one side is filled: the value for an answer, the
  // status for an error.
  HostFutureResult result{{0, 0, nullptr}, {0, {0, 0, nullptr}}};
  if (answer) {
    Writer out;
    write(out, *answer);
    result.value = encoded_buffer(out);
  } else {
    fail_with(&result.status, answer.error());
  }
  // The core finds its waiting call through data, so it is handed back unchanged, and only once
  // the result is complete.
  complete(data, result);
}

void transport_fetch(uint64_t handle, CoreBuffer method, CoreBuffer path, CoreBuffer body, HostFutureComplete complete,
                     uint64_t data, HostFuture* out_future) {
  TestHost& host = TestHost::get();
  host.record("transport.fetch " + std::to_string(handle));
  auto transport = host.find<session::NativeTransport>("transport", handle);
  // The buffers are emptied now and not in the task, so they are freed even if the task is dropped
  // before it runs.
  std::string method_text = take_text(method);
  std::string path_text = take_text(path);
  auto body_text = decode(body, read_optional_string);
  auto task = std::make_shared<async::testing::LoopFuture<void>>(host.loop().spawn(fetch_task(
      std::move(transport), std::move(method_text), std::move(path_text), std::move(body_text), complete, data)));
  out_future->handle = host.add_task(std::move(task));
  // The core wants a plain function pointer, so the lambda can't capture anything and reaches the
  // host through TestHost::get().
  out_future->free = [](uint64_t task_handle) { TestHost::get().free_task(task_handle); };
}

// Follows fetch_task, but a sleep has neither value nor error, so it completes with code 0.
async::Task<void> sleep_task(std::shared_ptr<session::NativeTransport> transport, uint64_t ms,
                             HostFutureCompleteVoid complete, uint64_t data) {
  auto sleeping = transport->sleep_ms(ms);
  co_await std::move(sleeping);
  complete(data, HostFutureResultVoid{{0, {0, 0, nullptr}}});
}

void transport_sleep(uint64_t handle, uint64_t ms, HostFutureCompleteVoid complete, uint64_t data,
                     HostFuture* out_future) {
  TestHost& host = TestHost::get();
  host.record("transport.sleep_ms " + std::to_string(handle));
  auto transport = host.find<session::NativeTransport>("transport", handle);
  auto task = std::make_shared<async::testing::LoopFuture<void>>(
      host.loop().spawn(sleep_task(std::move(transport), ms, complete, data)));
  out_future->handle = host.add_task(std::move(task));
  out_future->free = [](uint64_t task_handle) { TestHost::get().free_task(task_handle); };
}

void transport_now(uint64_t handle, int64_t* out_return, CallStatus*) {
  TestHost& host = TestHost::get();
  host.record("transport.now_ms " + std::to_string(handle));
  // With an unknown handle, *out_return keeps whatever the core put there.
  if (auto transport = host.find<session::NativeTransport>("transport", handle)) *out_return = transport->now_ms();
}

void free_transport(uint64_t handle) { TestHost::get().release("transport", handle); }

void socket_send(uint64_t handle, CoreBuffer text, void*, CallStatus*) {
  TestHost& host = TestHost::get();
  host.record("socket.send " + std::to_string(handle));
  // Taken whether or not the socket is still there, since that frees the buffer.
  std::string frame = take_text(text);
  if (auto socket = host.find<session::NativeSocket>("socket", handle)) socket->send(std::move(frame));
}

void free_socket(uint64_t handle) { TestHost::get().release("socket", handle); }

void events_event(uint64_t handle, CoreBuffer event, void*, CallStatus*) {
  TestHost& host = TestHost::get();
  host.record("events.event " + std::to_string(handle));
  auto value = decode(event, read_chat_event);
  if (auto events = host.find<session::NativeEvents>("events", handle)) events->event(std::move(value));
}

void free_events(uint64_t handle) { TestHost::get().release("events", handle); }

async::Task<void> upload_task(std::shared_ptr<session::NativeUploads> uploads, std::string path, crypto::Bytes body,
                              HostFutureComplete complete, uint64_t data) {
  auto uploading = uploads->upload(std::move(path), std::move(body));
  auto answer = co_await std::move(uploading);
  HostFutureResult result{{0, 0, nullptr}, {0, {0, 0, nullptr}}};
  if (answer) {
    Writer out;
    write(out, *answer);
    result.value = encoded_buffer(out);
  } else {
    fail_with(&result.status, answer.error());
  }
  complete(data, result);
}

// Works like transport_fetch: arguments are decoded at once, the upload runs on the loop, and the
// core gets a task handle with which to free it.
void uploads_upload(uint64_t handle, CoreBuffer path, CoreBuffer body, HostFutureComplete complete, uint64_t data,
                    HostFuture* out_future) {
  TestHost& host = TestHost::get();
  host.record("uploads.upload " + std::to_string(handle));
  auto uploads = host.find<session::NativeUploads>("uploads", handle);
  std::string path_text = take_text(path);
  auto bytes = decode(body, [](Reader& in) { return in.bytes(); });
  auto task = std::make_shared<async::testing::LoopFuture<void>>(
      host.loop().spawn(upload_task(std::move(uploads), std::move(path_text), std::move(bytes), complete, data)));
  out_future->handle = host.add_task(std::move(task));
  out_future->free = [](uint64_t task_handle) { TestHost::get().free_task(task_handle); };
}

void free_uploads(uint64_t handle) { TestHost::get().release("uploads", handle); }

// The entries are matched by position, so their order must follow the table's declaration. The
// tables have static storage because the TestHost constructor hands their addresses to the core.
const NativeStoreVTable kStoreTable{store_get, store_put, store_delete, store_list, free_store};
const NativeTransportVTable kTransportTable{transport_fetch, transport_sleep, transport_now, free_transport};
const NativeSocketVTable kSocketTable{socket_send, free_socket};
const NativeEventsVTable kEventsTable{events_event, free_events};
const NativeUploadsVTable kUploadsTable{uploads_upload, free_uploads};

// Holds the answer to one poll. An empty code means the core has not called back yet; the mutex
// allows that call to come from another thread.
struct PollAnswer {
  std::mutex mutex;
  std::optional<int8_t> code;
};

// Only notes the code, for data that is the address of a PollAnswer. The next poll is left to
// drive, so the core is not polled again from inside its own callback.
void on_poll(uint64_t data, int8_t code) {
  auto* answer = reinterpret_cast<PollAnswer*>(data);
  std::lock_guard lock(answer->mutex);
  answer->code = code;
}

}  // namespace

// The static is built on first use, which registers the tables once. A test must get here before
// the core makes its first callback.
TestHost& TestHost::get() {
  static TestHost host;
  return host;
}

TestHost::TestHost() {
  corvane_chat_ffi_fn_init_callback_vtable_nativeevents(&kEventsTable);
  corvane_chat_ffi_fn_init_callback_vtable_nativesocket(&kSocketTable);
  corvane_chat_ffi_fn_init_callback_vtable_nativestore(&kStoreTable);
  corvane_chat_ffi_fn_init_callback_vtable_nativetransport(&kTransportTable);
  corvane_chat_ffi_fn_init_callback_vtable_nativeuploads(&kUploadsTable);
}

// One counter serves all interfaces and the tasks, so a number is not given out twice: if a store
// gets n, a socket added next gets n + 1. A handle used with the wrong interface therefore finds
// nothing instead of some other object.
std::uint64_t TestHost::add(const std::string& interface, std::shared_ptr<void> object) {
  std::lock_guard lock(mutex_);
  const std::uint64_t handle = next_++;
  maps_[interface][handle] = std::move(object);
  return handle;
}

// The typed parameter matters: a shared_ptr<void> forgets its type, so what is stored must already
// be a pointer to the interface that find is asked for. The map name must equal the one used in
// the callbacks and in free_transport.
std::uint64_t TestHost::add_transport(std::shared_ptr<session::NativeTransport> t) {
  return add("transport", std::move(t));
}
std::uint64_t TestHost::add_store(std::shared_ptr<session::NativeStore> s) { return add("store", std::move(s)); }
std::uint64_t TestHost::add_events(std::shared_ptr<session::NativeEvents> e) { return add("events", std::move(e)); }
std::uint64_t TestHost::add_socket(std::shared_ptr<session::NativeSocket> s) { return add("socket", std::move(s)); }
std::uint64_t TestHost::add_uploads(std::shared_ptr<session::NativeUploads> u) { return add("uploads", std::move(u)); }

// Looks the map up with find because operator[] would insert an empty one, which a const method
// can't do.
bool TestHost::holds(const std::string& interface, std::uint64_t handle) const {
  std::lock_guard lock(mutex_);
  auto map = maps_.find(interface);
  return map != maps_.end() && map->second.contains(handle);
}

std::vector<std::string> TestHost::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void TestHost::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

// Counts tasks until they are freed, not until they finish: a completed task whose free function
// has not been called is still included.
std::size_t TestHost::running_tasks() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

void TestHost::record(const std::string& call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(call);
}

void TestHost::release(const std::string& interface, std::uint64_t handle) {
  // Declared outside the locked block so that the object is destroyed after the mutex is released.
  // Its destructor may lead back into the host, which would need the same lock.
  std::shared_ptr<void> released;
  {
    std::lock_guard lock(mutex_);
    // Logged before the lookup, so a second free of store 7 leaves another "store.free 7" in the
    // log and then fails the test below.
    calls_.push_back(interface + ".free " + std::to_string(handle));
    auto& map = maps_[interface];
    auto found = map.find(handle);
    if (found == map.end()) {
      ADD_FAILURE() << interface << " handle " << handle << " was missing when freed";
      return;
    }
    released = std::move(found->second);
    map.erase(found);
  }
}

std::uint64_t TestHost::add_task(std::shared_ptr<void> task) {
  std::lock_guard lock(mutex_);
  const std::uint64_t handle = next_++;
  tasks_[handle] = std::move(task);
  return handle;
}

// Takes the task out under the lock and destroys it after, for the same reason as release. Freeing
// a task twice is reported as a test failure.
void TestHost::free_task(std::uint64_t handle) {
  std::shared_ptr<void> task;
  {
    std::lock_guard lock(mutex_);
    auto found = tasks_.find(handle);
    if (found == tasks_.end()) {
      ADD_FAILURE() << "host task " << handle << " was missing from the map";
      return;
    }
    task = std::move(found->second);
    tasks_.erase(found);
  }
}

// Polls until the core answers ready and returns how many polls that took: a first answer with
// another code and then a ready one give 2. Between polls it turns the host's loop, without which
// the host tasks that the future waits for would not move.
std::size_t drive(FutureHandle future, void (*poll)(FutureHandle, FutureContinuation, std::uint64_t)) {
  TestHost& host = TestHost::get();
  std::size_t polls = 0;
  // The limit covers the whole call and not each poll. It is checked only when the loop had
  // nothing to run, so steady work is not cut off.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (true) {
    // Fresh for each poll, so a code from the previous round can't be taken for the new answer.
    PollAnswer answer;
    ++polls;
    poll(future, &on_poll, reinterpret_cast<std::uint64_t>(&answer));
    while (true) {
      {
        // The lock ends before the loop runs. A host task that completes there can make the core
        // call on_poll on this same thread, and that needs the mutex.
        std::lock_guard lock(answer.mutex);
        if (answer.code) break;
      }
      const std::size_t ran = host.loop().run_until_idle();
      if (ran == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          // ADD_FAILURE does not stop the test, so the caller goes on with the count so far and a
          // future that is not ready.
          ADD_FAILURE() << "the core future made no progress";
          return polls;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    if (*answer.code == CORVANE_FUTURE_READY) return polls;
  }
}

}  // namespace corvane::ffi::testing
