// The session's exports, driven through the C functions by a host written against the C header, with
// the session open against the in-process service.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "ffi/corvane_chat_ffi.h"
#include "ffi/records.h"
#include "ffi/testing/export_calls.h"
#include "ffi/testing/test_host.h"
#include "session/tests/session_fixture.h"

namespace corvane::ffi {
namespace {

using ffi_types::NativeError;
using testing::core_buffer;
// The tests pass the poll function that matches the future's result type. Two of them also compare
// the returned value with 1, for futures that are expected to be finished at the first poll.
const auto host_drive = &testing::drive;
using testing::Status;
using testing::take_bytes;
using testing::take_text;
using testing::TestHost;

// A transport whose clock can be made to throw, to show what the boundary does with a failure that
// escapes the core.
class ClockFailingTransport final : public session::NativeTransport {
 public:
  explicit ClockFailingTransport(std::shared_ptr<session::NativeTransport> inner) : inner_(std::move(inner)) {}
  // Atomic because a test changes it while the session is open and now_ms reads it on each call.
  std::atomic<int> failure{0};  // 0 none, 1 a standard exception, 2 something else

  async::Task<session::NativeResult<ffi_types::HttpResponse>> fetch(std::string method, std::string path,
                                                                    std::optional<std::string> body) override {
    return inner_->fetch(std::move(method), std::move(path), std::move(body));
  }
  async::Task<void> sleep_ms(std::uint64_t ms) override { return inner_->sleep_ms(ms); }
  // The one override that can fail; fetch and sleep_ms go straight to the wrapped transport, so
  // with failure at 0 the session behaves as it does on the plain transport.
  std::int64_t now_ms() override {
    if (failure == 1) throw std::runtime_error("the clock broke");
    // An int has no what(), so the boundary has no text to pass on and must fall back to a fixed
    // one.
    if (failure == 2) throw 42;
    return inner_->now_ms();
  }

 private:
  std::shared_ptr<session::NativeTransport> inner_;
};

// The numbers the host gave out for one session's four callback objects. They are kept so that a
// test can ask later whether the host still holds them.
struct Handles {
  std::uint64_t transport = 0, store = 0, events = 0, uploads = 0;
};

// Opens a session through the C functions and tracks its references. Method exports consume the
// session reference they are given, so a test passes clone(session) to each call and keeps its own
// reference for release(). Dropping the last one destroys the session, which hands its four host
// handles back.
class SessionExports : public ::testing::Test, public session::testing::SessionOnService {
 protected:
  TestHost& host = TestHost::get();
  // The base class is constructed before this member, so the transport being wrapped already
  // exists here.
  std::shared_ptr<ClockFailingTransport> transport = std::make_shared<ClockFailingTransport>(alice.transport);
  Handles handles;

  // Takes the flag as a raw byte rather than a bool, so that a test can send a value such as 3
  // that is no valid Boolean. The handles are stored before the export runs, which lets a test
  // check them even when opening fails.
  FutureHandle start_open(std::int8_t cache_history) {
    handles = Handles{host.add_transport(transport), host.add_store(alice.store), host.add_events(alice.events),
                      host.add_uploads(alice.uploads)};
    return corvane_chat_ffi_fn_constructor_chatsession_open(core_buffer(std::string("corvane")), handles.transport,
                                                            handles.store, handles.events, handles.uploads,
                                                            cache_history);
  }

  // Runs the whole cycle of an asynchronous export: poll until ready, complete, then free the
  // future. The pointer returned is one reference, owned by the test. A failed open is recorded
  // without stopping the test, so the result can be null.
  void* open_session() {
    FutureHandle future = start_open(1);
    host_drive(future, corvane_chat_ffi_future_poll_pointer);
    Status status;
    void* session = corvane_chat_ffi_future_complete_pointer(future, &status);
    corvane_chat_ffi_future_free_pointer(future);
    // The error text is read for code 2 alone, because with code 1 the buffer holds an encoded
    // NativeError instead of plain text.
    EXPECT_EQ(status.code, 0) << (status.code == 2 ? status.text() : "");
    return session;
  }

  // Adds a reference for a call to consume. The pointer that comes back equals the one passed in,
  // so the two can't be told apart by value.
  static void* clone(void* session) {
    Status status;
    return corvane_chat_ffi_fn_clone_chatsession(session, &status);
  }

  // Gives up one reference. The session lives on while another reference remains.
  static void release(void* session) {
    Status status;
    corvane_chat_ffi_fn_free_chatsession(session, &status);
    EXPECT_EQ(status.code, 0);
  }

  // True while at least one of the four is held. A false answer therefore proves that all four
  // were handed back, while a true one doesn't say which remain.
  bool holds_any_of_the_session_hosts() const {
    return host.holds("transport", handles.transport) || host.holds("store", handles.store) ||
           host.holds("events", handles.events) || host.holds("uploads", handles.uploads);
  }

  // Drives a buffer future and completes it.
  static CoreBuffer finish_buffer(FutureHandle future, Status& status) {
    // Completing moves the result out of the future, so the buffer stays usable after the future
    // is freed on the lines below.
    host_drive(future, corvane_chat_ffi_future_poll_buffer);
    CoreBuffer result = corvane_chat_ffi_future_complete_buffer(future, &status);
    corvane_chat_ffi_future_free_buffer(future);
    return result;
  }
};

TEST_F(SessionExports, OpensThroughTheBoundaryAndAnswersSynchronousAndAsynchronousCalls) {
  void* session = open_session();
  ASSERT_NE(session, nullptr);
  Status status;
  EXPECT_FALSE(take_text(corvane_chat_ffi_fn_method_chatsession_device_id(clone(session), &status)).empty());
  EXPECT_EQ(corvane_chat_ffi_fn_method_chatsession_connected(clone(session), &status), 0);
  // link_digits: an optional text, encoded; absent here.
  EXPECT_EQ(take_bytes(corvane_chat_ffi_fn_method_chatsession_link_digits(clone(session), &status)),
            std::vector<std::uint8_t>{0});
  const std::string rooms =
      take_text(finish_buffer(corvane_chat_ffi_fn_method_chatsession_list_rooms(clone(session)), status));
  EXPECT_EQ(status.code, 0);
  EXPECT_TRUE(rooms.starts_with("[")) << rooms;  // bare text, no count
  release(session);
  EXPECT_FALSE(holds_any_of_the_session_hosts());  // the last reference destroyed the session
}

TEST_F(SessionExports, NothingReachesTheHostBeforeTheFirstPoll) {
  void* session = open_session();
  // Opening has already called the host. Without this reset the next check would see those calls
  // instead of the ones made by list_rooms.
  host.clear_calls();
  FutureHandle future = corvane_chat_ffi_fn_method_chatsession_list_rooms(clone(session));
  EXPECT_TRUE(host.calls().empty());
  Status status;
  take_bytes(finish_buffer(future, status));
  EXPECT_FALSE(host.calls().empty());
  release(session);
}

TEST_F(SessionExports, AnArgumentThatFailsToLiftIsCode2AndItsReferenceIsReleased) {
  void* session = open_session();
  Status status;
  // The room argument is an optional, whose first byte is a tag. 0 stands for absent, and 2 is not
  // a tag it accepts.
  CoreBuffer room = core_buffer(std::vector<std::uint8_t>{2});
  // The session is passed without clone(), so the failing call has to drop the reference itself.
  // That is why this test ends without release().
  CoreBuffer result = corvane_chat_ffi_fn_method_chatsession_outbox(session, room, &status);  // our only reference
  EXPECT_EQ(status.code, 2);
  EXPECT_EQ(status.text(), "Failed to convert arg 'room': unexpected tag byte for Option");
  EXPECT_EQ(result.data, nullptr);
  EXPECT_EQ(result.len, 0u);
  EXPECT_FALSE(holds_any_of_the_session_hosts());
}

TEST_F(SessionExports, OnOpenWithABadRecordsFlagHandsTheSocketBackAtOnce) {
  void* session = open_session();
  const std::uint64_t socket = host.add_socket(std::make_shared<session::testing::HostSocket>());
  FutureHandle future = corvane_chat_ffi_fn_method_chatsession_on_open(clone(session), socket, 2);
  // The future has not been polled yet, so the socket must have been returned within the call
  // itself.
  EXPECT_FALSE(host.holds("socket", socket));
  // The failure waits inside the future: polling reports it ready, and the error comes out on
  // completion.
  EXPECT_EQ(host_drive(future, corvane_chat_ffi_future_poll_buffer), 1u);
  Status status;
  CoreBuffer result = corvane_chat_ffi_future_complete_buffer(future, &status);
  corvane_chat_ffi_future_free_buffer(future);
  EXPECT_EQ(result.data, nullptr);
  EXPECT_EQ(status.code, 2);
  EXPECT_EQ(status.text(), "Failed to convert arg 'records': unexpected byte for Boolean");
  release(session);
}

TEST_F(SessionExports, OpenWithABadCacheFlagHandsEveryHostHandleBackBeforeReturning) {
  FutureHandle future = start_open(3);
  // Checked before the first poll, because the export itself has to return the handles when an
  // argument is bad.
  EXPECT_FALSE(holds_any_of_the_session_hosts());
  host_drive(future, corvane_chat_ffi_future_poll_pointer);
  Status status;
  EXPECT_EQ(corvane_chat_ffi_future_complete_pointer(future, &status), nullptr);
  corvane_chat_ffi_future_free_pointer(future);
  EXPECT_EQ(status.code, 2);
  EXPECT_EQ(status.text(), "Failed to convert arg 'cache_history': unexpected byte for Boolean");
}

TEST_F(SessionExports, ADeclaredErrorIsCode1AndTheSessionStaysUsable) {
  void* session = open_session();
  Status status;
  CoreBuffer result = corvane_chat_ffi_fn_method_chatsession_queue(clone(session), core_buffer(std::string("room")),
                                                                   core_buffer(std::string("not json")), &status);
  EXPECT_EQ(result.data, nullptr);
  // Stops the test on any other code, since the bytes below can be read as a NativeError only for
  // code 1.
  ASSERT_EQ(status.code, 1);
  // Swapping in an empty buffer leaves the error bytes with a single owner: take_bytes gets them
  // and status no longer refers to them.
  const auto bytes = take_bytes(std::exchange(status.errorBuf, CoreBuffer{0, 0, nullptr}));
  EXPECT_EQ(lift_all(bytes, read_native_error).kind, NativeError::Kind::State);
  Status again;
  EXPECT_FALSE(take_text(corvane_chat_ffi_fn_method_chatsession_user_id(clone(session), &again)).empty());
  EXPECT_EQ(again.code, 0);
  release(session);
}

TEST_F(SessionExports, FailuresEscapingTheCoreCarryTheirTextOrUnknownPanic) {
  void* session = open_session();
  struct Case {
    int failure;
    const char* text;
  };
  for (const Case& c : {Case{1, "the clock broke"}, Case{2, "Unknown panic!"}}) {
    // Set after the session is open, so that the failure hits queue and not the opening. The
    // message is valid JSON here, so the call gets as far as reading the clock.
    transport->failure = c.failure;
    Status status;
    take_bytes(corvane_chat_ffi_fn_method_chatsession_queue(
        clone(session), core_buffer(std::string("room")), core_buffer(std::string(R"({"kind":"message","text":"hi"})")),
        &status));
    EXPECT_EQ(status.code, 2);
    EXPECT_EQ(status.text(), c.text);
  }
  // Restores the clock before the session is released, so that nothing running later meets the
  // failure.
  transport->failure = 0;
  release(session);
}

TEST_F(SessionExports, FreeOfTheNullHandleIsCode2) {
  using Free = void (*)(void*, CallStatus*);
  // The eight free exports share one signature, so a single loop can hold them all to the same
  // null check.
  for (Free free_export : {corvane_chat_ffi_fn_free_chatsession, corvane_chat_ffi_fn_free_chatroom,
                           corvane_chat_ffi_fn_free_chatkeypackages, corvane_chat_ffi_fn_free_nativeevents,
                           corvane_chat_ffi_fn_free_nativesocket, corvane_chat_ffi_fn_free_nativestore,
                           corvane_chat_ffi_fn_free_nativetransport, corvane_chat_ffi_fn_free_nativeuploads}) {
    Status status;
    free_export(nullptr, &status);
    EXPECT_EQ(status.code, 2);
    EXPECT_EQ(status.text(), "assertion failed: !ptr.is_null()");
  }
}

TEST_F(SessionExports, ABrokenBufferIsReportedNamingTheRuleWithoutBeingRead) {
  void* session = open_session();
  std::uint8_t byte = 'x';
  Status status;
  // Capacity 1 with length 2 claims one byte more than exists. The data points at a local
  // variable, so the export must not free it either.
  corvane_chat_ffi_fn_method_chatsession_typing(clone(session), CoreBuffer{1, 2, &byte}, &status);
  EXPECT_EQ(status.code, 2);
  EXPECT_EQ(status.text(), "Failed to convert arg 'room': CoreBuffer length is above its capacity");
  // An asynchronous export reports it at the first poll.
  FutureHandle future = corvane_chat_ffi_fn_method_chatsession_create_room(
      clone(session), CoreBuffer{0, 3, nullptr}, core_buffer(std::string("[]")),
      core_buffer(std::vector<std::uint8_t>{0}), core_buffer(std::vector<std::uint8_t>{0}));
  Status later;
  // The kind buffer has capacity 0, length 3 and no data. Its length is also above its capacity,
  // so the text below shows that missing data is checked first.
  EXPECT_EQ(finish_buffer(future, later).data, nullptr);
  EXPECT_EQ(later.code, 2);
  EXPECT_EQ(later.text(), "Failed to convert arg 'kind': CoreBuffer has no data but a non-zero capacity or length");
  release(session);
}

TEST_F(SessionExports, CloneKeepsTheHandleAndEachReferenceIsFreedOnce) {
  void* session = open_session();
  void* second = clone(session);
  EXPECT_EQ(second, session);
  release(second);
  Status status;
  EXPECT_FALSE(take_text(corvane_chat_ffi_fn_method_chatsession_org_id(clone(session), &status)).empty());
  EXPECT_TRUE(take_text(corvane_chat_ffi_fn_method_chatsession_own_member_key(clone(session), &status))
                  .starts_with("{\"publicKey\":"));
  // One of two references is gone and the method calls used up their own clones, so the reference
  // from opening still keeps the session alive.
  EXPECT_TRUE(holds_any_of_the_session_hosts());
  release(session);
  EXPECT_FALSE(holds_any_of_the_session_hosts());
}

TEST_F(SessionExports, ASocketIsHeldUntilTheNextOnOpenOrOnClose) {
  void* session = open_session();
  // The socket is attached at the first poll; the rest of opening waits for the service's answer on
  // it, so the operation is dropped after that poll.
  auto open_socket = [&](std::uint64_t socket) {
    FutureHandle future = corvane_chat_ffi_fn_method_chatsession_on_open(clone(session), socket, 0);
    // Polls once with a callback that does nothing. Driving the future to its end would wait for
    // an answer that doesn't come here.
    corvane_chat_ffi_future_poll_buffer(
        future, [](uint64_t, int8_t) {}, 0);
    // Freeing the unfinished future drops the operation but not the socket, which the session has
    // already taken over.
    corvane_chat_ffi_future_free_buffer(future);
  };
  const std::uint64_t first = host.add_socket(std::make_shared<session::testing::HostSocket>());
  open_socket(first);
  EXPECT_TRUE(host.holds("socket", first));
  const std::uint64_t second = host.add_socket(std::make_shared<session::testing::HostSocket>());
  open_socket(second);
  EXPECT_FALSE(host.holds("socket", first));
  EXPECT_TRUE(host.holds("socket", second));
  Status status;
  corvane_chat_ffi_fn_method_chatsession_on_close(clone(session), &status);
  EXPECT_FALSE(host.holds("socket", second));
  release(session);
}

// The future functions, on session operations.
TEST_F(SessionExports, FuturesAnswerReadyOnceFinishedAndCompleteOnlyOnce) {
  void* session = open_session();
  FutureHandle future = corvane_chat_ffi_fn_method_chatsession_list_rooms(clone(session));
  host_drive(future, corvane_chat_ffi_future_poll_buffer);
  // Polling a finished operation answers ready before the poll returns.
  std::atomic<int> answered{-1};
  // The address of answered travels as the callback's integer argument and is cast back inside.
  // The lambda captures nothing, which it needs to convert to a C function pointer.
  corvane_chat_ffi_future_poll_buffer(
      future, [](uint64_t data, int8_t code) { reinterpret_cast<std::atomic<int>*>(data)->store(code); },
      reinterpret_cast<uint64_t>(&answered));
  EXPECT_EQ(answered, CORVANE_FUTURE_READY);
  Status wrong_kind;
  // Completing with the wrong result type fails with code 2 but leaves the result in place, as the
  // buffer completion below still succeeds.
  corvane_chat_ffi_future_complete_u32(future, &wrong_kind);
  EXPECT_EQ(wrong_kind.code, 2);
  wrong_kind.text();
  Status first, second;
  take_bytes(corvane_chat_ffi_future_complete_buffer(future, &first));
  EXPECT_EQ(first.code, 0);
  EXPECT_EQ(corvane_chat_ffi_future_complete_buffer(future, &second).data, nullptr);
  EXPECT_EQ(second.code, CORVANE_CALL_CANCELLED);
  corvane_chat_ffi_future_free_buffer(future);

  // Cancelled before it finished: no result.
  FutureHandle cancelled = corvane_chat_ffi_fn_method_chatsession_flush_outbox(clone(session));
  // Cancelled before any poll. The future then answers ready at its first poll, and completing it
  // gives 0 with the cancelled code.
  corvane_chat_ffi_future_cancel_u32(cancelled);
  EXPECT_EQ(host_drive(cancelled, corvane_chat_ffi_future_poll_u32), 1u);
  Status none;
  EXPECT_EQ(corvane_chat_ffi_future_complete_u32(cancelled, &none), 0u);
  EXPECT_EQ(none.code, CORVANE_CALL_CANCELLED);
  corvane_chat_ffi_future_free_u32(cancelled);
  corvane_chat_ffi_future_free_u32(0);  // nothing to free
  release(session);
}

}  // namespace
}  // namespace corvane::ffi
