/*
 * Drives the application's callback tables from the core's side, with the stub core supplying
 * buffers and fake host objects behind the handles. An object is handed over for a handle, table
 * entries are called with that handle, and the handle is freed at the end. Synchronous entries
 * answer through a return slot and a call status; fetch, upload and sleep answer later through
 * CompletionLog and give back a future that must be freed. The fixture compares live buffer counts
 * around each test, so a leaked argument or result shows up as a failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/bridge/CoreCall.h"
#include "app/bridge/CoreReady.h"
#include "app/bridge/HostCalls.h"
#include "app/bridge/HostObjects.h"
#include "app/bridge/RecordCodec.h"
#include "app/bridge/tests/FakeHosts.h"
#include "app/bridge/tests/StubCore.h"

// The callback tables driven as the core drives them: argument buffers made by the core and handed
// over, results read back from the return slot, the status or the completion.
namespace corvane::app::bridge {
namespace {

// String arguments cross as their raw bytes with no length in front, unlike the byte values built
// by encodedBytes.
CoreBuffer text(const std::string& value) { return stub::makeBuffer(value); }
CoreBuffer storedBuffer(const Bytes& value) { return stub::makeBuffer(value); }

template <class T>
Bytes encodedValue(const T& value) {
  return encode(value);
}

// Puts a four-byte length before the contents, so {1, 2, 3} becomes 0, 0, 0, 3, 1, 2, 3.
Bytes encodedBytes(const Bytes& bytes) {
  ValueWriter writer;
  writer.writeBytes(bytes);
  return writer.take();
}

// Writes a presence byte first, and the string after it when there is one; an absent value is the
// single byte 0.
Bytes encodedOptionalString(const std::optional<std::string>& value) {
  ValueWriter writer;
  writer.writeOptional(value, [](ValueWriter& w, const std::string& s) { w.writeString(s); });
  return writer.take();
}

// The message of a code-2 status (freed), or the declared error of a code-1 status (freed).
std::string unexpectedText(CallStatus& status) {
  EXPECT_EQ(status.code, CORVANE_CALL_UNEXPECTED_ERROR);
  return liftString(status.errorBuf);
}

NativeError declaredError(CallStatus& status) {
  EXPECT_EQ(status.code, CORVANE_CALL_ERROR);
  return liftBuffer(status.errorBuf, readNativeError);
}

class HostTables : public ::testing::Test {
 protected:
  void SetUp() override {
    // The baseline for TearDown. The completion log is shared between tests as well, so leftovers
    // would upset the counts and indexes used below.
    liveBefore_ = stub::liveBuffers();
    fake::CompletionLog::clear();
  }
  void TearDown() override {
    // Every argument buffer was freed by the entries, every result buffer by the test.
    EXPECT_EQ(stub::liveBuffers(), liveBefore_);
  }

  // Qualified with bridge:: because the fixture has the same name as the type of the tables.
  const bridge::HostTables& tables = applicationHostTables();
  std::size_t liveBefore_ = 0;
};

TEST_F(HostTables, StoreEntriesRoundTripThroughTheObject) {
  const auto store = std::make_shared<fake::Store>();
  // The test keeps its own pointer beside the handle, so it can look at the object directly after
  // the calls.
  const std::uint64_t handle = handOver(store);

  CallStatus status = freshCallStatus();
  // The two buffers belong to the entry from here on; freeing them in the test as well would free
  // them twice.
  tables.store->put(handle, text("device/key"), storedBuffer(encodedBytes({1, 2, 3})), nullptr, &status);
  ASSERT_EQ(status.code, 0);
  tables.store->put(handle, text("device/other"), storedBuffer(encodedBytes({})), nullptr, &status);
  tables.store->put(handle, text("room/x"), storedBuffer(encodedBytes({9})), nullptr, &status);
  ASSERT_EQ(status.code, 0);

  // The entry fills this slot with a new buffer that the caller owns, so it is freed after each
  // read.
  CoreBuffer out{0, 0, nullptr};
  tables.store->get(handle, text("device/key"), &out, &status);
  ASSERT_EQ(status.code, 0);
  // A 1 for present, then the length 3 in four bytes, then the stored contents.
  EXPECT_EQ(stub::contents(out), (Bytes{1, 0, 0, 0, 3, 1, 2, 3}));
  freeCoreBuffer(out);

  tables.store->get(handle, text("missing"), &out, &status);
  // A missing key is an absent value, not an error.
  EXPECT_EQ(stub::contents(out), Bytes{0});
  freeCoreBuffer(out);

  tables.store->list(handle, text("device/"), &out, &status);
  // Lifting consumes the buffer, so there is no freeCoreBuffer call after it.
  const auto keys =
      liftBuffer(out, [](ValueReader& r) { return r.readSequence([](ValueReader& e) { return e.readString(); }); });
  // "room/x" was stored too but does not start with "device/", so it must be left out.
  EXPECT_EQ(keys, (std::vector<std::string>{"device/key", "device/other"}));

  tables.store->delete_key(handle, text("device/key"), nullptr, &status);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(store->get("device/key"), std::nullopt);
  tables.store->free(handle);
  // The map is shared by the whole process, so this count also relies on the other tests having
  // freed their store handles.
  EXPECT_EQ(hostObjects().store.size(), 0U);
}

TEST_F(HostTables, PutReportsNativeErrorAsDeclaredAndOtherFailuresAsUnexpected) {
  const auto store = std::make_shared<fake::Store>();
  const std::uint64_t handle = handOver(store);
  CallStatus status = freshCallStatus();

  // Declared errors use code 1 with an encoded NativeError in the buffer; another exception uses
  // code 2 with its what() as plain text.
  store->failPut = std::make_exception_ptr(NativeError::crypto("sealed box broken"));
  tables.store->put(handle, text("k"), storedBuffer(encodedBytes({1})), nullptr, &status);
  EXPECT_EQ(declaredError(status), NativeError::crypto("sealed box broken"));

  // The buffer in the old status was freed when the error was lifted, so the next call gets a
  // fresh status.
  status = freshCallStatus();
  store->failPut = std::make_exception_ptr(std::runtime_error("disk full"));
  tables.store->put(handle, text("k"), storedBuffer(encodedBytes({1})), nullptr, &status);
  EXPECT_EQ(unexpectedText(status), "disk full");
  tables.store->free(handle);
}

// get, list, now_ms, send and event declare no error: even a NativeError is unexpected there.
class ThrowingStore final : public NativeStore {
 public:
  std::optional<Bytes> get(const std::string&) override { throw NativeError::storage("locked"); }
  void put(const std::string&, const Bytes&) override {}
  void deleteKey(const std::string&) override {}
  std::vector<std::string> list(const std::string&) override { return {}; }
};

TEST_F(HostTables, UndeclaredOperationsReportAnyFailureAsUnexpected) {
  const std::uint64_t handle = handOver(std::make_shared<ThrowingStore>());
  CallStatus status = freshCallStatus();
  CoreBuffer out{0, 0, nullptr};
  tables.store->get(handle, text("k"), &out, &status);
  // The NativeError arrives as its description text, not as a record that the core could decode.
  EXPECT_EQ(unexpectedText(status), NativeError::storage("locked").errorDescription());
  // On failure the return slot stays empty, so there is no result buffer to free.
  EXPECT_EQ(out.data, nullptr);
  tables.store->free(handle);
}

TEST_F(HostTables, EveryEntryAnswersAStaleHandleAndStillFreesItsArguments) {
  const std::string stale = BoundaryError::unexpectedStaleHandle().description();
  const std::uint64_t missing = 999999;
  // The synchronous entries share one expectation: code 2 with the stale text. put gets "v", which
  // is no valid encoding of bytes, and must still report the handle and not the argument. TearDown
  // then shows that the arguments were freed although no object was found.
  const std::vector<std::function<void(CallStatus*)>> calls = {
      [&](CallStatus* s) { tables.events->event(missing, text("e"), nullptr, s); },
      [&](CallStatus* s) { tables.socket->send(missing, text("t"), nullptr, s); },
      [&](CallStatus* s) {
        CoreBuffer out{0, 0, nullptr};
        tables.store->get(missing, text("k"), &out, s);
      },
      [&](CallStatus* s) { tables.store->put(missing, text("k"), text("v"), nullptr, s); },
      [&](CallStatus* s) { tables.store->delete_key(missing, text("k"), nullptr, s); },
      [&](CallStatus* s) {
        CoreBuffer out{0, 0, nullptr};
        tables.store->list(missing, text("p"), &out, s);
      },
      [&](CallStatus* s) {
        std::int64_t now = 0;
        tables.transport->now_ms(missing, &now, s);
      },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    CallStatus status = freshCallStatus();
    calls[i](&status);
    EXPECT_EQ(unexpectedText(status), stale);
  }

  // These entries take no status, so even a stale handle is reported through the completion, and
  // each still fills in its future.
  std::array<HostFuture, 3> futures{};
  // The body {0} is an absent optional; the four zeros passed to upload below are a byte value of
  // length zero.
  tables.transport->fetch(missing, text("GET"), text("/rooms"), storedBuffer({0}), fake::CompletionLog::complete, 1,
                          &futures[0]);
  tables.uploads->upload(missing, text("/files"), storedBuffer({0, 0, 0, 0}), fake::CompletionLog::complete, 2,
                         &futures[1]);
  tables.transport->sleep_ms(missing, 5, fake::CompletionLog::completeVoid, 3, &futures[2]);
  auto completed = fake::CompletionLog::waitFor(3);
  ASSERT_EQ(completed.size(), 3U);
  // The loop treats the completions alike, so it does not depend on the order in which they
  // arrive.
  for (auto& c : completed) {
    EXPECT_EQ(c.value.data, nullptr);
    EXPECT_EQ(unexpectedText(c.status), stale);
  }
  // The core frees every future it was handed, completed or not: the map of running tasks is empty.
  for (const HostFuture& future : futures) future.free(future.handle);
  EXPECT_EQ(hostObjects().running.size(), 0U);
}

TEST_F(HostTables, AnArgumentThatDoesNotDecodeIsUnexpectedWithTheReadersText) {
  const auto events = std::make_shared<fake::Events>();
  const std::uint64_t handle = handOver(events);
  CallStatus status = freshCallStatus();
  // Read as a big-endian number this is event case 99, which the reader does not know.
  tables.events->event(handle, storedBuffer({0, 0, 0, 99}), nullptr, &status);
  EXPECT_EQ(unexpectedText(status), BoundaryError::unexpectedEnumCase().description());

  status = freshCallStatus();
  const ChatEvent event{ChatEvent::Status{true}};
  tables.events->event(handle, storedBuffer(encodedValue(event)), nullptr, &status);
  EXPECT_EQ(status.code, 0);
  // One event was received, so the undecodable one did not reach the object, and the handle stayed
  // usable after that failure.
  EXPECT_EQ(events->received(), std::vector<ChatEvent>{event});
  tables.events->free(handle);
}

TEST_F(HostTables, NowAndSendAnswerThroughTheirSlots) {
  const auto transport = std::make_shared<fake::Transport>();
  // Negative and wider than 32 bits, so a lost sign or a truncated value would show.
  transport->now = -1234567890123;
  // The fake serves as both transport and uploads, so the cast picks which interface is handed
  // over.
  const std::uint64_t handle = handOver(std::shared_ptr<NativeTransport>(transport));
  CallStatus status = freshCallStatus();
  std::int64_t now = 0;
  tables.transport->now_ms(handle, &now, &status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(status.errorBuf.data, nullptr);
  EXPECT_EQ(now, -1234567890123);
  tables.transport->free(handle);

  const auto socket = std::make_shared<fake::Socket>();
  const std::uint64_t socketHandle = handOver(socket);
  tables.socket->send(socketHandle, text("{\"type\":\"ping\"}"), nullptr, &status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(socket->sent(), std::vector<std::string>{"{\"type\":\"ping\"}"});
  tables.socket->free(socketHandle);
}

// Pairs a scripted behaviour of the fake transport with the status code its completion must carry:
// 0 for an answer, 1 for a NativeError, 2 for another failure.
struct FetchCase {
  const char* name;
  fake::FetchScript script;
  std::int8_t code;
};

class FetchOutcomes : public HostTables, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(FetchOutcomes, CompleteOnceWithTheEncodedAnswer) {
  const auto transport = std::make_shared<fake::Transport>();
  transport->script = GetParam().script;
  const std::uint64_t handle = handOver(std::shared_ptr<NativeTransport>(transport));
  HostFuture future{0, nullptr};
  tables.transport->fetch(handle, text("POST"), text("/rooms"), storedBuffer(encodedOptionalString("{}")),
                          fake::CompletionLog::complete, 42, &future);
  // The core releases the task by passing this handle to this function, so both must be set by the
  // time fetch returns.
  EXPECT_NE(future.handle, 0U);
  ASSERT_NE(future.free, nullptr);

  auto completed = fake::CompletionLog::waitFor(1);
  ASSERT_EQ(completed.size(), 1U);
  fake::Completed& c = completed[0];
  // The caller's number comes back unchanged, which is how a completion is matched to its request.
  EXPECT_EQ(c.data, 42U);
  EXPECT_EQ(c.status.code, GetParam().code);
  switch (GetParam().script) {
    case fake::FetchScript::answer:
      // The status 200 as two bytes (0x00C8), then the body with its four-byte length of 2.
      EXPECT_EQ(stub::contents(c.value), (Bytes{0x00, 0xC8, 0, 0, 0, 2, 'o', 'k'}));
      freeCoreBuffer(c.value);
      break;
    case fake::FetchScript::nativeError:
      EXPECT_EQ(c.value.data, nullptr);
      EXPECT_EQ(declaredError(c.status), NativeError::http(409, "taken"));
      break;
    default: EXPECT_EQ(c.value.data, nullptr); EXPECT_EQ(unexpectedText(c.status), "socket on fire");
  }
  const auto requests = transport->requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/rooms");
  // The body was sent as an encoded optional string, and the transport sees it already decoded.
  EXPECT_EQ(requests[0].body, "{}");

  // The future is still freed after its task has completed, and this must not cause a second
  // completion.
  future.free(future.handle);
  EXPECT_EQ(hostObjects().running.size(), 0U);
  tables.transport->free(handle);
  // Asks for two completions and gives up after 200 ms; still having one shows that the request
  // completed once.
  EXPECT_EQ(fake::CompletionLog::waitFor(2, std::chrono::milliseconds(200)).size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Scripts, FetchOutcomes,
                         ::testing::Values(FetchCase{"answer", fake::FetchScript::answer, 0},
                                           FetchCase{"nativeError", fake::FetchScript::nativeError, 1},
                                           FetchCase{"otherFailure", fake::FetchScript::otherFailure, 2}),
                         [](const ::testing::TestParamInfo<FetchCase>& param) {
                           return std::string(param.param.name);
                         });

TEST_F(HostTables, FreeingAHostFutureCancelsItsTaskWhichStillCompletesOnce) {
  const auto transport = std::make_shared<fake::Transport>();
  transport->script = fake::FetchScript::pending;
  const std::uint64_t handle = handOver(std::shared_ptr<NativeTransport>(transport));
  HostFuture future{0, nullptr};
  tables.transport->fetch(handle, text("GET"), text("/x"), storedBuffer({0}), fake::CompletionLog::complete, 7,
                          &future);
  // Waits until the request is really pending in the fake, so that freeing the future below
  // cancels a running task and not one yet to start.
  transport->waitPending();
  EXPECT_EQ(hostObjects().running.size(), 1U);

  // The core stopped waiting: it frees the future, and the object's handle too.
  future.free(future.handle);
  tables.transport->free(handle);
  auto completed = fake::CompletionLog::waitFor(1);
  ASSERT_EQ(completed.size(), 1U);
  // Cancellation also has to complete, as an unexpected failure, so the core gets an outcome for
  // the request it gave up.
  EXPECT_EQ(unexpectedText(completed[0].status), "cancelled");
  EXPECT_EQ(hostObjects().running.size(), 0U);
  // An answer that comes after the cancellation finds nothing waiting and must not produce another
  // completion.
  EXPECT_FALSE(transport->answerPending(HttpResponse{200, {}}));
  EXPECT_EQ(fake::CompletionLog::waitFor(2, std::chrono::milliseconds(200)).size(), 1U);
}

TEST_F(HostTables, SleepCompletesWithoutValueAndUploadCarriesItsBody) {
  const auto transport = std::make_shared<fake::Transport>();
  const std::uint64_t handle = handOver(std::shared_ptr<NativeTransport>(transport));
  // The same object under its second interface, with a handle of its own that has to be freed
  // separately.
  const std::uint64_t uploads = handOver(std::shared_ptr<NativeUploads>(transport));
  HostFuture sleep{0, nullptr};
  tables.transport->sleep_ms(handle, 250, fake::CompletionLog::completeVoid, 1, &sleep);
  transport->waitPending();
  // The test ends the sleep itself, so the case does not depend on 250 ms passing.
  EXPECT_TRUE(transport->finishSleep());
  auto completed = fake::CompletionLog::waitFor(1);
  ASSERT_EQ(completed.size(), 1U);
  // A sleep has a status but no result, so there is no buffer to free here.
  EXPECT_FALSE(completed[0].hasValue);
  EXPECT_EQ(completed[0].status.code, 0);
  sleep.free(sleep.handle);

  HostFuture upload{0, nullptr};
  tables.uploads->upload(uploads, text("/files/1"), storedBuffer(encodedBytes({'a', 'b'})),
                         fake::CompletionLog::complete, 2, &upload);
  // The log still holds the sleep's completion at index 0, so the upload is the second entry.
  completed = fake::CompletionLog::waitFor(2);
  ASSERT_EQ(completed.size(), 2U);
  EXPECT_EQ(completed[1].status.code, 0);
  freeCoreBuffer(completed[1].value);
  upload.free(upload.handle);
  EXPECT_EQ(transport->requests().back().path, "/files/1");
  // The length in front of the body is gone by the time it reaches the object.
  EXPECT_EQ(transport->requests().back().body, "ab");
  tables.transport->free(handle);
  tables.uploads->free(uploads);
}

TEST_F(HostTables, OneObjectHandedOverTwiceHasAHandlePerHandOver) {
  const auto transport = std::make_shared<fake::Transport>();
  transport->now = 5;
  const std::uint64_t asTransport = handOver(std::shared_ptr<NativeTransport>(transport));
  const std::uint64_t asUploads = handOver(std::shared_ptr<NativeUploads>(transport));
  const std::uint64_t again = handOver(std::shared_ptr<NativeTransport>(transport));
  // Both handles are for the same interface and the same object, and they must still differ.
  EXPECT_NE(asTransport, again);

  // Freeing the first handle must leave the other two working, which the calls below confirm.
  tables.transport->free(asTransport);
  CallStatus status = freshCallStatus();
  std::int64_t now = 0;
  tables.transport->now_ms(again, &now, &status);
  EXPECT_EQ(now, 5);
  HostFuture upload{0, nullptr};
  tables.uploads->upload(asUploads, text("/f"), storedBuffer(encodedBytes({})), fake::CompletionLog::complete, 1,
                         &upload);
  auto completed = fake::CompletionLog::waitFor(1);
  ASSERT_EQ(completed.size(), 1U);
  EXPECT_EQ(completed[0].status.code, 0);
  freeCoreBuffer(completed[0].value);
  upload.free(upload.handle);
  tables.transport->free(again);
  tables.uploads->free(asUploads);
}

TEST_F(HostTables, FreeingAnUnknownHandlePrintsOneLineAndKeepsTheOthers) {
  const auto socket = std::make_shared<fake::Socket>();
  const std::uint64_t handle = handOver(socket);

  ::testing::internal::CaptureStdout();
  // Far above the one handle issued here, so it names no object. Freeing it must print a single
  // line that names the interface, and must not throw.
  tables.socket->free(handle + 1000);
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
  EXPECT_NE(printed.find("NativeSocket"), std::string::npos);

  ::testing::internal::CaptureStdout();
  // The same rule for futures: freeing a task that is not running prints one line and returns.
  freeHostCall(123456789);
  printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);

  CallStatus status = freshCallStatus();
  // The valid handle still reaches its object after both failed frees.
  tables.socket->send(handle, text("still here"), nullptr, &status);
  EXPECT_EQ(status.code, 0);
  tables.socket->free(handle);
  EXPECT_EQ(hostObjects().socket.size(), 0U);
}

}  // namespace
}  // namespace corvane::app::bridge
