// The service behind the account client's Transport, driven by a TestLoop.
#include "devservice/testing/service_transport.h"

#include <gtest/gtest.h>

#include <string>

#include "account/transport.h"
#include "async/task.h"
#include "async/testing/test_loop.h"
#include "devservice/logic/wire.h"
#include "devservice/testing/test_service.h"
#include "json/read.h"

namespace corvane::devservice::testing {
namespace {

using async::testing::TestLoop;

// Takes its arguments by value because a coroutine keeps them in its own frame. The tests pass
// temporaries and run the loop afterwards, so references would dangle by the time the request
// starts.
async::Task<account::Result<account::Response>> fetch(std::shared_ptr<account::Transport> transport, std::string method,
                                                      std::string path, std::optional<std::string> body) {
  co_return co_await transport->fetch(std::move(method), std::move(path), std::move(body));
}

// Reads the clock after the sleep has resumed, so the result shows whether waking a sleep also
// moved the time.
async::Task<std::int64_t> sleep_then_read_clock(std::shared_ptr<account::Transport> transport) {
  co_await transport->sleep(20'000);
  co_return transport->now();
}

// Members are destroyed in reverse order: the loop goes before the transport, and the transport
// before the service it was made from.
class ServiceTransportTest : public ::testing::Test {
 protected:
  TestService test_;
  std::shared_ptr<account::Transport> transport_ = test_.transport_for("alice");
  TestLoop loop_;
};

TEST_F(ServiceTransportTest, RequestsReachTheServiceSignedIn) {
  auto op = loop_.spawn(
      fetch(transport_, "POST", "/devices", R"({"signatureKey":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})"));
  loop_.run_until_idle();
  ASSERT_TRUE(op.ready());
  auto response = op.take().value();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 201);
  const auto registered = json::read<wire::Registered>(response->body).value();
  EXPECT_EQ(registered.certificate.cert.user, "alice");
  // The caller passed no token, yet the recorded request carries "alice": the sign-in comes from
  // transport_for().
  EXPECT_EQ(
      test_.service().requests().back(),
      (SeenRequest{"alice", "POST", "/devices", R"({"signatureKey":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})"}));
}

TEST_F(ServiceTransportTest, AHeldAnswerCompletesTheRequestWhenReleased) {
  // The hold is armed before the request is spawned, since it applies to the next request for that
  // path.
  test_.service().hold_next("/org");
  auto op = loop_.spawn(fetch(transport_, "GET", "/org", std::nullopt));
  loop_.run_until_idle();
  EXPECT_FALSE(op.ready());

  ASSERT_TRUE(test_.service().release_held());
  // The loop runs again after the release so that the waiting coroutine can resume before ready()
  // is read.
  loop_.run_until_idle();
  ASSERT_TRUE(op.ready());
  auto response = op.take().value();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_TRUE(json::read<wire::Org>(response->body));
}

// An injected status is still an answer, so the 503 arrives as a response. A cut request arrives
// as an error result with the transport's own text.
TEST_F(ServiceTransportTest, InjectedFaultsReachTheClientAsTheHostWouldGiveThem) {
  test_.service().fail_next("/org", 503);
  test_.service().cut_next("/devices/x");
  auto failed = loop_.spawn(fetch(transport_, "GET", "/org", std::nullopt));
  auto cut = loop_.spawn(fetch(transport_, "GET", "/devices/x", std::nullopt));
  loop_.run_until_idle();
  ASSERT_TRUE(failed.ready());
  ASSERT_TRUE(cut.ready());
  EXPECT_EQ(failed.take().value()->status, 503);
  const auto lost = cut.take().value();
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().message(), ServiceTransport::kNoAnswer);
}

TEST_F(ServiceTransportTest, SleepsAndTheClockAreTheFakes) {
  auto op = loop_.spawn(sleep_then_read_clock(transport_));
  loop_.run_until_idle();
  EXPECT_FALSE(op.ready());
  // The clock and the sleeps advance separately. Moving the clock by 5 wakes nobody, and ending
  // the 20,000 ms sleep adds nothing to the clock, so the expected time is the start plus 5, not
  // plus 20,005.
  test_.clock().advance_clock(5);
  EXPECT_EQ(test_.clock().advance_sleeps(20'000), 1U);
  loop_.run_until_idle();
  ASSERT_TRUE(op.ready());
  EXPECT_EQ(op.take().value(), TestService::kStartMillis + 5);
}

TEST_F(ServiceTransportTest, AnUnfinishedRequestMayBeDroppedBeforeRelease) {
  test_.service().hold_next("/org");
  {
    // Leaving this block destroys the operation while its answer is still held. The release below
    // must still find that answer and must not resume the destroyed coroutine.
    auto op = loop_.spawn(fetch(transport_, "GET", "/org", std::nullopt));
    loop_.run_until_idle();
    EXPECT_FALSE(op.ready());
  }
  EXPECT_TRUE(test_.service().release_held());
  loop_.run_until_idle();
  EXPECT_EQ(loop_.contract_breaches(), 0U);
}

}  // namespace
}  // namespace corvane::devservice::testing
