/*
 * Checks the synchronous path into the core: how a call status becomes a result or an exception,
 * how a receiver is cloned, and how arguments and results cross as buffers. A stub core counts its
 * calls and live buffers, and the fixture compares the live count before and after each of its
 * tests, so whoever ends up owning a buffer has to free it. Failures that a caller can handle are
 * expected as exceptions. Those that stop the process are run as death tests, outside the fixture.
 */
#include <gtest/gtest.h>

#include "app/bridge/CoreCall.h"
#include "app/bridge/RecordCodec.h"
#include "app/bridge/tests/StubCore.h"

namespace corvane::app::bridge {
namespace {

CallStatus statusWith(std::int8_t code, CoreBuffer errorBuf) { return CallStatus{code, errorBuf}; }

// Runs checkCallStatus and returns the BoundaryError it threw.
BoundaryError boundaryFailure(CallStatus status, ErrorLifter lifter) {
  // Only a BoundaryError is caught; another exception passes through and fails the calling test.
  try {
    checkCallStatus(status, lifter);
  } catch (const BoundaryError& error) {
    return error;
  }
  ADD_FAILURE() << "no BoundaryError";
  // The return value lets the caller go on to its own checks. None of them expects this kind, so
  // they fail too.
  return BoundaryError::bufferOverflow();
}

// The count is compared with its value at the start, not with zero, so buffers that were alive
// before the test do not matter.
class CoreCallTest : public ::testing::Test {
 protected:
  void SetUp() override { liveBefore_ = stub::liveBuffers(); }
  void TearDown() override { EXPECT_EQ(stub::liveBuffers(), liveBefore_) << "a core buffer leaked"; }

  std::size_t liveBefore_ = 0;
};

// A fresh status has an empty error buffer, and the unchanged count shows that success does not
// even call free on it.
TEST_F(CoreCallTest, SuccessLeavesTheErrorBufferAlone) {
  CallStatus status = freshCallStatus();
  const auto freesBefore = stub::countCalls("free");
  EXPECT_NO_THROW(checkCallStatus(status, liftNativeError));
  EXPECT_EQ(stub::countCalls("free"), freesBefore);
}

TEST_F(CoreCallTest, DeclaredErrorIsLiftedThrownAndFreed) {
  const CallStatus status = statusWith(CORVANE_CALL_ERROR, stub::makeBuffer(encode(NativeError::state("x"))));
  try {
    CallStatus copy = status;
    checkCallStatus(copy, liftNativeError);
    ADD_FAILURE() << "no error";
  } catch (const NativeError& error) {
    EXPECT_EQ(error, NativeError::state("x"));
  }
  // A declared error that does not decode surfaces as the boundary's own error, still freed.
  const auto bad =
      boundaryFailure(statusWith(CORVANE_CALL_ERROR, stub::makeBuffer(Bytes{0, 0, 0, 6, 0, 0, 0, 0})), liftNativeError);
  // The error's leading big-endian number is 6, which matches no declared case, so decoding stops
  // there.
  EXPECT_EQ(bad.kind(), BoundaryError::Kind::unexpectedEnumCase);
  const auto extra = boundaryFailure(
      statusWith(CORVANE_CALL_ERROR, stub::makeBuffer(Bytes{0, 0, 0, 3, 0, 0, 0, 1, 'x', 0})), liftNativeError);
  // Here the number 3 and the one-byte text "x" decode, but one zero byte is left over. Leftover
  // bytes are an error, not something to ignore.
  EXPECT_EQ(extra.kind(), BoundaryError::Kind::incompleteData);
}

TEST_F(CoreCallTest, StatusCodesBecomeBoundaryErrors) {
  const std::string panicText(BoundaryError::kPanicWithoutMessage);
  struct Case {
    const char* name;
    CallStatus status;
    ErrorLifter lifter;
    BoundaryError::Kind kind;
    std::string description;
  };
  // Each buffer is created while the table is built and freed by the check of its own row, also
  // where there is no lifter to read it. The last two panics without data differ only in their
  // length: with 0 the standard text stands in, while a length of 4 with a null pointer gives an
  // empty description.
  const Case cases[] = {
      {"error without a lifter", statusWith(CORVANE_CALL_ERROR, stub::makeBuffer(encode(NativeError::state("x")))),
       nullptr, BoundaryError::Kind::unexpectedCallError, "CALL_ERROR but no errorClass specified"},
      {"panic with an empty buffer", statusWith(CORVANE_CALL_UNEXPECTED_ERROR, stub::makeBuffer(std::string())),
       liftNativeError, BoundaryError::Kind::corePanic, panicText},
      {"panic with the fresh buffer", statusWith(CORVANE_CALL_UNEXPECTED_ERROR, CoreBuffer{0, 0, nullptr}), nullptr,
       BoundaryError::Kind::corePanic, panicText},
      {"panic with text", statusWith(CORVANE_CALL_UNEXPECTED_ERROR, stub::makeBuffer(std::string("boom: x"))), nullptr,
       BoundaryError::Kind::corePanic, "boom: x"},
      {"panic with a length but no data", statusWith(CORVANE_CALL_UNEXPECTED_ERROR, CoreBuffer{4, 4, nullptr}), nullptr,
       BoundaryError::Kind::corePanic, ""},
  };
  for (const auto& c : cases) {
    const auto error = boundaryFailure(c.status, c.lifter);
    EXPECT_EQ(error.kind(), c.kind) << c.name;
    EXPECT_EQ(error.description(), c.description) << c.name;
  }
}

// With an unknown code nothing says what the error buffer holds, so the check leaves it to the
// caller. Reading its contents afterwards shows that it is still live.
TEST_F(CoreCallTest, UnknownStatusCodeLeavesTheErrorBufferAlone) {
  const CoreBuffer errorBuf = stub::makeBuffer(std::string("kept"));
  const auto error = boundaryFailure(statusWith(7, errorBuf), liftNativeError);
  EXPECT_EQ(error.kind(), BoundaryError::Kind::unexpectedCallStatusCode);
  EXPECT_EQ(stub::contents(errorBuf), (Bytes{'k', 'e', 'p', 't'}));  // still live, not freed
  // Freed by the test itself, or TearDown would count it as leaked.
  freeCoreBuffer(errorBuf);
}

TEST(CoreCallDeathTest, CancelledStatusStopsTheApplication) {
  // The threadsafe style starts the test program afresh for the child process instead of
  // continuing from a fork, which matters once other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CallStatus status = freshCallStatus();
  status.code = CORVANE_CALL_CANCELLED;
  EXPECT_DEATH(checkCallStatus(status, liftNativeError), "Cancellation not supported yet");
}

TEST(CoreCallDeathTest, FailureOfAnOperationWithoutDeclaredErrorStopsTheApplication) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A null lifter means that the operation declares no errors, so its caller has nothing to catch
  // and the process stops. The core's own panic text must reach the message.
  EXPECT_DEATH((void)callCore(nullptr,
                              [](CallStatus* status) {
                                status->code = CORVANE_CALL_UNEXPECTED_ERROR;
                                status->errorBuf = stub::makeBuffer(std::string("index out of range"));
                                return 0;
                              }),
               "Fatal error: index out of range");
  // An unknown code ends the same way, here with a call that returns nothing.
  EXPECT_DEATH((void)callCore(nullptr, [](CallStatus* status) { status->code = 9; }), "unexpected call status code");
}

TEST_F(CoreCallTest, CallsRunAfterTheStartupCheckAndReturnTheirResult) {
  // The lambda sees the status callCore prepared for it, with code 0 and no error buffer, and its
  // return value is passed on unchanged.
  const int result = callCore(liftNativeError, [](CallStatus* status) {
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(status->errorBuf.data, nullptr);
    return 42;
  });
  EXPECT_EQ(result, 42);
  EXPECT_EQ(stub::countCalls("version"), 1U);
  // When the status reports a declared error the call throws, and the lambda's return value plays
  // no part.
  EXPECT_THROW(callCore(liftNativeError,
                        [](CallStatus* status) {
                          status->code = CORVANE_CALL_ERROR;
                          status->errorBuf = stub::makeBuffer(encode(NativeError::http(409, "taken")));
                        }),
               NativeError);
}

// A fake object type whose clone export counts and returns a distinct pointer for the call.
int gClones = 0;
// Only the addresses of these two matter: they differ, so a test can tell the receiver from its
// clone.
int gObject = 0;
int gClone = 0;
void* fakeClone(void* pointer, CallStatus*) {
  EXPECT_EQ(pointer, &gObject);
  ++gClones;
  return &gClone;
}

// The lambda returns the pointer it was given, which shows that the call got the clone while the
// session's own pointer stayed out of it. One call makes one clone.
TEST_F(CoreCallTest, MethodsCloneTheReceiverAndHandTheCloneOver) {
  gClones = 0;
  const CoreObjectRef session{&gObject, fakeClone};
  const auto seen = callCoreMethod(session, liftNativeError, [](void* receiver, CallStatus*) { return receiver; });
  EXPECT_EQ(seen, &gClone);
  EXPECT_EQ(gClones, 1);
}

// The argument is encoded before the call begins, so a refusal leaves no clone and no core buffer
// behind that someone would have to release.
TEST_F(CoreCallTest, OversizedArgumentsAreRefusedBeforeCloningOrLowering) {
  gClones = 0;
  const auto fromBytesBefore = stub::countCalls("from_bytes");
  const char small[1] = {'a'};
  // A view that claims 2^31 bytes: only its size is ever looked at.
  const std::string_view huge(small, std::size_t{1} << 31);
  const CoreObjectRef session{&gObject, fakeClone};
  bool called = false;
  EXPECT_THROW(
      {
        const auto text = EncodedArgument::string(huge);
        (void)callCoreMethod(session, liftNativeError, [&](void*, CallStatus*) {
          called = true;
          return text.lower();
        });
      },
      ValueTooLargeError);
  EXPECT_FALSE(called);
  EXPECT_EQ(gClones, 0);
  EXPECT_EQ(stub::countCalls("from_bytes"), fromBytesBefore);
  ValueWriter writer;
  EXPECT_THROW(writer.writeString(huge), ValueTooLargeError);
  // The refused write must leave nothing in the writer, not even a length prefix; otherwise a
  // record would go on with a count and no text.
  EXPECT_TRUE(writer.take().empty());
}

TEST_F(CoreCallTest, TextThatIsNotUtf8IsRefusedBeforeCloningOrLowering) {
  // For a sequence that is wrong as a whole the offset is that of its lead byte: "a" followed by a
  // surrogate gives 1, and three bytes cut short by "z" give 0. Text with a nul inside needs an
  // explicit length, since a view built from a literal stops at the first nul.
  const struct {
    std::string_view text;
    std::size_t offset;  // of the first byte that breaks the encoding
  } refused[] = {
      {"\x80", 0},              // a continuation byte with no lead
      {"ok\xC0\xAF", 2},        // an overlong "/"
      {"\xE0\x80\xAF", 0},      // overlong in three bytes
      {"a\xED\xA0\x80", 1},     // a surrogate
      {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
      {"\xE2\x82", 0},          // cut short at the end
      {"\xE2\x82z", 0},         // cut short inside
      {"\xF5\x80\x80\x80", 0},  // a lead byte that never occurs
      {"\xC3\xA9\xFF", 2},      // a good character, then a bad byte
      {std::string_view("a\0\xFE", 3), 2},
  };
  const CoreObjectRef session{&gObject, fakeClone};
  for (const auto& c : refused) {
    // Reset for each text, so that a clone made for one row is not blamed on the next.
    gClones = 0;
    const auto fromBytesBefore = stub::countCalls("from_bytes");
    try {
      const auto text = EncodedArgument::string(c.text);
      (void)callCoreMethod(session, liftNativeError, [&text](void*, CallStatus*) { return text.lower(); });
      ADD_FAILURE() << "took " << ::testing::PrintToString(c.text);
    } catch (const InvalidTextError& error) {
      EXPECT_EQ(error.offset(), c.offset) << ::testing::PrintToString(c.text);
      EXPECT_NE(error.userMessage().find("not valid UTF-8"), std::string::npos);
    }
    EXPECT_EQ(gClones, 0);
    EXPECT_EQ(stub::countCalls("from_bytes"), fromBytesBefore);
    // Inside a record or an optional the same text is refused too.
    ValueWriter writer;
    // The writer encodes text by another route than a direct argument, so its refusal is checked
    // separately.
    EXPECT_THROW(writer.writeString(c.text), InvalidTextError) << ::testing::PrintToString(c.text);
  }

  // Several of these lie right beside a refused text: ED 9F BF is the last character before the
  // surrogates that start at ED A0 80, and F4 8F BF BF the last before F4 90 80 80.
  const std::string_view taken[] = {
      "",
      "plain",
      std::string_view("nul\0inside", 11),
      "caf\xC3\xA9",
      "\xE2\x82\xAC",
      "\xEF\xBF\xBF",      // U+FFFF
      "\xF0\x9D\x84\x9E",  // U+1D11E
      "\xF4\x8F\xBF\xBF",  // U+10FFFF
      "\xED\x9F\xBF",      // U+D7FF, just below the surrogates
  };
  for (const std::string_view text : taken) {
    const CoreBuffer lowered = EncodedArgument::string(text).lower();
    const std::vector<std::uint8_t> bytes = stub::contents(lowered);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
    // No core call took this buffer over, so the test still owns it.
    freeCoreBuffer(lowered);
    ValueWriter writer;
    EXPECT_NO_THROW(writer.writeString(text)) << ::testing::PrintToString(text);
  }
}

TEST(CoreCallDeathTest, ObjectWithoutPointerNeverReachesTheCore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The clone function is valid and only the pointer is null, so it is the missing pointer that
  // has to stop the call.
  const CoreObjectRef empty{nullptr, fakeClone};
  EXPECT_DEATH((void)callCoreMethod(empty, liftNativeError, [](void*, CallStatus*) { return 0; }),
               "without a core pointer");
}

TEST_F(CoreCallTest, ArgumentsAndResultsCrossInTheirDirectForms) {
  // A string passed directly is just its bytes, since the buffer already carries the length.
  // Inside a record it needs a count: SentMessage{1, "abc"} becomes eight bytes for 1, four bytes
  // for 3, then the text, all big-endian.
  const CoreBuffer direct = EncodedArgument::string("abc").lower();
  EXPECT_EQ(stub::contents(direct), (Bytes{0x61, 0x62, 0x63}));
  // Lifting also frees the buffer, which is why this test has no free of its own.
  EXPECT_EQ(liftString(direct), "abc");
  const CoreBuffer inRecord = EncodedArgument::value(encode(SentMessage{1, "abc"})).lower();
  EXPECT_EQ(stub::contents(inRecord), (Bytes{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 3, 0x61, 0x62, 0x63}));
  EXPECT_EQ(liftBuffer(inRecord, readSentMessage), (SentMessage{1, "abc"}));
  // An empty buffer with a null pointer is a valid empty string.
  EXPECT_EQ(liftString(CoreBuffer{0, 0, nullptr}), "");
  // A byte string returned directly keeps its count: the empty one is 00 00 00 00.
  EXPECT_TRUE(liftBuffer(stub::makeBuffer(Bytes{0, 0, 0, 0}), [](ValueReader& r) { return r.readBytes(); }).empty());
}

TEST_F(CoreCallTest, ResultBuffersAreFreedWhenTheyDoNotLift) {
  const Bytes http = encode(HttpResponse{200, {'o', 'k'}});
  // One byte too many leaves data over after the response has been read; one byte too few makes a
  // read run past the end. The two give different kinds.
  Bytes longer = http;
  longer.push_back(0);
  const Bytes shorter(http.begin(), http.end() - 1);
  const auto failure = [](const Bytes& bytes) {
    try {
      (void)liftBuffer(stub::makeBuffer(bytes), readHttpResponse);
    } catch (const BoundaryError& error) {
      return error.kind();
    }
    // Reached only if the bytes lifted without an error; neither check below expects this kind, so
    // both would fail.
    return BoundaryError::Kind::corePanic;
  };
  EXPECT_EQ(failure(longer), BoundaryError::Kind::incompleteData);
  EXPECT_EQ(failure(shorter), BoundaryError::Kind::bufferOverflow);
  // TearDown checks that both buffers were freed.
}

}  // namespace
}  // namespace corvane::app::bridge
