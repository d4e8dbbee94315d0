// The proxies over the host's tables, with tables of the test's own that answer as a broken host
// might. The process-wide slots are swapped for each test and put back after it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "async/testing/test_loop.h"
#include "ffi/host_tables.h"
#include "ffi/proxies.h"
#include "ffi/records.h"
#include "ffi/testing/test_host.h"

namespace corvane::ffi {
namespace {

using ffi_types::NativeError;
using testing::core_buffer;
using testing::take_bytes;

crypto::Bytes bytes_of(const Writer& out) { return {out.view().begin(), out.view().end()}; }

// What the scripted host answers, and what it saw.
struct Script {
  // Handed out on failures as well, so a test that sets a code need not clear it.
  std::vector<std::uint8_t> value;  // the result buffer's bytes
  // 0 is success, 1 a failure the method declares and 2 an unexpected one. It decides how the
  // error bytes are read: an encoded record for 1, plain text for 2.
  std::int8_t code = 0;
  std::vector<std::uint8_t> error;  // the status buffer's bytes
  bool complete_at_once = true;     // asynchronous entries: complete inside the entry
  std::vector<std::uint64_t> freed_handles;
  std::vector<std::uint64_t> freed_tasks;
  // Set by the fetch entry when it does not complete at once; the test then calls it with
  // pending_data at a moment of its choosing.
  HostFutureComplete pending_complete = nullptr;
  std::uint64_t pending_data = 0;
};
// The entries are plain functions that ignore the handle they get, so they find their script here.
// It is set only between SetUp and TearDown, and a proxy that calls or releases through these
// tables must be gone by then.
Script* script = nullptr;

// On code 0 the status is left as the proxy prepared it, so success means that the host wrote
// nothing.
void answer_status(CallStatus* status) {
  if (script->code != 0) {
    status->code = script->code;
    status->errorBuf = core_buffer(script->error);
  }
}

void get_entry(uint64_t, CoreBuffer key, CoreBuffer* out, CallStatus* status) {
  // The entry owns the buffers passed to it, so it takes even those whose content it does not look
  // at; otherwise they would leak.
  take_bytes(key);
  *out = core_buffer(script->value);
  answer_status(status);
}
void put_entry(uint64_t, CoreBuffer key, CoreBuffer value, void*, CallStatus* status) {
  take_bytes(key);
  take_bytes(value);
  answer_status(status);
}
void delete_entry(uint64_t, CoreBuffer key, void*, CallStatus* status) {
  take_bytes(key);
  answer_status(status);
}
void list_entry(uint64_t, CoreBuffer prefix, CoreBuffer* out, CallStatus* status) {
  take_bytes(prefix);
  *out = core_buffer(script->value);
  answer_status(status);
}
// Shared by the store, transport and socket tables, so handles of all three end up in one list in
// the order of their release.
void free_handle(uint64_t handle) { script->freed_handles.push_back(handle); }
void free_task(uint64_t handle) { script->freed_tasks.push_back(handle); }

// Each call makes new buffers from the script, so each completion has its own to be freed, a
// repeated one included.
HostFutureResult scripted_result() {
  HostFutureResult result{{0, 0, nullptr}, {0, {0, 0, nullptr}}};
  result.value = core_buffer(script->value);
  if (script->code != 0) {
    result.status.code = script->code;
    result.status.errorBuf = core_buffer(script->error);
  }
  return result;
}

void fetch_entry(uint64_t, CoreBuffer method, CoreBuffer path, CoreBuffer body, HostFutureComplete complete,
                 uint64_t data, HostFuture* future) {
  take_bytes(method);
  take_bytes(path);
  take_bytes(body);
  // Handle and free function are filled in before complete is called, so they are in place even
  // when the answer arrives inside this entry. The tests look for 77 in freed_tasks.
  future->handle = 77;
  future->free = free_task;
  if (script->complete_at_once) {
    complete(data, scripted_result());
  } else {
    script->pending_complete = complete;
    script->pending_data = data;
  }
}
// Completes inside the entry whatever complete_at_once says, and leaves the host future untouched,
// so a sleep adds nothing to freed_tasks.
void sleep_entry(uint64_t, uint64_t, HostFutureCompleteVoid complete, uint64_t data, HostFuture*) {
  HostFutureResultVoid result{{script->code, {0, 0, nullptr}}};
  if (script->code != 0) result.status.errorBuf = core_buffer(script->error);
  complete(data, result);
}
void now_entry(uint64_t, int64_t* out, CallStatus* status) {
  *out = -1234567890123;
  answer_status(status);
}
void send_entry(uint64_t, CoreBuffer text, void*, CallStatus* status) {
  take_bytes(text);
  answer_status(status);
}

// The tables are filled by position, so the entries must stand in the order of the struct's
// fields.
const NativeStoreVTable kStore{get_entry, put_entry, delete_entry, list_entry, free_handle};
const NativeTransportVTable kTransport{fetch_entry, sleep_entry, now_entry, free_handle};
const NativeSocketVTable kSocket{send_entry, free_handle};

// GoogleTest makes a new fixture for each test, so the script starts from its defaults: success,
// empty buffers, completion at once.
class Proxies : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script is in place before the tables are swapped, since the entries dereference it
    // without a check.
    script = &current;
    saved_store = host_tables().store.exchange(&kStore);
    saved_transport = host_tables().transport.exchange(&kTransport);
    saved_socket = host_tables().socket.exchange(&kSocket);
  }
  // The tables go back before the script pointer is cleared, so no slot leads to an entry without
  // a script.
  void TearDown() override {
    host_tables().store.store(saved_store);
    host_tables().transport.store(saved_transport);
    host_tables().socket.store(saved_socket);
    script = nullptr;
  }

  template <class T>
  T run(async::Task<T> task) {
    auto future = loop.spawn(std::move(task));
    EXPECT_TRUE(loop.run_until_ready(future));
    // Unwraps the outcome of the whole operation, which must have finished normally. A test that
    // expects the operation to stop has to spawn it and look at the outcome itself, as the sleep
    // test does.
    return std::move(future.take().value());
  }

  Script current;
  async::testing::TestLoop loop;
  const NativeStoreVTable* saved_store = nullptr;
  const NativeTransportVTable* saved_transport = nullptr;
  const NativeSocketVTable* saved_socket = nullptr;
};

// The fallback text matches none of the expected messages, so a call that does not throw fails the
// comparison and shows why.
std::string thrown_text(auto call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "nothing thrown";
}

TEST_F(Proxies, UndeclaredFailuresAndUndecodableValuesStopTheOperation) {
  NativeStoreProxy store(5);
  NativeSocketProxy socket(6);
  current.value = {2};  // an optional's tag byte of 2
  EXPECT_EQ(thrown_text([&] { (void)store.get("k"); }), "Callback interface failure: unexpected tag byte for Option");
  // The first 0 says the value is absent and completes the optional; the second is the one byte
  // left over.
  current.value = {0, 0};
  EXPECT_EQ(thrown_text([&] { (void)store.get("k"); }),
            "Callback interface failure: junk data left in buffer after lifting (count: 1)");
  // The message compares 1 with 5, not with the 4 bytes a first key's length would need: the count
  // itself is held against the bytes left before a key is read.
  current.value = {0, 0, 0, 5, 0};  // five keys promised, one byte there
  EXPECT_EQ(thrown_text([&] { (void)store.list("p"); }),
            "Callback interface failure: not enough bytes remaining in buffer (1 < 5)");
  // send has no declared error type, so code 1 cannot be turned into a value and stops the
  // operation, whatever the error buffer holds.
  current.code = 1;
  EXPECT_EQ(thrown_text([&] { socket.send("x"); }), "Callback interface method returned unexpected error");
  current.code = 2;
  current.error = {'d', 'o', 'w', 'n'};
  EXPECT_EQ(thrown_text([&] { socket.send("x"); }), "Callback interface failure: down");
}

TEST_F(Proxies, DecodesWhatTheHostReturns) {
  NativeStoreProxy store(5);
  NativeTransportProxy transport(9);
  // 1 for present, 0, 0, 0, 2 for the length, then the two bytes of the value.
  current.value = {1, 0, 0, 0, 2, 0xAB, 0xCD};
  auto value = store.get("k");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->expose(), (crypto::Bytes{0xAB, 0xCD}));
  current.value = {0};
  EXPECT_FALSE(store.get("k").has_value());
  // The value is negative and does not fit in 32 bits, so losing the sign or the upper half would
  // show.
  EXPECT_EQ(transport.now_ms(), -1234567890123);
}

// put and remove return a result, so failures that would make get or send throw come back here as
// a NativeError.
TEST_F(Proxies, DeclaredFailuresBecomeNativeErrors) {
  NativeStoreProxy store(5);
  Writer refused;
  write(refused, NativeError{NativeError::Kind::Storage, 0, "disk full"});
  current.code = 1;
  current.error = bytes_of(refused);
  EXPECT_EQ(store.put("k", crypto::SecretBytes(crypto::Bytes{1})).error(),
            (NativeError{NativeError::Kind::Storage, 0, "disk full"}));
  // Index 6 names no kind of error. The rest, a length of 1 and an x, is well formed, so the index
  // alone is at fault; the failure to decode is itself reported with kind State.
  current.error = {0, 0, 0, 6, 0, 0, 0, 1, 'x'};
  auto unreadable = store.remove("k");
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().kind, NativeError::Kind::State);
  EXPECT_TRUE(unreadable.error().reason.ends_with("Invalid NativeError enum value: 6")) << unreadable.error().reason;
  // With code 2 the buffer is plain text, which becomes the reason unchanged under kind State.
  current.code = 2;
  current.error = {'b', 'u', 's', 'y'};
  EXPECT_EQ(store.remove("k").error(), (NativeError{NativeError::Kind::State, 0, "busy"}));
}

TEST_F(Proxies, FetchAnswersAreDecodedWithTheirFailures) {
  auto transport = std::make_shared<NativeTransportProxy>(9);
  Writer ok;
  write(ok, ffi_types::HttpResponse{200, {'o', 'k'}});
  current.value = bytes_of(ok);
  EXPECT_EQ(run(transport->fetch("GET", "/rooms", std::nullopt)).value(), (ffi_types::HttpResponse{200, {'o', 'k'}}));
  // The three bytes follow the complete response of the call before, which explains the count of
  // 3.
  current.value.insert(current.value.end(), {1, 2, 3});
  EXPECT_EQ(run(transport->fetch("GET", "/rooms", std::nullopt)).error(),
            (NativeError{NativeError::Kind::State, 0, "junk data left in buffer after lifting (count: 3)"}));
  current.value.clear();
  current.code = 1;
  current.error = {0, 0, 0, 6};
  auto unknown = run(transport->fetch("GET", "/rooms", std::nullopt));
  EXPECT_TRUE(unknown.error().reason.ends_with("Invalid NativeError enum value: 6"));
  current.code = 2;
  current.error = {'n', 'o'};
  EXPECT_EQ(run(transport->fetch("GET", "/rooms", "{}")).error(), (NativeError{NativeError::Kind::State, 0, "no"}));
  // The host's task is freed once per call, after its answer was read.
  EXPECT_EQ(current.freed_tasks, (std::vector<std::uint64_t>{77, 77, 77, 77}));
}

TEST_F(Proxies, SleepFailuresStopTheOperation) {
  auto transport = std::make_shared<NativeTransportProxy>(9);
  current.code = 1;
  // Spawned directly because the operation ends without a value, which run would try to unwrap.
  auto future = loop.spawn(transport->sleep_ms(5));
  EXPECT_TRUE(loop.run_until_ready(future));
  auto outcome = future.take();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().text(), "Callback interface method returned unexpected error");
}

TEST_F(Proxies, AFetchDroppedEarlyFreesItsTaskOnceAndItsLateCompletionIsDiscarded) {
  auto transport = std::make_shared<NativeTransportProxy>(9);
  current.complete_at_once = false;
  {
    auto future = loop.spawn(transport->fetch("GET", "/slow", std::nullopt));
    // Lets the fetch reach the host's entry, which keeps the completion and returns, so the
    // operation is left waiting.
    loop.run_until_idle();
    EXPECT_FALSE(future.ready());
    EXPECT_TRUE(current.freed_tasks.empty());
  }  // the waiting operation is dropped
  // Dropping the operation frees the host's task at once, without waiting for the completion that
  // is still to come.
  EXPECT_EQ(current.freed_tasks, (std::vector<std::uint64_t>{77}));
  Writer ok;
  write(ok, ffi_types::HttpResponse{200, {}});
  current.value = bytes_of(ok);
  // The late completion is accepted and its buffers freed (the sanitizer build sees any leak);
  // a second completion for the same call is ignored.
  current.pending_complete(current.pending_data, scripted_result());
  current.pending_complete(current.pending_data, scripted_result());
  EXPECT_EQ(current.freed_tasks.size(), 1u);
}

TEST_F(Proxies, HandsItsHandleBackOnceWhenReleased) {
  { NativeStoreProxy store(41); }
  { NativeSocketProxy socket(42); }
  EXPECT_EQ(current.freed_handles, (std::vector<std::uint64_t>{41, 42}));
}

TEST_F(Proxies, AnUnregisteredTableStopsTheOperation) {
  // Only the call needs the table: the proxy is constructed without one. TearDown puts the saved
  // table back.
  host_tables().socket.store(nullptr);
  NativeSocketProxy socket(6);
  EXPECT_TRUE(thrown_text([&] { socket.send("x"); }).starts_with("Foreign pointer not set."));
}

// One host object handed over as transport and as uploads: a handle in each map, each freed on its
// own.
class TransportAndUploads final : public session::NativeTransport, public session::NativeUploads {
 public:
  // Answers with the path as its body and status 200, while upload answers with its own body and
  // 201, so an answer shows which method produced it.
  async::Task<session::NativeResult<ffi_types::HttpResponse>> fetch(std::string, std::string path,
                                                                    std::optional<std::string>) override {
    co_return ffi_types::HttpResponse{200, crypto::Bytes(path.begin(), path.end())};
  }
  async::Task<void> sleep_ms(std::uint64_t) override { co_return; }
  std::int64_t now_ms() override { return 5; }
  async::Task<session::NativeResult<ffi_types::HttpResponse>> upload(std::string, crypto::Bytes body) override {
    co_return ffi_types::HttpResponse{201, std::move(body)};
  }
};

// Uses no fixture, so the calls go through the tables that the slots hold outside the scripted
// tests and reach the real object behind each handle.
TEST(HostHandles, AnObjectGivenAsTransportAndUploadsHasTwoHandlesFreedOneByOne) {
  testing::TestHost& host = testing::TestHost::get();
  auto both = std::make_shared<TransportAndUploads>();
  const std::uint64_t transport_handle = host.add_transport(both);
  const std::uint64_t uploads_handle = host.add_uploads(both);
  ASSERT_NE(transport_handle, uploads_handle);
  auto uploads = std::make_shared<NativeUploadsProxy>(uploads_handle);
  {
    // The end of this scope releases the transport handle; the uploads handle for the same object
    // must go on working.
    NativeTransportProxy transport(transport_handle);
    EXPECT_EQ(transport.now_ms(), 5);
  }
  EXPECT_FALSE(host.holds("transport", transport_handle));
  ASSERT_TRUE(host.holds("uploads", uploads_handle));

  auto uploading = host.loop().spawn(uploads->upload("/files", crypto::Bytes{7, 8}));
  ASSERT_TRUE(host.loop().run_until_ready(uploading));
  const auto answer = uploading.take().value();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 201);
  EXPECT_EQ(answer->body, (crypto::Bytes{7, 8}));
  // Drops the test's reference to the proxy, and with it the second handle.
  uploads.reset();
  EXPECT_FALSE(host.holds("uploads", uploads_handle));
}

}  // namespace
}  // namespace corvane::ffi
