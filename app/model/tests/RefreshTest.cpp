// The refresh over the session parts and the features it reloads through, without a model: the
// steps in order and what they write, a failing step answered with its kind and one printed line,
// the backoff after a failure that passes, and the keys check and push registration.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/async/ManualTimerSource.h"
#include "app/async/Run.h"
#include "app/bridge/tests/ChatSessionStub.h"
#include "app/kit/http/MonotonicClock.h"
#include "app/model/AppModelServices.h"
#include "app/model/Notices.h"
#include "app/model/PresenceBoard.h"
#include "app/model/RoomHistories.h"
#include "app/model/features/FollowUps.h"
#include "app/model/features/HistoryLoader.h"
#include "app/model/features/Preferences.h"
#include "app/model/features/Refresh.h"
#include "app/model/features/RoomMembership.h"
#include "app/model/tests/FeatureStand.h"
#include "app/model/tests/StandAloneService.h"

namespace corvane::app::model::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Runs Refresh against a stubbed core, scripted HTTP and timers moved by hand, so that each wait
// and overlap happens at a chosen moment. RefreshCore answers the session calls and notes them,
// and RefreshBench wires the features round it. A run reads the keys, then the room list, and only
// after those asks the service for people; failures are queued in the core and used up one per
// list read. Moving the timers through the bench also settles both executors, so counts can be
// read straight after. Stdout is captured before a run starts, since the printed lines are part of
// what is checked.
constexpr const char* kRefreshRooms = R"([
  {"roomId":"d1","type":"dm","historyMode":"full","state":"active","epoch":1,"lastSeq":2},
  {"roomId":"g1","type":"group","historyMode":"full","state":"active","epoch":1,"lastSeq":1}
])";

// The string made from `m` and the seq differs within one room but repeats across rooms: d1 and g1
// both hold an "m1".
bridge::ChatMessage cachedLine(const std::string& room, std::uint64_t seq) {
  return bridge::ChatMessage{room, seq, 1, "dev-x", "bob", "m" + std::to_string(seq), "2024-01-01T00:00:00.000Z",
                             R"({"kind":"message","text":"earlier"})"};
}

// A core whose room list fails with the queued failures first, one a read, and notes each call.
class RefreshCore final : public bridge::testing::ChatSessionStub {
 public:
  std::vector<std::string> calls;
  bridge::KeysNeed needs = bridge::KeysNeed::ready;
  std::deque<std::exception_ptr> listFailures;
  std::string rooms = kRefreshRooms;
  std::string device = "dev-1";
  std::exception_ptr cancelFailure;

  std::string userId() override { return "alice"; }
  std::string deviceId() override { return device; }
  // When set, need() throws it in place of answering `needs`, on every call: unlike listFailures
  // it is not used up.
  std::exception_ptr needFailure;
  async::Task<bridge::KeysNeed> need() override {
    calls.emplace_back("need");
    if (needFailure) std::rethrow_exception(needFailure);
    co_return needs;
  }
  async::Task<void> cancelRecovery(std::string request) override {
    // Noted ahead of the throw, so a cancellation that fails still shows in `calls`.
    calls.push_back("cancelRecovery " + request);
    if (cancelFailure) std::rethrow_exception(cancelFailure);
    co_return;
  }
  async::Task<std::string> lockdown(std::optional<std::string> lockedDevice) override {
    // The dash marks a lockdown without a device, so it can be told from one given an empty id.
    calls.push_back("lockdown " + lockedDevice.value_or("-"));
    co_return "recovery-key";
  }
  async::Task<std::string> listRooms() override {
    // Noted before the wait and before any failure, so listReads counts reads begun, including
    // those still held and those that fail.
    calls.emplace_back("listRooms");
    // Held on the timers while the service takes its time: refreshes under way at once overlap.
    if (listWait.count() > 0) co_await async::sleep(*timers, listWait);
    // The queue is looked at when the wait ends, not when the read begins. A read held for 50 ms
    // therefore takes a failure that was queued while it slept.
    if (!listFailures.empty()) {
      const std::exception_ptr failure = listFailures.front();
      listFailures.pop_front();
      std::rethrow_exception(failure);
    }
    co_return rooms;
  }
  async::Task<bridge::CachedPage> cachedPage(std::string room, std::optional<std::uint64_t>,
                                             std::uint32_t) override {
    // Noted as each read begins, before a slow page sleeps, so the list shows the order in which
    // rooms were asked for and not the order in which they came.
    pagesRead.push_back(room);
    // A page read slowly: it comes once the timers reach an hour.
    if (slowPages.contains(room)) co_await async::sleep(*timers, std::chrono::hours(1));
    // Two lines for d1 and one for any other room, which matches the lastSeq of 2 and 1 in
    // kRefreshRooms.
    if (room == "d1") co_return bridge::CachedPage{{cachedLine("d1", 1), cachedLine("d1", 2)}, 2, false};
    co_return bridge::CachedPage{{cachedLine(room, 1)}, 1, false};
  }
  // Has to be set before a read that waits, since both sleeps dereference it.
  std::shared_ptr<async::ManualTimerSource> timers;
  std::chrono::milliseconds listWait{0};
  std::set<std::string> slowPages;
  std::vector<std::string> pagesRead;
  std::size_t listReads() const { return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "listRooms")); }
};

// The same pointer may be queued several times: rethrowing an exception_ptr does not use it up.
std::exception_ptr nativeFailure(const bridge::NativeError& error) { return std::make_exception_ptr(error); }

// getline drops the line ends and gives no empty line after the last one, so "a\nb\n" becomes two
// lines and an empty text none.
std::vector<std::string> printedLines(const std::string& printed) {
  std::vector<std::string> lines;
  std::istringstream in(printed);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The stand plus all that Refresh takes. Members are built in the order they are declared and
// destroyed in reverse, so the features come after the state they are given, and `refresh` comes
// last because it is given the features too. The body of the constructor runs after all of them.
struct RefreshBench : FeatureStand {
  RefreshBench() {
    services.main = &main;
    services.pool = &pool;
    services.timers = timers;
    services.clock = service.clock;
    services.monotonic = std::make_shared<kit::ManualMonotonicClock>();
    parts.session = core;
    // The core sleeps on the same timers as the refresh, so one advance moves slow reads and retry
    // waits together.
    core->timers = timers;
    // As an opening leaves it: the list is still to be read.
    parts.notices.roomsUnread.set(true);
    // The same id twice under different names: people are kept by id, and the entry that wins has
    // to be a matter of rule, not of chance.
    service.http->routes.insert_or_assign(
        "GET /people", ScriptedHttp::answer(200, R"({"people":[{"userId":"bob","name":"Bob"},{"userId":"bob","name":"B2"}]})"));
    service.http->routes.insert_or_assign("GET /rooms/d1/members",
                                          ScriptedHttp::answer(200, R"({"members":[{"userId":"alice","role":"owner"},)"
                                                                    R"({"userId":"bob","role":"member"}]})"));
  }
  // Ends the scope and then lets the tasks notice it while the members still exist. A retry or a
  // page read left waiting could otherwise go on with references to features that are gone.
  ~RefreshBench() {
    parts.scope->end();
    settle();
  }

  // Runs the main executor and the pool until neither has more.
  void settle() {
    // Work on one executor can post to the other, so a single pass could stop halfway: a task
    // crosses to the pool in one round and is back on main in the next. The fixed count of 16
    // bounds such a chain.
    for (int round = 0; round < 16; ++round) {
      main.drain();
      pool.drain();
    }
  }
  // The answer is still empty when the run is held at the service or on a timer, which lets a case
  // look at a refresh halfway.
  std::shared_ptr<std::optional<Done>> runRefresh() {
    const auto answer = started(main, refresh.run());
    settle();
    return answer;
  }
  // A wait that ends only makes its task ready to go on; without settling, a count read straight
  // after would still be the old one.
  void advance(milliseconds by) {
    timers->advance(by);
    settle();
  }
  // Given to RoomMembership as the refresh it may ask for. It succeeds and does nothing, so it
  // adds nothing to refresh.begun().
  async::Task<Done> refreshed() { co_return Done{}; }
  // The alert's answer: the new recovery key, or what it threw.
  std::string answerAlert(SecurityAlert alert) {
    auto outcome = std::make_shared<async::detail::Outcome<std::string>>();
    async::start<std::string>(main, refresh.answerSecurityAlert(std::move(alert)),
                              [outcome](async::detail::Outcome<std::string> done) { *outcome = std::move(done); });
    settle();
    // Thrown again with its own type, so that a case can catch it as bridge::NativeError.
    if (outcome->failure) std::rethrow_exception(outcome->failure);
    return outcome->value.value();
  }
  // As the owner does: the check reads the keys state from the account.
  void noteKeys(bridge::KeysNeed need) {
    // Kept as a list besides the account's field, so that a state noted again can be told from a
    // state never noted.
    keysNoted.push_back(need);
    account.keys.set(need);
  }

  kit::testing::ManualExecutor pool;
  std::shared_ptr<async::ManualTimerSource> timers = std::make_shared<async::ManualTimerSource>();
  AppModelServices services;
  std::shared_ptr<RefreshCore> core = std::make_shared<RefreshCore>();
  RoomHistories histories{fields, changes, main};
  PresenceBoard presence{fields, changes};
  TrackedField<AppPhase> phase{AppField::phase, fields, AppPhase::ready};
  // Stays null: the cases call socketOpened by hand in place of opening a socket.
  std::shared_ptr<SessionSocket> socket;
  std::vector<bridge::KeysNeed> keysNoted;
  // Built while `services` still holds its defaults, since the constructor body fills it in
  // afterwards. What a feature needs from it has to be read when its tasks run, not when it is
  // built.
  HistoryLoader loader{parts.access(), histories, services};
  Preferences preferences{parts.access(), account, directory, main};
  FollowUps followUps{parts.access(), account, directory, service.clock};
  // The lambda holds `this`, as does the one given to `refresh`, so the bench must stay where it
  // was built.
  RoomMembership membership{parts.access(), directory, histories, [this] { return refreshed(); }};
  Refresh refresh{parts.access(),
                  {directory, histories, presence, parts.notices, account, phase, socket},
                  {loader, preferences, followUps, membership, [this](bridge::KeysNeed need) { noteKeys(need); }},
                  services};
};

TEST(Refresh, TheStepsWriteKeysRoomsSeedLogsPeopleAndTheMembersOfDirectRooms) {
  RefreshBench bench;
  // Different from the core's default `ready`, so the noted state can only be the core's answer.
  bench.core->needs = bridge::KeysNeed::upgrade;
  ::testing::internal::CaptureStdout();
  const auto answer = bench.runRefresh();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer->has_value());
  EXPECT_TRUE(answer->value());
  EXPECT_EQ(printed.find("refresh:"), std::string::npos) << printed;
  EXPECT_EQ(bench.refresh.begun(), 1u);

  EXPECT_EQ(bench.keysNoted, std::vector<bridge::KeysNeed>{bridge::KeysNeed::upgrade});
  ASSERT_EQ(bench.directory.rooms.get().size(), 2u);
  EXPECT_EQ(bench.directory.rooms.get()[0].roomId, "d1");
  // The bench starts with this set, so finding it cleared shows that the run did it.
  EXPECT_FALSE(bench.parts.notices.roomsUnread.get());
  EXPECT_EQ(bench.parts.notices.roomListFailure.get(), std::nullopt);
  ASSERT_EQ(bench.histories.logs.get().count("d1"), 1u);
  EXPECT_EQ(bench.histories.logs.get().at("d1").lines().size(), 2u);
  EXPECT_EQ(bench.histories.logs.get().at("g1").lines().size(), 1u);
  ASSERT_EQ(bench.directory.people.get().size(), 1u);
  EXPECT_EQ(bench.directory.people.get().at("bob").name, "Bob") << "the first of a repeated id stays";

  const std::vector<std::string>& asked = bench.service.http->requests;
  ASSERT_FALSE(asked.empty());
  // The keys and the room list are read through the core, not over HTTP, so people is the first
  // request the service sees.
  EXPECT_EQ(asked.front(), "GET /people");
  // Only the direct room without a member entry has its members read.
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "GET /rooms/d1/members"), 1);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "GET /rooms/g1/members"), 0);
  EXPECT_EQ(bench.directory.members.get().at("d1").size(), 2u);
}

TEST(Refresh, PeopleThatDoNotDecodeStayAsTheyWereAndTheRefreshGoesOnQuietly) {
  // 200 belongs here too: its body has no `people`, so there it is the decoding that fails and not
  // the status.
  for (const int status : {200, 404, 500}) {
    SCOPED_TRACE(status);
    RefreshBench bench;
    // Filled beforehand, since in an empty directory "kept" and "cleared" would look the same.
    bench.directory.people.set({{"p", Person{"p"}}});
    bench.service.http->routes.insert_or_assign("GET /people",
                                                ScriptedHttp::answer(status, R"({"error":"no such thing"})"));
    ::testing::internal::CaptureStdout();
    const auto answer = bench.runRefresh();
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("refresh:"), std::string::npos);
    ASSERT_TRUE(answer->has_value());
    EXPECT_TRUE(answer->value());
    EXPECT_EQ(bench.directory.people.get().size(), 1u);
    EXPECT_EQ(bench.directory.people.get().count("p"), 1u);
    EXPECT_EQ(bench.directory.rooms.get().size(), 2u);
    EXPECT_EQ(bench.histories.logs.get().count("d1"), 1u) << "the later steps ran";
  }
}

// The list read before a room was deleted here still holds it: the deletion wins.
TEST(Refresh, ARoomDeletedWhileARefreshWaitsGetsNeitherItsRowNorALogBack) {
  RefreshBench bench;
  // Holds the HTTP requests alone. The keys and the list come from the core, so both are already
  // read when the run stops at the people.
  bench.service.http->held = true;
  const auto answer = bench.runRefresh();
  ASSERT_EQ(bench.service.http->waiting.size(), 1u) << "the people are being asked for";
  bench.directory.noteRemoved("d1");
  // A release can lead to a further request that is held in turn, so releasing and settling repeat
  // until the answer is in. Eight rounds keep a run that never ends from hanging the test.
  for (int round = 0; round < 8 && !answer->has_value(); ++round) {
    bench.service.http->releaseAll();
    bench.settle();
  }
  ASSERT_TRUE(answer->has_value());
  EXPECT_TRUE(answer->value());
  ASSERT_EQ(bench.directory.rooms.get().size(), 1u);
  EXPECT_EQ(bench.directory.rooms.get()[0].roomId, "g1");
  EXPECT_EQ(bench.histories.logs.get().count("d1"), 0u);
  EXPECT_EQ(bench.histories.logs.get().count("g1"), 1u);
  const std::vector<std::string>& asked = bench.service.http->requests;
  // d1 is the direct room whose members the run would otherwise ask for; once deleted it must not
  // be asked about.
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "GET /rooms/d1/members"), 0);
}

// A failed list read is the refresh's answer, with one printed line; a failure that passes is
// read again after 1 s, one for good is said as the reason the list is not there.
TEST(Refresh, AFailedListReadAnswersItsFailureAndIsReadAgainOnlyAfterAFailureThatPasses) {
  // Each row is the failure of the first list read and whether it passes: HTTP 0, 503 and 429 do,
  // HTTP 403 and a state error do not. Just one failure is queued, so a second read succeeds.
  const struct {
    const char* name;
    bridge::NativeError failure;
    bool retried;
  } cases[] = {
      {"offline", bridge::NativeError::http(0, "You're offline."), true},
      {"service unwell", bridge::NativeError::http(503, "rooms unavailable (503)"), true},
      {"too many requests", bridge::NativeError::http(429, "rooms unavailable (429)"), true},
      {"forbidden", bridge::NativeError::http(403, "rooms unavailable (403)"), false},
      {"refused by the client", bridge::NativeError::state("rooms unavailable (404)"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RefreshBench bench;
    bench.core->listFailures.push_back(nativeFailure(c.failure));
    ::testing::internal::CaptureStdout();
    const auto answer = bench.runRefresh();
    const std::vector<std::string> printed = printedLines(::testing::internal::GetCapturedStdout());
    ASSERT_TRUE(answer->has_value());
    ASSERT_FALSE(answer->value());
    const Failure& failure = answer->value().error();
    EXPECT_TRUE(failure.shown());
    // Built from the answer's own message, so the line printed and the failure returned must say
    // the same. The part about trying again is there only when a retry waits.
    const std::string line = "chat: refresh: " + failure.message;
    EXPECT_EQ(printed, std::vector<std::string>{c.retried ? line + " (trying again in 1 s)" : line});
    EXPECT_TRUE(bench.directory.rooms.get().empty()) << "never shown as the account's empty list";
    // One of the two notices is set, never both: while a retry waits the list stays unread with no
    // reason given, and after a failure for good the mark goes and the reason takes its place.
    EXPECT_EQ(bench.parts.notices.roomsUnread.get(), c.retried);
    EXPECT_EQ(bench.parts.notices.roomListFailure.get(),
              c.retried ? std::nullopt : std::optional<std::string>(failure.message));
    EXPECT_TRUE(bench.service.http->requests.empty()) << "nothing after the failing step";

    // 999 ms and then 1 ms more hold the wait from both sides: a shorter one would already show a
    // second read here, a longer one would still lack it after the next step.
    bench.advance(milliseconds(999));
    EXPECT_EQ(bench.core->listReads(), 1u) << "the first wait is 1 s";
    bench.advance(milliseconds(1));
    EXPECT_EQ(bench.core->listReads(), c.retried ? 2u : 1u);
    EXPECT_EQ(bench.directory.rooms.get().size(), c.retried ? 2u : 0u);
    // Far longer than a next wait of 2 s, so a retry still pending would show as another read.
    bench.advance(seconds(60));
    EXPECT_EQ(bench.core->listReads(), c.retried ? 2u : 1u) << "nothing more once read or failed for good";
    // The retry is a run of its own and is counted like one that was asked for.
    EXPECT_EQ(bench.refresh.begun(), c.retried ? 2u : 1u);
  }
}

// A step that fails ends the refresh with one line; what the earlier steps read stays, and a list
// that cannot be decoded is said in words of its own, not the decoder's.
TEST(Refresh, AFailingStepEndsTheRefreshWithOneLineAndWritesNothingAfterIt) {
  // Either failure leaves the list missing, so both give a reason for it. A failed keys read
  // passes on its own message, "no", while a list of the wrong shape gets a fixed sentence.
  const struct {
    const char* name;
    std::function<void(RefreshBench&)> arrange;
    Failure::Kind kind;
    bool keysRead;
    std::optional<std::string> listFailure;
  } cases[] = {
      {"keys", [](RefreshBench& b) { b.core->needFailure = nativeFailure(bridge::NativeError::http(403, "no")); },
       Failure::Kind::refused, false, "no"},
      {"room list not an array", [](RefreshBench& b) { b.core->rooms = R"({"rooms":[]})"; }, Failure::Kind::decoding,
       true, "Your conversations couldn't be loaded. Try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RefreshBench bench;
    bench.directory.people.set({{"p", Person{"p"}}});
    c.arrange(bench);
    ::testing::internal::CaptureStdout();
    const auto answer = bench.runRefresh();
    const std::vector<std::string> printed = printedLines(::testing::internal::GetCapturedStdout());
    ASSERT_TRUE(answer->has_value());
    ASSERT_FALSE(answer->value());
    EXPECT_EQ(answer->value().error().kind, c.kind);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_TRUE(printed[0].starts_with("chat: refresh: ")) << printed[0];
    // Tells how far the run came: a failing keys read notes no state, while the list is read after
    // the state was noted.
    EXPECT_EQ(bench.keysNoted.size(), c.keysRead ? 1u : 0u);
    EXPECT_TRUE(bench.service.http->requests.empty()) << "no people asked for";
    EXPECT_TRUE(bench.directory.rooms.get().empty());
    EXPECT_TRUE(bench.histories.logs.get().empty()) << "no log is seeded";
    EXPECT_EQ(bench.directory.people.get().count("p"), 1u);
    // Neither failure passes, so no retry is left for the list to wait on.
    EXPECT_FALSE(bench.parts.notices.roomsUnread.get());
    EXPECT_EQ(bench.parts.notices.roomListFailure.get(), c.listFailure);
  }
}

TEST(Refresh, TheWaitDoublesAndEndsEarlyWhenTheNetworkReturnsOrTheSocketOpens) {
  RefreshBench bench;
  const std::exception_ptr unwell = nativeFailure(bridge::NativeError::http(503, "rooms unavailable (503)"));
  // Reads one to four fail and the fifth succeeds, so the waits announced are 1, 2, 4 and 8 s.
  bench.core->listFailures = {unwell, unwell, unwell, unwell};
  ::testing::internal::CaptureStdout();
  bench.refresh.socketOpened();  // the first open reads nothing by itself
  bench.runRefresh();
  ASSERT_EQ(bench.core->listReads(), 1u);
  bench.advance(seconds(1));
  ASSERT_EQ(bench.core->listReads(), 2u);
  bench.advance(milliseconds(1999));
  EXPECT_EQ(bench.core->listReads(), 2u) << "the second wait is 2 s";
  // Cuts the 2 s wait short by 1 ms. The step still counts: the next wait is 4 s, not 2 s again or
  // 1 s.
  bench.refresh.retryNow();
  bench.settle();
  ASSERT_EQ(bench.core->listReads(), 3u) << "the network came back";
  bench.advance(milliseconds(3999));
  EXPECT_EQ(bench.core->listReads(), 3u) << "the third wait is 4 s";
  // Every open after the first refreshes, and wakes the waiting retry.
  bench.refresh.socketOpened();
  bench.settle();
  // Two reads come from this one open, its own refresh and the woken retry. One takes the fourth
  // failure and prints the 8 s line, the other reads the list; after that no retry remains for the
  // last advance to find.
  EXPECT_EQ(bench.core->listReads(), 5u);
  const std::vector<std::string> printed = printedLines(::testing::internal::GetCapturedStdout());
  EXPECT_EQ(bench.directory.rooms.get().size(), 2u);
  EXPECT_FALSE(bench.parts.notices.roomsUnread.get());
  // "chat: refresh: " is 15 characters long, so the message starts at 15 and its length is the
  // position of " (trying" less 15. The four lines are then compared by their waits, whatever the
  // message says.
  const std::string failed = "chat: refresh: " + printed.front().substr(15, printed.front().find(" (trying") - 15);
  EXPECT_EQ(printed, (std::vector<std::string>{failed + " (trying again in 1 s)", failed + " (trying again in 2 s)",
                                               failed + " (trying again in 4 s)", failed + " (trying again in 8 s)"}));
  const std::size_t settled = bench.core->listReads();
  bench.advance(seconds(60));
  EXPECT_EQ(bench.core->listReads(), settled);
}

// Two refreshes under way at once that fail alike are one failed read: the wait grows one step,
// not two. At every start the opening's refresh and another one overlap.
TEST(Refresh, RefreshesThatFailTogetherAreOneStepOfTheBackoff) {
  RefreshBench bench;
  const std::exception_ptr unwell = nativeFailure(bridge::NativeError::http(503, "rooms unavailable (503)"));
  // The first two failures go to the pair started together, the next two to the retry and the
  // refresh beside it, and the fifth read succeeds.
  bench.core->listFailures = {unwell, unwell, unwell, unwell};
  // Keeps each read open for 50 ms, which is what makes two of them overlap; without it the first
  // could fail before the second had begun.
  bench.core->listWait = milliseconds(50);
  ::testing::internal::CaptureStdout();
  const auto together = [&bench] {
    const auto first = std::make_shared<std::optional<Done>>();
    const auto second = std::make_shared<std::optional<Done>>();
    // The task and its slot are parameters and not captures: a coroutine keeps its parameters in
    // its own frame, while captures live in the lambda object, which is gone when `together`
    // returns.
    auto keeping = [](async::Task<Done> work, std::shared_ptr<std::optional<Done>> into) -> async::Task<void> {
      into->emplace(co_await std::move(work));
    };
    async::spawnDetached(bench.main, keeping(bench.refresh.run(), first));
    async::spawnDetached(bench.main, keeping(bench.refresh.run(), second));
    bench.settle();
    bench.advance(milliseconds(50));
    // Both must have ended, and in failure; otherwise the read counts that follow would stand for
    // something else.
    return first->has_value() && second->has_value() && !first->value() && !second->value();
  };
  ASSERT_TRUE(together());
  ASSERT_EQ(bench.core->listReads(), 2u);
  // The pair failed at 50 ms and the wait runs from there: nothing at 1049 ms, the third read at
  // 1050 ms.
  bench.advance(milliseconds(999));
  EXPECT_EQ(bench.core->listReads(), 2u);
  bench.advance(milliseconds(1));
  EXPECT_EQ(bench.core->listReads(), 3u) << "one failed read: the first wait is still 1 s";
  // Another refresh while the retry's read is under way: both fail, and the wait grows once.
  auto keeping = [](async::Task<Done> work) -> async::Task<void> { (void)co_await std::move(work); };
  // The retry's read is held from 1050 to 1100 ms, so this run joins it with the fourth read.
  async::spawnDetached(bench.main, keeping(bench.refresh.run()));
  bench.settle();
  EXPECT_EQ(bench.core->listReads(), 4u);
  // Ends both held reads at 1100 ms. The 2 s count from here, so the fifth read is due at 3100 ms.
  bench.advance(milliseconds(50));
  bench.advance(milliseconds(1999));
  EXPECT_EQ(bench.core->listReads(), 4u);
  bench.advance(milliseconds(1));
  EXPECT_EQ(bench.core->listReads(), 5u) << "the second wait is 2 s";
  bench.advance(milliseconds(50));
  EXPECT_EQ(bench.directory.rooms.get().size(), 2u);
  EXPECT_FALSE(bench.parts.notices.roomsUnread.get());
  const std::vector<std::string> printed = printedLines(::testing::internal::GetCapturedStdout());
  const std::string failed = "chat: refresh: Your conversations couldn't be loaded (503). Try again.";
  // Each run prints its own line, yet the two of a pair name the same wait. Steps counted per run
  // would have printed 1, 2, 4 and 8 s.
  EXPECT_EQ(printed, (std::vector<std::string>{failed + " (trying again in 1 s)", failed + " (trying again in 1 s)",
                                               failed + " (trying again in 2 s)", failed + " (trying again in 2 s)"}));
}

// A failure that passes, of a refresh that overlapped one that read the list, starts no retry.
TEST(Refresh, AFailureBesideAReadListStartsNoRetry) {
  RefreshBench bench;
  bench.core->listWait = milliseconds(50);
  ::testing::internal::CaptureStdout();
  // The first read is under way while a second one reads the list; the first then fails.
  auto keeping = [](async::Task<Done> work) -> async::Task<void> { (void)co_await std::move(work); };
  async::spawnDetached(bench.main, keeping(bench.refresh.run()));
  bench.settle();
  // The first read already sleeps its 50 ms, so this affects just the second, which answers at
  // once and overtakes it.
  bench.core->listWait = milliseconds(0);
  const auto second = bench.runRefresh();
  ASSERT_TRUE(second->has_value());
  EXPECT_TRUE(second->value());
  // Queued after the second read took the list, so it falls to the first read when that one wakes.
  bench.core->listFailures = {nativeFailure(bridge::NativeError::http(503, "rooms unavailable (503)"))};
  bench.advance(milliseconds(50));
  const std::vector<std::string> printed = printedLines(::testing::internal::GetCapturedStdout());
  // A 503 is a failure that passes, but the line has no "(trying again" part: the list is already
  // there, so nothing is left to fetch.
  EXPECT_EQ(printed, std::vector<std::string>{"chat: refresh: Your conversations couldn't be loaded (503). Try again."});
  bench.advance(seconds(60));
  EXPECT_EQ(bench.core->listReads(), 2u) << "nothing tried again";
  EXPECT_EQ(bench.directory.rooms.get().size(), 2u);
  EXPECT_FALSE(bench.parts.notices.roomsUnread.get());
}

// A long list shows as soon as the rooms of its first screen are seeded, in its order: the rest,
// still being read, show as loading and join it as their pages come, and only then is the
// refresh over.
TEST(Refresh, AStartWithManyRoomsShowsItsRowsBeforeEveryRoomIsSeeded) {
  RefreshBench bench;
  constexpr std::size_t kRooms = 40;
  std::string list = "[";
  // Ids run from g0 in list order. A lastSeq of 1 matches the single cached line the core gives
  // for such a room, so that one page is all there is to read.
  for (std::size_t at = 0; at < kRooms; ++at) {
    const std::string room = "g" + std::to_string(at);
    list += std::string(at == 0 ? "" : ",") + R"({"roomId":")" + room +
            R"(","type":"group","historyMode":"full","state":"active","epoch":1,"lastSeq":1})";
    // The last rooms of the list are slow to read.
    if (at >= 30) bench.core->slowPages.insert(room);
  }
  bench.core->rooms = list + "]";
  const auto answer = started(bench.main, bench.refresh.run());
  // Settling moves no time, so the pages of g30 to g39 stay asleep and the refresh is caught
  // halfway.
  bench.settle();

  EXPECT_FALSE(answer->has_value()) << "the refresh waits for the slow pages";
  ASSERT_EQ(bench.directory.rooms.get().size(), kRooms) << "every room is listed";
  EXPECT_FALSE(bench.parts.notices.roomsUnread.get());
  // The last loop reads the slow rooms through this same reference, so it has to follow the live
  // map and not be a snapshot of it.
  const auto& logs = bench.histories.logs.get();
  for (std::size_t at = 0; at < 24; ++at) {
    const std::string room = "g" + std::to_string(at);
    ASSERT_EQ(logs.count(room), 1u) << room << ": the first screen is seeded";
    EXPECT_EQ(logs.at(room).lines().size(), 1u) << room;
    EXPECT_EQ(bench.histories.loads.get().at(room).status, RoomLoad::Status::cached) << room;
  }
  // g24 to g29 are in neither loop: they lie past the first screen but are not slow, so whether
  // they are seeded by now is left open.
  for (std::size_t at = 30; at < kRooms; ++at) {
    const std::string room = "g" + std::to_string(at);
    EXPECT_EQ(logs.count(room), 0u) << room;
    // A load entry without a log is what tells a room still being read from one with no messages.
    ASSERT_EQ(bench.histories.loads.get().count(room), 1u) << room;
    EXPECT_EQ(bench.histories.loads.get().at(room).status, RoomLoad::Status::queued) << room << ": shown as loading";
  }
  // Read in the list's order: the first screen's rooms before any other.
  ASSERT_GE(bench.core->pagesRead.size(), 24u);
  for (std::size_t at = 0; at < 24; ++at) EXPECT_EQ(bench.core->pagesRead[at], "g" + std::to_string(at));

  // The hours needed depend on how many slow pages are read side by side: all ten at once take 1
  // hour, one after the other 10. Twenty rounds cover both and still end if the refresh never
  // does.
  for (int hour = 0; hour < 20 && !answer->has_value(); ++hour) bench.advance(std::chrono::hours(1));
  ASSERT_TRUE(answer->has_value());
  EXPECT_TRUE(answer->value());
  for (std::size_t at = 0; at < kRooms; ++at) {
    const std::string room = "g" + std::to_string(at);
    ASSERT_EQ(logs.count(room), 1u) << room;
    EXPECT_EQ(logs.at(room).lines().size(), 1u) << room;
    EXPECT_EQ(bench.histories.loads.get().at(room).status, RoomLoad::Status::cached) << room << ": its page was its cache";
  }
  EXPECT_EQ(bench.core->pagesRead.size(), kRooms) << "each page read once";
}

TEST(Refresh, AWaitingRetryEndsWithTheSessionOrARefreshThatDoesNotPass) {
  const std::exception_ptr unwell = nativeFailure(bridge::NativeError::http(503, "rooms unavailable (503)"));
  const std::exception_ptr refused = nativeFailure(bridge::NativeError::state("rooms unavailable (404)"));
  for (const bool sessionEnds : {true, false}) {
    SCOPED_TRACE(sessionEnds ? "the session ended" : "a refresh failed for good");
    RefreshBench bench;
    // The first failure leaves a retry waiting. The second is for the run that fails for good;
    // where the session ends instead, it stays in the queue.
    bench.core->listFailures = {unwell, refused};
    ::testing::internal::CaptureStdout();
    bench.runRefresh();
    if (sessionEnds) {
      // The parts move to a new scope first and the refresh is told after it. The retry that
      // waited under the old scope must then not read on behalf of the new one.
      bench.parts.begin();
      bench.refresh.scopeBegan();
    } else {
      // A newer run that fails for good also ends the retry the earlier one left waiting, or the
      // list would be asked for again after the user was told it is not there.
      bench.runRefresh();
    }
    // Taken after either ending, so one check serves both cases whatever number of reads they
    // made.
    const std::size_t reads = bench.core->listReads();
    bench.advance(seconds(60));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(bench.core->listReads(), reads) << "the retry ended";
  }
}

TEST(Refresh, WithoutASessionNothingIsReadAndTheAnswerIsACancellation) {
  RefreshBench bench;
  bench.parts.session.reset();
  const auto answer = bench.runRefresh();
  ASSERT_TRUE(answer->has_value() && !answer->value());
  EXPECT_EQ(answer->value().error().kind, Failure::Kind::cancelled);
  const auto keys = started(bench.main, bench.refresh.checkKeys());
  bench.settle();
  ASSERT_TRUE(keys->has_value() && !keys->value());
  EXPECT_EQ(keys->value().error().kind, Failure::Kind::cancelled);
  const auto pushed = started(bench.main, bench.refresh.registerPush("00ff"));
  bench.settle();
  ASSERT_TRUE(pushed->has_value() && !pushed->value());
  EXPECT_EQ(pushed->value().error().kind, Failure::Kind::cancelled);
  // A run without a session is counted all the same, while the keys check and the push
  // registration begin none.
  EXPECT_EQ(bench.refresh.begun(), 1u);
  // EXPECT_THROW looks at the type alone, so the inner catch compares the whole error first and
  // then throws it on for the outer check.
  EXPECT_THROW(
      {
        try {
          bench.answerAlert(SecurityAlert{"new-device", "d9"});
        } catch (const bridge::NativeError& error) {
          EXPECT_EQ(error, bridge::NativeError::state("Not open"));
          throw;
        }
      },
      bridge::NativeError);
  // A cancellation is not a failure that passes, so no retry may turn up however long the timers
  // run.
  bench.advance(seconds(60));
  EXPECT_TRUE(bench.core->calls.empty());
  EXPECT_TRUE(bench.service.http->requests.empty());
}

// A failed keys read keeps the state as it is, and refreshes unless that state is "link".
TEST(Refresh, TheKeysCheckRefreshesUnlessTheDeviceStillHasToBeLinked) {
  const struct {
    const char* name;
    bridge::KeysNeed current;
    std::optional<bridge::KeysNeed> answer;  // none: the read fails
    bridge::KeysNeed after;
    bool refreshed;
  } cases[] = {
      {"fails while link", bridge::KeysNeed::link, std::nullopt, bridge::KeysNeed::link, false},
      {"fails while ready", bridge::KeysNeed::ready, std::nullopt, bridge::KeysNeed::ready, true},
      {"answers link", bridge::KeysNeed::ready, bridge::KeysNeed::link, bridge::KeysNeed::link, false},
      {"answers upgrade", bridge::KeysNeed::link, bridge::KeysNeed::upgrade, bridge::KeysNeed::upgrade, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RefreshBench bench;
    bench.account.keys.set(c.current);
    // In the rows without an answer this value is never returned, because need() throws
    // needFailure first.
    bench.core->needs = c.answer.value_or(bridge::KeysNeed::ready);
    if (!c.answer) bench.core->needFailure = nativeFailure(bridge::NativeError::http(0, "You're offline."));
    ::testing::internal::CaptureStdout();
    const auto answer = started(bench.main, bench.refresh.checkKeys());
    bench.settle();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(bench.refresh.begun(), c.refreshed ? 1u : 0u);
    // Only the rows without a refresh are looked at further. A run asks need() again and prints
    // lines of its own: in "fails while ready" it meets the same failure a second time.
    if (!c.refreshed) {
      EXPECT_TRUE(answer->value());
      EXPECT_EQ(bench.account.keys.get(), c.after);
      EXPECT_EQ(printed, "") << "the keys check reports nothing";
    }
  }
}

TEST(Refresh, TheAlertAnswerCancelsARecoveryRequestThenLocksDownAndNeverPrintsTheKey) {
  // A cancellation goes out only for the kind admin-recovery-pending with a request id. Without an
  // id there is nothing to name in the call, and the q1 on a new-device alert is passed over.
  const struct {
    const char* name;
    SecurityAlert alert;
    bool cancelFails;
    std::vector<std::string> calls;
  } cases[] = {
      {"recovery without a request", SecurityAlert{"admin-recovery-pending", "d9"}, false, {"lockdown d9"}},
      {"recovery with a request", SecurityAlert{"admin-recovery-pending", "d9", "q1"}, false,
       {"cancelRecovery q1", "lockdown d9"}},
      {"cancellation fails", SecurityAlert{"admin-recovery-pending", std::nullopt, "q1"}, true,
       {"cancelRecovery q1", "lockdown -"}},
      {"another kind", SecurityAlert{"new-device", "d9", "q1"}, false, {"lockdown d9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RefreshBench bench;
    // The lockdown matters more than the cancellation: this error must neither stop it nor reach
    // the caller or the banner.
    if (c.cancelFails) bench.core->cancelFailure = nativeFailure(bridge::NativeError::http(500, "boom"));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(bench.answerAlert(c.alert), "recovery-key");
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("recovery-key"), std::string::npos);
    EXPECT_EQ(bench.core->calls, c.calls);
    EXPECT_FALSE(bench.parts.banner());
  }
}

TEST(Refresh, PushRegistrationSendsItsRecordAndAnIdThatLeavesItsSegmentSendsNothing) {
  for (const int status : {204, 400, 403, 500}) {
    SCOPED_TRACE(status);
    RefreshBench bench;
    bench.service.http->routes.insert_or_assign("PUT /devices/dev-1/push", ScriptedHttp::answer(status, ""));
    ::testing::internal::CaptureStdout();
    const auto sent = started(bench.main, bench.refresh.registerPush("tok"));
    bench.settle();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(sent->has_value());
    EXPECT_TRUE(sent->value()) << "the status is not read";
    ASSERT_EQ(bench.service.http->requests, std::vector<std::string>{"PUT /devices/dev-1/push"});
    // Compared as text, so the order of the keys counts as well as their values: bundleId,
    // environment, kind, token.
    EXPECT_EQ(bench.service.http->bodies.front(),
              R"({"bundleId":"com.corvane.chat.mac","environment":"production","kind":"apns","token":"tok"})");
  }
  RefreshBench bench;

  // As a path segment ".." climbs out of its parent, so /devices/../push would resolve to /push.
  // Such an id is turned down before a request is made.
  bench.core->device = "..";
  ::testing::internal::CaptureStdout();
  const auto escaping = started(bench.main, bench.refresh.registerPush("tok"));
  bench.settle();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(escaping->has_value() && !escaping->value());
  // `local`, because the failure is found before the service is asked. It is printed too, unlike
  // the refusing statuses above, which leave stdout empty.
  EXPECT_EQ(escaping->value().error().kind, Failure::Kind::local);
  EXPECT_TRUE(printed.starts_with("push registration failed: ")) << printed;
  EXPECT_TRUE(bench.service.http->requests.empty());
}

}  // namespace
}  // namespace corvane::app::model::testing
