#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/bridge/CoreCall.h"
#include "app/bridge/CoreReady.h"
#include "app/bridge/tests/StubCore.h"

namespace corvane::app::bridge {
namespace {

// Until host objects are handed over, every entry of the registered tables answers as for a
// handle missing from its map, and still releases every argument buffer the core gave it.
class StandInHostTables : public ::testing::Test {
 protected:
  void SetUp() override { liveBefore_ = stub::liveBuffers(); }

  void expectStale(CallStatus& status) {
    EXPECT_EQ(status.code, CORVANE_CALL_UNEXPECTED_ERROR);
    EXPECT_EQ(liftString(status.errorBuf), BoundaryError::unexpectedStaleHandle().description());
    EXPECT_EQ(stub::liveBuffers(), liveBefore_);
  }

  static CoreBuffer arg() { return stub::makeBuffer(std::string("arg")); }

  std::size_t liveBefore_ = 0;
};

HostFutureResult gResult;
HostFutureResultVoid gVoidResult;
int gCompletions = 0;

TEST_F(StandInHostTables, SynchronousEntriesAnswerStaleAndFreeTheirArguments) {
  const auto& tables = applicationHostTables();
  const std::vector<std::function<void(CallStatus*)>> calls = {
      [&](CallStatus* s) { tables.events->event(1, arg(), nullptr, s); },
      [&](CallStatus* s) { tables.socket->send(1, arg(), nullptr, s); },
      [&](CallStatus* s) {
        CoreBuffer out{0, 0, nullptr};
        tables.store->get(1, arg(), &out, s);
        EXPECT_EQ(out.data, nullptr);
      },
      [&](CallStatus* s) { tables.store->put(1, arg(), arg(), nullptr, s); },
      [&](CallStatus* s) { tables.store->delete_key(1, arg(), nullptr, s); },
      [&](CallStatus* s) {
        CoreBuffer out{0, 0, nullptr};
        tables.store->list(1, arg(), &out, s);
      },
      [&](CallStatus* s) {
        std::int64_t now = 0;
        tables.transport->now_ms(1, &now, s);
      },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    CallStatus status = freshCallStatus();
    calls[i](&status);
    expectStale(status);
  }
}

TEST_F(StandInHostTables, AsynchronousEntriesCompleteAtOnceWithStale) {
  const auto& tables = applicationHostTables();
  gCompletions = 0;
  const auto complete = [](std::uint64_t data, HostFutureResult result) {
    EXPECT_EQ(data, 77U);
    ++gCompletions;
    gResult = result;
  };
  HostFuture future{0, nullptr};
  tables.transport->fetch(1, arg(), arg(), arg(), complete, 77, &future);
  EXPECT_EQ(gResult.value.data, nullptr);
  expectStale(gResult.status);
  tables.uploads->upload(1, arg(), arg(), complete, 77, &future);
  expectStale(gResult.status);
  tables.transport->sleep_ms(
      1, 10,
      [](std::uint64_t, HostFutureResultVoid result) {
        ++gCompletions;
        gVoidResult = result;
      },
      77, &future);
  expectStale(gVoidResult.status);
  EXPECT_EQ(gCompletions, 3);
  EXPECT_EQ(future.handle, 0U);
}

}  // namespace
}  // namespace corvane::app::bridge
