/*
 * Drives ChatSocket through connecting, opening, receiving, closing, waiting and stopping, with
 * fakes for the session, the requests and the socket tasks. Queued work runs when settle drains
 * the executor and time moves when wait advances the timers, so a race is staged by choosing what
 * happens before the next drain. A connect builds a request, makes a task, waits for the handshake
 * and then tells the session; frames go on to the session, and a close is reported to it and
 * starts a growing delay before the next connect. The attempt count ties these together: closes
 * raise it, an open resets it, and the delay follows from it.
 */
#include <gtest/gtest.h>

#include "app/kit/http/tests/LogCapture.h"
#include "app/kit/service/ChatSocket.h"
#include "app/kit/service/tests/FakeSocket.h"

namespace corvane::app::kit {
namespace {

using namespace std::chrono_literals;
using testing::FakeSocketTask;

// Holds one socket and its fakes per test. A test sets the modes of the fakes first, then starts
// the socket and settles, since the modes are read while the queued work runs.
class ChatSocketTest : public ::testing::Test {
 protected:
  void SetUp() override { socket = ChatSocket::make(session, requests, tasks, workers, timers); }
  // Stopping leaves the end of the connection still queued, so it is drained while the fakes
  // exist. Several tests have stopped the socket already, so stop has to bear a second call.
  void TearDown() override {
    socket->stop();
    settle();
  }
  void settle() { workers.drain(); }
  // Work that the timers put on the executor runs after the whole step, not during it. Consecutive
  // delays are therefore waited out one call at a time, as in wait(2s) and then wait(4s).
  void wait(std::chrono::milliseconds time) {
    timers.advance(time);
    settle();
  }
  // Needs at least one task made, since back() on an empty vector is undefined.
  std::shared_ptr<FakeSocketTask> last() const { return tasks->made.back(); }
  // Starts and opens one connection.
  void connect() {
    socket->start();
    settle();
    // A failed ASSERT leaves this helper only; the calling test carries on.
    ASSERT_TRUE(session->isConnected);
  }

  // The executor and the timers are declared first so that they are destroyed last, after the
  // tasks and the socket that were handed them.
  testing::ManualExecutor workers;
  async::ManualTimerSource timers;
  std::shared_ptr<testing::FakeSocketSession> session = std::make_shared<testing::FakeSocketSession>();
  std::shared_ptr<testing::FakeSocketRequests> requests = std::make_shared<testing::FakeSocketRequests>();
  std::shared_ptr<testing::FakeSocketTasks> tasks = std::make_shared<testing::FakeSocketTasks>(timers);
  std::shared_ptr<ChatSocket> socket;
};

TEST_F(ChatSocketTest, OpensWithTheCoresQueryAndTellsTheCoreOnceTheHandshakeIsDone) {
  // With hold the handshake stays unfinished until finishOpen, which lets the test look at the
  // state in between.
  tasks->mode = FakeSocketTask::Open::hold;
  session->flushOnOpen = {"queued-1", "queued-2"};
  socket->start();
  settle();
  ASSERT_EQ(tasks->made.size(), 1u);
  EXPECT_EQ(requests->queries, (std::vector<std::string>{"device=d1&ts=1&sig=abc"}));
  EXPECT_EQ(last()->request.url, "wss://chat.example/api/chat/v1/connect?device=d1&ts=1&sig=abc");
  EXPECT_EQ(last()->limit, 16u * 1024 * 1024);
  EXPECT_EQ(session->openCalls, 0);  // not before the handshake

  last()->finishOpen(true);
  settle();
  EXPECT_EQ(session->openCalls, 1);
  EXPECT_FALSE(session->lastRecords);
  // What the session had queued goes out on the new connection, in order, as part of opening.
  EXPECT_EQ(last()->sent, session->flushOnOpen);
  EXPECT_EQ(socket->attempt(), 0);
}

TEST_F(ChatSocketTest, SixFailedConnectsWait2_4_8_16_30_30Seconds) {
  tasks->mode = FakeSocketTask::Open::refuse;
  socket->start();
  settle();
  // Each delay is checked 1 ms before its end and at its end, so an early and a late reconnect
  // both fail. The delays double from 2 s, and the fifth would be 32 s but is cut to 30. The
  // refused connect after the sixth delay starts one more wait of 30 s, which is the one used
  // below.
  for (const auto expected : {2s, 4s, 8s, 16s, 30s, 30s}) {
    const std::size_t before = tasks->made.size();
    wait(expected - 1ms);
    EXPECT_EQ(tasks->made.size(), before) << "reconnected before " << expected.count() << " s";
    wait(1ms);
    EXPECT_EQ(tasks->made.size(), before + 1) << "no reconnect after " << expected.count() << " s";
  }
  // An open resets the count: the next close waits 2 s.
  tasks->mode = FakeSocketTask::Open::accept;
  wait(30s);
  ASSERT_TRUE(session->isConnected);
  EXPECT_EQ(socket->attempt(), 0);
  last()->end();
  settle();
  EXPECT_EQ(socket->attempt(), 1);
  const std::size_t before = tasks->made.size();
  wait(2s);
  EXPECT_EQ(tasks->made.size(), before + 1);
}

TEST_F(ChatSocketTest, FailedRequestsCountAsClosesToo) {
  requests->fail = true;
  socket->start();
  settle();
  // The failure comes before any task exists, yet the session hears of a close and the count
  // rises, so the usual 2 s delay applies.
  EXPECT_TRUE(tasks->made.empty());
  EXPECT_EQ(socket->attempt(), 1);
  EXPECT_EQ(session->closeCalls, 1);
  requests->fail = false;
  wait(2s);
  EXPECT_TRUE(session->isConnected);
}

// The reason a connect gave up on is logged, not swallowed; the request's credentials never are.
TEST_F(ChatSocketTest, AFailedRequestIsLoggedWithItsReason) {
  // The capture has to be in place before the socket starts, or the failure would be logged
  // unseen.
  testing::LogCapture log;
  requests->fail = true;
  socket->start();
  settle();
  const auto lines = log.taken();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].category, "corvane.kit.service");
  EXPECT_NE(lines[0].text.find("session ended"), std::string::npos) << lines[0].text;

  requests->fail = false;
  wait(2s);
  ASSERT_TRUE(session->isConnected);
  for (const auto& line : log.taken()) EXPECT_EQ(line.text.find("Bearer"), std::string::npos) << line.text;
}

TEST_F(ChatSocketTest, StartWhileConnectedKeepsTheCountAndAfterStopDoesNothing) {
  connect();
  last()->end();
  settle();
  EXPECT_EQ(socket->attempt(), 1);
  session->isConnected = true;  // the core still reports connected
  // start() goes by what the session reports: if that is connected, it neither opens a socket nor
  // resets the count.
  socket->start();
  settle();
  EXPECT_EQ(socket->attempt(), 1);
  EXPECT_EQ(tasks->made.size(), 1u);

  // Cleared so that the next start is held back by the stop alone and not by the connected check
  // above. The wait of 60 s also runs past the reconnect still due from the close.
  session->isConnected = false;
  socket->stop();
  settle();
  socket->start();
  wait(60s);
  EXPECT_EQ(tasks->made.size(), 1u);
}

TEST_F(ChatSocketTest, StopClosesWithGoingAwayAndSchedulesNothing) {
  connect();
  const auto task = last();
  socket->stop();
  // Checked before settling: stop() closes the socket and tells the session within the call
  // itself. 1001 is the WebSocket close code for going away.
  EXPECT_EQ(task->closeCode, 1001);
  EXPECT_EQ(session->closeCalls, 1);
  settle();
  EXPECT_EQ(session->closeCalls, 2);  // once more from the cancelled connection's loop
  EXPECT_EQ(timers.pending(), 0u);
  wait(60s);
  EXPECT_EQ(tasks->made.size(), 1u);
  EXPECT_TRUE(socket->isStopped());
}

TEST_F(ChatSocketTest, AFailedOnOpenLeavesNoSocketAndSchedulesOneReconnect) {
  // The handshake succeeds here, but the session's own opening step fails. The socket must then be
  // closed, since no one would read from it.
  session->failOpen = true;
  socket->start();
  settle();
  ASSERT_EQ(tasks->made.size(), 1u);
  EXPECT_EQ(last()->closeCode, 1001);
  EXPECT_EQ(tasks->openCount(), 0u);
  EXPECT_EQ(socket->attempt(), 1);  // the failure and the loop's end are one close
  EXPECT_EQ(session->closeCalls, 1);
  EXPECT_EQ(timers.pending(), 1u);
  // With no current connection the text is dropped, and it must not reach the task that was just
  // closed.
  socket->send("lost");
  EXPECT_TRUE(last()->sent.empty());
  session->failOpen = false;
  wait(2s);
  EXPECT_EQ(tasks->made.size(), 2u);
  EXPECT_TRUE(session->isConnected);
}

TEST_F(ChatSocketTest, AFailedHandshakeIsAFailedConnect) {
  tasks->mode = FakeSocketTask::Open::hold;
  socket->start();
  settle();
  last()->finishOpen(false);
  settle();
  // The session is never told of an open, and the failure takes the ordinary path: one count and
  // one timer.
  EXPECT_EQ(session->openCalls, 0);
  EXPECT_EQ(socket->attempt(), 1);
  EXPECT_EQ(timers.pending(), 1u);
}

TEST_F(ChatSocketTest, AReconnectRacingStopOpensNothing) {
  // Stopped while the request is being built.
  requests->hold = true;
  socket->start();
  settle();
  socket->stop();
  requests->release();
  settle();
  EXPECT_EQ(tasks->openCount(), 0u);
  EXPECT_EQ(session->openCalls, 0);
  // Whether a task is still made after the stop is left open; if one is, it has to be closed
  // again.
  for (const auto& task : tasks->made) EXPECT_EQ(task->closeCode, 1001);
  EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(ChatSocketTest, AReconnectTimerAfterStopOpensNothing) {
  tasks->mode = FakeSocketTask::Open::refuse;
  socket->start();
  settle();
  // The refused connect has left one reconnect waiting. The 60 s below go far beyond its 2 s, so a
  // timer that outlived stop would show up as a second task.
  ASSERT_EQ(timers.pending(), 1u);
  socket->stop();
  settle();
  wait(60s);
  EXPECT_EQ(tasks->made.size(), 1u);
  EXPECT_EQ(session->openCalls, 0);
}

TEST_F(ChatSocketTest, StopDuringOnOpenClosesTheNewSocketAndTellsTheCore) {
  // Keeps the session inside its opening step while stop comes.
  session->holdOpen = true;
  socket->start();
  settle();
  ASSERT_EQ(session->openCalls, 1);
  socket->stop();
  // The close told at stop comes before the held open finishes, and that open would mark the
  // session connected again. A further close must follow, so the count at this point is the
  // baseline.
  const int closesAtStop = session->closeCalls;
  session->releaseOpen();
  settle();
  EXPECT_EQ(last()->closeCode, 1001);
  EXPECT_EQ(tasks->openCount(), 0u);
  EXPECT_FALSE(session->isConnected);  // told of the close after the open finished
  EXPECT_GT(session->closeCalls, closesAtStop);
  EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(ChatSocketTest, AHandshakeThatEndsAfterStopIsNotHandedToTheSession) {
  tasks->mode = FakeSocketTask::Open::hold;
  socket->start();
  settle();
  ASSERT_EQ(tasks->made.size(), 1u);
  // The handshake completes; the socket's next step still waits on its executor when stop comes.
  last()->finishOpen(true);
  // There is deliberately no settle between finishOpen and stop. Draining first would let the
  // session open and turn this into an ordinary stop of a live connection.
  socket->stop();
  settle();
  EXPECT_EQ(session->openCalls, 0) << "a late open reached the session";
  EXPECT_EQ(last()->closeCode, 1001);
  EXPECT_EQ(tasks->openCount(), 0u);
  EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(ChatSocketTest, OverlappingConnectsLeaveOneSocketOpen) {
  requests->hold = true;
  // Neither start finds the session connected, because nothing has run yet, so both go on to build
  // a request.
  socket->start();
  socket->start();
  settle();
  ASSERT_EQ(requests->held.size(), 2u);
  requests->release();
  settle();
  ASSERT_EQ(tasks->made.size(), 2u);
  // The later connection wins: the first task is closed with 1001 and sends go to the second.
  EXPECT_EQ(tasks->openCount(), 1u);
  EXPECT_EQ(tasks->made[0]->closeCode, 1001);
  EXPECT_TRUE(session->isConnected);
  // The replaced connection's end changed nothing: no close for the core, no count, no timer.
  EXPECT_EQ(socket->attempt(), 0);
  EXPECT_EQ(timers.pending(), 0u);
  socket->send("to the current one");
  EXPECT_EQ(tasks->made[1]->sent, (std::vector<std::string>{"to the current one"}));
}

TEST_F(ChatSocketTest, AStaleConnectionsLateCloseLeavesTheCurrentOneAlone) {
  // A doubled close handling can start two reconnects: the later one replaces the earlier.
  tasks->mode = FakeSocketTask::Open::hold;
  requests->hold = true;
  socket->start();
  socket->start();
  settle();
  requests->release();
  settle();
  ASSERT_EQ(tasks->made.size(), 2u);
  tasks->made[1]->finishOpen(true);
  settle();
  // Taken after the replacement has settled, so that only the late end of the old connection is
  // measured.
  const int closes = session->closeCalls;
  tasks->made[0]->end();  // the stale one ends late
  settle();
  EXPECT_TRUE(session->isConnected);
  EXPECT_EQ(session->closeCalls, closes);
  EXPECT_EQ(socket->attempt(), 0);
  EXPECT_EQ(timers.pending(), 0u);
  EXPECT_TRUE(tasks->made[1]->isOpen());
}

TEST_F(ChatSocketTest, FramesGoToTheCoreInOrder) {
  connect();
  const auto task = last();
  // The flag in each pair marks a binary frame. Skipping a malformed one must not end the
  // connection, as the last frame and the open task show.
  task->push({false, "work-1"});
  task->push({true, "\xC3\xA9t\xC3\xA9"});         // binary UTF-8 counts as text
  task->push({true, std::string("\xC3\x28", 2)});  // not UTF-8: skipped
  task->push({true, "\xED\xA0\x80"});              // a surrogate: skipped
  task->push({false, "plain"});
  settle();
  EXPECT_EQ(session->received, (std::vector<std::string>{"work-1", "\xC3\xA9t\xC3\xA9", "plain"}));
  EXPECT_EQ(session->processCalls, 1);  // a frame that queued no work starts no processing
  EXPECT_TRUE(task->isOpen());
}

TEST_F(ChatSocketTest, AFrameOverTheLimitClosesTheConnection) {
  connect();
  // The limit is inclusive: a frame of exactly maxMessageSize bytes is delivered, and one byte
  // more closes the socket with 1009, the WebSocket code for a message too big. That close then
  // schedules a reconnect like others do.
  last()->push({false, std::string(ChatSocket::maxMessageSize, 'a')});
  settle();
  EXPECT_EQ(session->received.size(), 1u);
  last()->push({false, std::string(ChatSocket::maxMessageSize + 1, 'a')});
  settle();
  EXPECT_EQ(session->received.size(), 1u);
  EXPECT_EQ(last()->closeCode, 1009);
  EXPECT_FALSE(session->isConnected);
  EXPECT_EQ(timers.pending(), 1u);
}

TEST_F(ChatSocketTest, ReconnectNowClosesTheConnectionAndOpensANewOneAfterTheDelay) {
  socket->reconnectNow();  // nothing to close yet
  EXPECT_TRUE(tasks->made.empty());
  connect();
  const auto first = last();
  // This does not connect by itself. It closes the current socket, and the new one comes through
  // the normal path: count 1, a 2 s delay, then an open that sets the count back to 0.
  socket->reconnectNow();
  settle();
  EXPECT_EQ(first->closeCode, 1001);
  EXPECT_FALSE(session->isConnected);
  EXPECT_EQ(session->closeCalls, 1);
  EXPECT_EQ(timers.pending(), 1u);
  wait(2s);
  ASSERT_EQ(tasks->made.size(), 2u);
  EXPECT_TRUE(session->isConnected);
  EXPECT_EQ(session->openCalls, 2);
  EXPECT_EQ(socket->attempt(), 0);
}

// A successful probe cuts a wait short when the service could not be reached before. Success
// without such a change ends nothing, as the next test shows.
TEST_F(ChatSocketTest, AWaitEndsWhenTheServiceAnswersAgainAfterItCouldNotBeReached) {
  tasks->mode = FakeSocketTask::Open::refuse;
  requests->answers = false;
  socket->start();
  settle();
  EXPECT_EQ(requests->probes, 0);  // a 2 s wait has no probe
  wait(2s);
  wait(4s);  // the 4 s wait probed at once and again
  // One task from start, one after the 2 s wait and one after the 4 s wait.
  ASSERT_EQ(tasks->made.size(), 3u);
  EXPECT_GE(requests->probes, 2);
  // The 8 s wait: the service answers again after 2 s, and the next probe ends the wait.
  wait(2s);
  tasks->mode = FakeSocketTask::Open::accept;
  requests->answers = true;
  wait(2s);
  ASSERT_EQ(tasks->made.size(), 4u) << "4 s into a wait of 8";
  EXPECT_TRUE(session->isConnected);

  // Later, during a 30 s wait: it ends 2 s after the service answers, not at its end.
  last()->end();
  tasks->mode = FakeSocketTask::Open::refuse;
  requests->answers = false;
  settle();
  for (const auto delay : {2s, 4s, 8s, 16s}) wait(delay);
  // Four tasks so far plus one for each of the four waits. The 30 s wait is now running, and the
  // service comes back 10 s into it.
  ASSERT_EQ(tasks->made.size(), 8u);
  wait(10s);
  tasks->mode = FakeSocketTask::Open::accept;
  requests->answers = true;
  wait(2s);
  EXPECT_EQ(tasks->made.size(), 9u);
  EXPECT_TRUE(session->isConnected);
  // An open socket probes nothing.
  const int probes = requests->probes;
  wait(60s);
  EXPECT_EQ(requests->probes, probes);
}

TEST_F(ChatSocketTest, AServiceThatAnswersButRefusesTheSocketKeepsItsDelays) {
  tasks->mode = FakeSocketTask::Open::refuse;
  socket->start();
  settle();
  for (const auto delay : {2s, 4s, 8s}) {
    const std::size_t before = tasks->made.size();
    wait(delay - 1ms);
    EXPECT_EQ(tasks->made.size(), before) << delay.count();
    wait(1ms);
    EXPECT_EQ(tasks->made.size(), before + 1) << delay.count();
  }
  // Probes did run and were answered, so the full delays above held in spite of them. Otherwise a
  // service that keeps refusing sockets would be tried again at each probe.
  EXPECT_GT(requests->probes, 0);
  // Stopped, the wait and its probes end.
  socket->stop();
  settle();
  const int probes = requests->probes;
  wait(60s);
  EXPECT_EQ(requests->probes, probes);
  EXPECT_EQ(tasks->made.size(), 4u);
}

TEST_F(ChatSocketTest, ANetworkChangeEndsTheWaitAtOnce) {
  socket->networkChanged();  // nothing waits
  EXPECT_TRUE(tasks->made.empty());
  connect();
  last()->end();
  settle();
  tasks->mode = FakeSocketTask::Open::refuse;
  wait(2s);
  wait(4s);
  wait(8s);
  ASSERT_EQ(tasks->made.size(), 4u);
  // The end of the open connection counts as one and the three refused connects make it four. The
  // wait now running is 16 s, and the change below ends it without any time passing.
  EXPECT_EQ(socket->attempt(), 4);
  tasks->mode = FakeSocketTask::Open::accept;
  socket->networkChanged();
  settle();
  ASSERT_EQ(tasks->made.size(), 5u);
  EXPECT_TRUE(session->isConnected);
  EXPECT_EQ(socket->attempt(), 0);
  // Connected, a network change leaves the socket alone.
  socket->networkChanged();
  settle();
  EXPECT_EQ(tasks->made.size(), 5u);
}

// Text sent outside a connection is neither kept for the next one nor reported as an error, so
// only "during" arrives.
TEST_F(ChatSocketTest, SendWithoutAConnectionDrops) {
  socket->send("before");
  connect();
  socket->send("during");
  socket->stop();
  socket->send("after");
  EXPECT_EQ(last()->sent, (std::vector<std::string>{"during"}));
}

TEST(BackoffDelay, CountsFromOneAndCapsAtThirty) {
  // The delay is two to the power of the attempt, at most 30: 4 gives 16, while 5 would give 32
  // and is capped. Zero and negative counts give 1. For 1000 the power fits no integer type, so
  // the cap has to take effect before the doubling can overflow.
  const int attempts[] = {0, 1, 2, 3, 4, 5, 6, 7, 1000, -3};
  const int seconds[] = {1, 2, 4, 8, 16, 30, 30, 30, 30, 1};
  for (std::size_t i = 0; i < std::size(attempts); ++i) {
    EXPECT_EQ(ChatSocket::backoffDelay(attempts[i]).count(), seconds[i]) << attempts[i];
  }
}

TEST(UTF8, AcceptsWellFormedTextOnly) {
  for (const char* good : {"", "abc", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"}) {
    EXPECT_TRUE(isValidUTF8(good)) << good;
  }
  // Refused are a stray continuation byte, overlong forms, a surrogate, a value beyond U+10FFFF, a
  // sequence cut short and a byte that UTF-8 never uses. The last accepted row above is the
  // highest code point, just below that bound.
  for (const char* bad : {"\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3", "\xFF"}) {
    EXPECT_FALSE(isValidUTF8(bad)) << bad;
  }
}

}  // namespace
}  // namespace corvane::app::kit
