// Refresh, the keys check, becoming active, the answer to a security alert and the push
// registration, over the gated core and service.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "app/kit/http/TransportError.h"
#include "app/kit/service/UserMessage.h"
#include "app/model/IgnoringAnswer.h"
#include "app/model/RoomFilter.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/ModelFixture.h"
#include "app/model/tests/BannerReports.h"

namespace corvane::app::model::testing {
namespace {

using std::chrono::seconds;

// The rooms come in the order d1, c1, g1, which the tests index by position. Only g1 carries a
// lastRecordSeq, 7 against its lastSeq of 9, so a test can tell which of the two the loader takes
// as a room's head: 7 for g1, and the plain lastSeq, 3, for d1.
constexpr const char* kRefreshRoomList = R"([
  {"roomId":"d1","type":"dm","historyMode":"full","state":"active","epoch":1,"lastSeq":3},
  {"roomId":"c1","type":"channel","historyMode":"full","state":"active","epoch":1,"lastSeq":2},
  {"roomId":"g1","type":"group","historyMode":"full","state":"active","epoch":2,"lastSeq":9,"lastRecordSeq":7}
])";
// The id "alice" comes twice on purpose. The model's people then hold two entries, not three, and
// alice keeps the name "Alice" from her first entry instead of "Later".
constexpr const char* kRefreshPeople =
    R"({"people":[{"userId":"alice","name":"Alice"},{"userId":"bob","name":"Bob"},{"userId":"alice","name":"Later"}]})";

kit::HTTPResponse refreshAnswer(int status, std::string_view body) {
  return kit::HTTPResponse{status, {}, kit::Bytes(body.begin(), body.end())};
}

// The members are public because the case tables' lambdas reach them through a ModelRefreshTest
// reference. Each TEST_F body belongs to a class derived from this one, and C++ refuses protected
// access through a reference to the base.
class ModelRefreshTest : public ModelFixture {
 public:
  void TearDown() override { settleLoaderWork(); }
  void SetUp() override {
    // The opening has to come first: arrange() works on the newest core, and there is none before
    // a session was opened. What the opening itself asked and changed is then wiped by arrange().
    openReady();
    arrange();
  }
  // The current session answers the room list and a cached page of "d1"; the service the people.
  void arrange() {
    // The handler captures the fixture, not the two values, so a test may change peopleStatus or
    // peopleBody after this and the next request for the people sees it. An address with neither
    // ending gets an empty 204, which is what a room's deletion receives when the gate is open.
    http->respond = [this](const kit::HTTPRequest& request) {
      if (request.url.ends_with("/people")) return refreshAnswer(peopleStatus, peopleBody);
      if (request.url.ends_with("/members")) return refreshAnswer(200, R"({"members":[]})");
      return kit::HTTPResponse{204, {}, {}};
    };
    core().roomList = kRefreshRoomList;
    core().pages["d1"] = bridge::CachedPage{{refreshMessage("d1", 2), refreshMessage("d1", 3)}, 3, true};
    // The records are cleared last, so that exact comparisons of calls, requests and changes in a
    // test begin with what the test does itself.
    core().calls.clear();
    http->requests.clear();
    changes.clear();
  }

  // A reset and a new opening: a new core, arranged as at the start.
  void reopen() {
    // The reset must come before the opening, and arrange() after it, since the new core knows
    // nothing of the room list or the pages set on the old one. If the opening fails, the
    // assertion leaves only this helper: arrange() is skipped and the calling test goes on.
    model->resetSession();
    ASSERT_TRUE(run(model->openSignedInSession()));
    arrange();
  }
  // This names the newest core at the moment of the call. A reference taken before reopen() or
  // another opening goes on naming the earlier core, which the reset test uses to answer a call of
  // the ended session.
  FakeChatSession& core() { return *cores.back(); }

  static bridge::ChatMessage refreshMessage(const std::string& room, std::uint64_t seq) {
    return bridge::ChatMessage{room,
                               seq,
                               1,
                               "dev-x",
                               "bob",
                               "m" + std::to_string(seq),
                               "2024-01-01T00:00:00.000Z",
                               R"({"kind":"message","text":"hi"})"};
  }
  // The refresh's own calls, without the loader's.
  std::vector<std::string> refreshCalls() {
    // The loader runs beside the refresh and its reads would blur the order compared here. The
    // prefix "cachedHistory" drops its cache reads but keeps "cachedPage", the refresh's own seed
    // reads, though both begin with "cached".
    std::vector<std::string> picked;
    for (const std::string& call : core().calls) {
      if (!call.starts_with("cachedHistory") && !call.starts_with("history")) picked.push_back(call);
    }
    return picked;
  }
  bool askedForPeople() const {
    // The whole recorded entry is compared, method and address together, so another request under
    // the same service does not count. It answers whether the people were asked for since the
    // requests were last cleared, not how often.
    return std::count(http->requests.begin(), http->requests.end(), "GET https://chat.test/api/chat/v1/people") > 0;
  }
  // Runs the alert answer to its end: its key, or the failure's sentence.
  std::variant<std::string, std::exception_ptr> answerAlert(SecurityAlert alert) {
    // The result is shared with the callback, so it stays valid whenever the task ends. The
    // callback looks at the failure first, because the value may be read only when there is none.
    // Callers tell the two apart by the alternative the variant holds.
    auto outcome = std::make_shared<std::variant<std::string, std::exception_ptr>>();
    async::start<std::string>(main, model->refresher().answerSecurityAlert(std::move(alert)),
                              [outcome](async::detail::Outcome<std::string> done) {
                                if (done.failure) {
                                  *outcome = done.failure;
                                } else {
                                  *outcome = *done.value;
                                }
                              });
    main.drain();
    return *outcome;
  }

  // Starts deleting `room` here; its answer once the deletion ended.
  std::shared_ptr<std::optional<bool>> startDeletion(std::string room) {
    // The shared optional has two stages: empty while the deletion is on its way, then holding the
    // answer. A test can therefore hold the service's reply back, check the state in between, and
    // later compare with true.
    auto deleted = std::make_shared<std::optional<bool>>();
    async::start<void>(main, deleting(*model, std::move(room), deleted), [](async::detail::Outcome<void>) {});
    return deleted;
  }
  // The room and the result pointer are taken by value, so the coroutine's frame keeps them across
  // the wait after startDeletion() has returned. The model is taken by reference and must outlive
  // the task.
  static async::Task<void> deleting(AppModel& owner, std::string room, std::shared_ptr<std::optional<bool>> out) {
    *out = co_await inBanner(owner, owner.roomAdmin().deleteRoom(std::move(room)));
  }

  // With the pool held: lets its one waiting job (the room list's decoding) run, and the refresh
  // go on to the seed pages, whose jobs then wait.
  void runUntilTheSeedWaits() {
    // This expects a held pool and a refresh already begun, with the list's decoding as the one
    // job waiting. Any other count means the refresh stands at another step, and the job taken
    // below would be the wrong one.
    ASSERT_EQ(pool.waiting.size(), 1u) << "the room list waits for the pool";
    // The job is taken out and run by hand instead of releasing the pool. The pool stays held, so
    // the seed jobs that the refresh posts during the drain pile up in the queue, where the caller
    // can look at them, reorder them or reset the session under them.
    async::Job decodeRooms = std::move(pool.waiting.front());
    pool.waiting.pop_front();
    decodeRooms();
    main.drain();
  }

  int peopleStatus = 200;
  std::string peopleBody = kRefreshPeople;
};

TEST_F(ModelRefreshTest, StepsInOrderSeedLogsAndHandTheHeadsToTheLoader) {
  // This differs from what an opening leaves, so finding it in keys() afterwards proves that the
  // refresh stored the answer.
  core().needs = bridge::KeysNeed::upgrade;
  // The room g1 gets an empty log and, on the next line, the mark that its cache was seeded. The
  // refresh then reads no page for it and leaves the log empty, which the call list and the last
  // log check below confirm.
  seed(*model).histories().logs.edit([](std::map<std::string, RoomLog>& logs) { logs["g1"]; });
  seed(*model).histories().cacheSeeded.insert("g1");
  seed(*model).histories().loadActive = 3;  // the loader's slots are taken: its records stay queued
  ASSERT_TRUE(run(ignoringAnswer(model->refresher().run())));

  // The order is part of the check: the keys, then the list, then one page of up to 150 for each
  // unseeded room in the list's order. The read for c1 appears although it fails, and the refresh
  // still goes on to the loader.
  EXPECT_EQ(refreshCalls(), (std::vector<std::string>{"need", "listRooms", "cachedPage d1 150", "cachedPage c1 150"}))
      << "a room seeded before reads no page";
  EXPECT_TRUE(askedForPeople());
  EXPECT_EQ(model->keys(), bridge::KeysNeed::upgrade);
  ASSERT_EQ(model->rooms().size(), 3u);
  EXPECT_EQ(model->rooms()[2].lastRecordSeq, 7u);
  ASSERT_EQ(model->people().size(), 2u);
  EXPECT_EQ(model->people().at("alice").name, "Alice") << "the first of a repeated id stays";

  ASSERT_EQ(model->logs().count("d1"), 1u);
  EXPECT_EQ(model->logs().at("d1").lines().size(), 2u);
  EXPECT_TRUE(model->logs().at("d1").more) << "the page's more is kept";
  EXPECT_EQ(model->logs().count("c1"), 0u) << "a failing page skips only its room";
  EXPECT_TRUE(model->logs().at("g1").lines().empty());

  // The loader took every room of the list.
  ASSERT_EQ(model->loads().size(), 3u);
  EXPECT_EQ(model->histories().loadQueue, (std::deque<std::string>{"d1", "c1", "g1"}));
  // The list gives g1 both a lastSeq of 9 and a lastRecordSeq of 7, and the head is the latter.
  // The room d1 has no lastRecordSeq, so its lastSeq of 3 serves.
  EXPECT_EQ(model->loads().at("g1").head, 7u);
  EXPECT_EQ(model->loads().at("d1").head, 3u);
}

// A seed page that holds its room's whole cache is that room's cache step: the loader does not read
// the cache again, and asks the service only for what the cache does not reach or could not read.
TEST_F(ModelRefreshTest, ARoomWhoseSeedPageHoldsItsWholeCacheIsNotReadAgain) {
  struct Case {
    const char* room;
    std::uint64_t lastSeq;
    std::uint64_t upTo;  // the page's lines are 1 ... upTo
    bool more;
    bool unreadable;  // its last line this device could not read
    std::vector<std::string> loaderCalls;
    RoomLoad::Status status;
  };
  const Case cases[] = {
      {"whole", 5, 5, false, false, {}, RoomLoad::Status::cached},
      {"short", 6, 3, false, false, {"history short 3"}, RoomLoad::Status::done},
      {"unreadable", 4, 4, false, true, {"history unreadable 4"}, RoomLoad::Status::done},
      {"empty", 0, 0, false, false, {"history empty 0"}, RoomLoad::Status::done},
      {"more", 5, 5, true, false, {"cachedHistory more"}, RoomLoad::Status::cached},
  };
  nlohmann::json list = nlohmann::json::array();
  for (const Case& c : cases) {
    list.push_back({{"roomId", c.room}, {"type", "group"}, {"historyMode", "full"}, {"state", "active"},
                    {"epoch", 1}, {"lastSeq", c.lastSeq}});
    bridge::CachedPage page{{}, c.upTo, c.more};
    for (std::uint64_t seq = 1; seq <= c.upTo; ++seq) page.messages.push_back(refreshMessage(c.room, seq));
    // A missing payload is how a line this device could not read looks. The page must have a line
    // for back() to be valid, which the one case with this flag has, with four.
    if (c.unreadable) page.messages.back().payloadJson.reset();
    // The full cache is given the same lines as the page, so a second read would not show in the
    // logs, only in the recorded calls. It must be filled before the next statement moves the page
    // away.
    core().caches[c.room] = bridge::CachedHistory{page.messages, c.upTo};
    core().pages[c.room] = std::move(page);
  }
  core().roomList = list.dump();
  // Logs left from the opening are dropped, so the line counts checked below come from this
  // refresh's pages.
  seed(*model).histories().logs.set({});
  ASSERT_TRUE(run(ignoringAnswer(model->refresher().run())));
  main.drain();

  for (const Case& c : cases) {
    std::vector<std::string> calls;
    for (const std::string& call : core().calls) {
      // The space after each name keeps the two kinds of call apart, and the room is found by its
      // name after a space. This works because no room's name here is the beginning of another's.
      if ((call.starts_with("cachedHistory ") || call.starts_with("history ")) &&
          call.find(std::string(" ") + c.room) != std::string::npos) {
        calls.push_back(call);
      }
    }
    EXPECT_EQ(calls, c.loaderCalls) << c.room;
    const RoomLoad& record = model->loads().at(c.room);
    EXPECT_EQ(record.status, c.status) << c.room;
    EXPECT_TRUE(record.cacheRead) << c.room;
    // The service answers with no lines in this test, and that must not pull the mark back or push
    // it to the head. For "short" it stays at 3 while the head is 6, and yet the load counts as
    // done.
    EXPECT_EQ(record.after, c.upTo) << c.room << ": an empty service answer keeps the cache's reach";
    EXPECT_EQ(record.loaded, static_cast<std::int64_t>(c.upTo)) << c.room;
    EXPECT_EQ(record.head, c.lastSeq) << c.room;
    EXPECT_EQ(model->logs().at(c.room).lines().size(), c.upTo) << c.room;
  }
  // Each load gave its slot back. A slot still counted here would leave the loader with less room
  // for later loads.
  EXPECT_EQ(model->histories().loadActive, 0);
}

// The list is first told with what the device's cache knows: a direct room under its partner's
// name and a group under its cached name, never the placeholders "Direct message" and "Group".
TEST_F(ModelRefreshTest, TheFirstListToldCarriesTheNamesTheCacheKnows) {
  core().roomList = R"([
    {"roomId":"d1","type":"dm","historyMode":"full","state":"active","epoch":1,"lastSeq":3},
    {"roomId":"g1","type":"group","historyMode":"full","state":"active","epoch":1,"lastSeq":1}
  ])";
  bridge::ChatMessage named = refreshMessage("g1", 1);
  // The group's name is known only from this cached line: the room list has no name for g1. The
  // title can be right at the first telling only if the page was merged before the list was told.
  named.payloadJson = R"({"kind":"room-state","name":"Planning"})";
  core().pages["g1"] = bridge::CachedPage{{named}, 1, false};
  seed(*model).histories().logs.set({});
  // The list is emptied so that the first change with rooms in it is the one this refresh makes,
  // not one about rooms left from the opening.
  seed(*model).directory().rooms.set({});
  seed(*model).directory().people.set({});
  std::vector<std::string> firstTitles;
  QObject::connect(model.get(), &AppModel::changed, model.get(), [this, &firstTitles](AppField field) {
    // Only the first telling with rooms is kept. A later one with the right names would hide that
    // the placeholders had been shown first, so changes after it are ignored.
    if (field != AppField::rooms || model->rooms().empty() || !firstTitles.empty()) return;
    for (const RoomSummary& room : model->rooms()) firstTitles.push_back(model->titles().roomTitle(room));
  });
  ASSERT_TRUE(run(ignoringAnswer(model->refresher().run())));
  EXPECT_EQ(firstTitles, (std::vector<std::string>{"Bob", "Planning"}));
}

TEST_F(ModelRefreshTest, ARoomReadHereStaysReadWhenTheServicesListLagsBehind) {
  // "d1" was read up to 3 here; the list comes before the service took that mark.
  seed(*model).directory().rooms.set(
      {RoomSummary{"d1", RoomType::dm, "full", "active", std::nullopt, 1, 3, std::nullopt, 3}});
  ASSERT_TRUE(run(ignoringAnswer(model->refresher().run())));
  ASSERT_EQ(model->rooms().size(), 3u);
  // The service's list carries no read mark for d1, so a plain replacement would lose the 3 and
  // show the room as unread again. The mark is carried over, and with lastSeq 3 and readSeq 3
  // nothing is unread. The room c1 was not listed before and has no mark to carry.
  EXPECT_EQ(model->rooms()[0].readSeq, 3u);
  EXPECT_FALSE(isUnread(model->rooms()[0]));
  EXPECT_TRUE(isUnread(model->rooms()[1])) << "a room never read stays unread";
}

TEST_F(ModelRefreshTest, OnlyDirectRoomsWithoutAMemberEntryLoadTheirMembers) {
  RoomDirectory& directory = seed(*model).directory();
  directory.rooms.set(
      {RoomSummary{"d1", RoomType::dm, "full", "active"}, RoomSummary{"d2", RoomType::dm, "full", "active"},
       RoomSummary{"d3", RoomType::dm, "full", "active"}, RoomSummary{"c1", RoomType::channel, "full", "active"},
       RoomSummary{"g1", RoomType::group, "full", "active"}});
  // The room d2 has an entry with nobody in it and d3 one with a member: both count as loaded, so
  // an empty answer is not asked for again and again. The rooms c1 and g1 have no entry either,
  // but are not direct rooms. That leaves d1.
  directory.members.set({{"d2", {}}, {"d3", {RoomMember{"bob", "member"}}}});
  EXPECT_EQ(directory.directRoomsWithoutMembers(), std::vector<std::string>{"d1"}) << "an empty list counts";
}

TEST_F(ModelRefreshTest, AFailingStepPrintsOneLineAndEndsTheRefresh) {
  struct Case {
    const char* name;
    std::function<void(ModelRefreshTest&)> arrange;
    std::string line;  // after "chat: refresh: "
    bool keysRead;
    bool peopleAsked;
  };
  const auto offline = std::make_exception_ptr(kit::TransportError(false, "connection refused"));
  // A failure that passes says when it is tried again.
  const Case cases[] = {
      {"keys",
       [](ModelRefreshTest& t) {
         t.core().needFailure = std::make_exception_ptr(bridge::NativeError::http(0, "You're offline."));
       },
       "You're offline. (trying again in 1 s)", false, false},
      {"room list call", [](ModelRefreshTest& t) { t.core().roomList.reset(); }, "The room list is out of reach.", true,
       false},
      {"room list not an array", [](ModelRefreshTest& t) { t.core().roomList = R"({"rooms":[]})"; }, "", true, false},
      {"people transport",
       [offline](ModelRefreshTest& t) {
         // The return type is written out because the body only throws, and the lambda would
         // otherwise be taken to return nothing. The whole handler is replaced, so any request
         // fails here, not just the one for the people.
         t.http->respond = [offline](const kit::HTTPRequest&) -> kit::HTTPResponse { std::rethrow_exception(offline); };
       },
       "", true, true},
  };
  for (const Case& c : cases) {
    reopen();
    // This row and the person below mark the state before the refresh. If "old" is still first
    // afterwards, the step failed before a new list was shown; if "d1" is first, the list was
    // taken although the people failed.
    seed(*model).directory().rooms.set({RoomSummary{"old", RoomType::group, "full", "active"}});
    seed(*model).directory().people.set({{"p", Person{"p"}}});
    // The key state tells how far the refresh came: recoveryKey if the keys were read, and
    // otherwise still the ready state of the opening.
    core().needs = bridge::KeysNeed::recoveryKey;
    c.arrange(*this);
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(run(ignoringAnswer(model->refresher().run()))) << c.name;
    const std::string printed = ::testing::internal::GetCapturedStdout();

    EXPECT_TRUE(printed.starts_with("chat: refresh: ")) << c.name << ": " << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << c.name << ": " << printed;
    // An empty text in the table means that the words are not compared. The prefix and the single
    // line end are still checked above.
    if (!c.line.empty()) {
      EXPECT_EQ(printed, "chat: refresh: " + c.line + "\n") << c.name;
    }
    EXPECT_EQ(model->keys(), c.keysRead ? bridge::KeysNeed::recoveryKey : bridge::KeysNeed::ready) << c.name;
    EXPECT_EQ(askedForPeople(), c.peopleAsked) << c.name;
    // A list read before the failing step is shown all the same.
    EXPECT_EQ(model->rooms().at(0).roomId, c.peopleAsked ? "d1" : "old") << c.name;
    EXPECT_EQ(model->people().count("p"), 1u) << c.name;
    EXPECT_TRUE(model->logs().empty()) << c.name << ": no log is seeded";
    EXPECT_TRUE(model->loads().empty()) << c.name << ": the loader is not asked";
  }
}

// A room whose log a live message made before its cached page was read gets the page merged under
// the live lines, once per session; the lines the page shares with the log are not doubled.
TEST_F(ModelRefreshTest, ARoomWithALiveLineGetsItsCachedEarlierLinesMergedUnderIt) {
  const auto seqsOf = [this](const std::string& room) {
    std::vector<std::uint64_t> seqs;
    for (const Line& line : model->logs().at(room).lines()) seqs.push_back(line.seq);
    return seqs;
  };
  const auto pageReads = [this] {
    return std::count(core().calls.begin(), core().calls.end(), "cachedPage d1 150");
  };
  // Listed, so that its live lines start no refresh of their own.
  seed(*model).directory().rooms.set({RoomSummary{"d1", RoomType::dm, "full", "active"}});
  seed(*model).histories().clearLogs();
  for (const std::uint64_t seq : {3u, 40u}) {
    model->handleEvent(bridge::ChatEvent{bridge::ChatEvent::Message{refreshMessage("d1", seq)}});
  }
  main.drain();
  ASSERT_EQ(seqsOf("d1"), (std::vector<std::uint64_t>{3, 40}));

  ASSERT_TRUE(run(ignoringAnswer(model->refresher().run())));
  EXPECT_EQ(pageReads(), 1);
  EXPECT_EQ(seqsOf("d1"), (std::vector<std::uint64_t>{2, 3, 40})) << "the page under the live lines";
  EXPECT_TRUE(model->logs().at("d1").more) << "the page's more is kept";

  ASSERT_TRUE(run(ignoringAnswer(model->refresher().run())));
  EXPECT_EQ(pageReads(), 1) << "a room seeded before reads no page";

  // A new session seeds its rooms anew.
  reopen();
  seed(*model).directory().rooms.set({RoomSummary{"d1", RoomType::dm, "full", "active"}});
  model->handleEvent(bridge::ChatEvent{bridge::ChatEvent::Message{refreshMessage("d1", 41)}});
  main.drain();
  ASSERT_TRUE(run(ignoringAnswer(model->refresher().run())));
  EXPECT_EQ(pageReads(), 1);
  EXPECT_EQ(seqsOf("d1"), (std::vector<std::uint64_t>{2, 3, 41}));
}

TEST_F(ModelRefreshTest, AMessageMergedWhileThePageIsReadStaysInTheLog) {
  core().pageGate.closed = true;
  const auto ended = begin(ignoringAnswer(model->refresher().run()));
  ASSERT_GE(core().pageGate.waiting.size(), 1u);
  model->handleEvent(bridge::ChatEvent{bridge::ChatEvent::Message{refreshMessage("d1", 40)}});
  main.drain();

  // The first waiting read is d1's, because the pages are asked for in the list's order. The gate
  // is opened before the answer is given, so that further reads started by it do not wait unseen.
  auto done = core().pageGate.waiting.front();
  core().pageGate.waiting.pop_front();
  core().pageGate.closed = false;
  done.resolve(bridge::CachedPage{{refreshMessage("d1", 2), refreshMessage("d1", 3)}, 3, true});
  // The first screen's other pages, read beside it: none cached.
  for (; !core().pageGate.waiting.empty(); core().pageGate.waiting.pop_front()) {
    core().pageGate.waiting.front().fail(std::make_exception_ptr(bridge::NativeError::storage("no cached page")));
  }
  main.drain();
  ASSERT_TRUE(*ended);
  const RoomLog& seeded = model->logs().at("d1");
  ASSERT_EQ(seeded.lines().size(), 3u);
  EXPECT_EQ(seeded.lines().back().seq, 40u);
  EXPECT_TRUE(seeded.more);
}

// A room deleted here while a refresh waits (its list read before the deletion, the people still
// on the way) stays off the list that refresh shows; a list read after the deletion counts whole.
TEST_F(ModelRefreshTest, ARoomDeletedWhileARefreshWaitsIsNotBroughtBack) {
  const auto listedRooms = [this] {
    std::vector<std::string> ids;
    for (const RoomSummary& room : model->rooms()) ids.push_back(room.roomId);
    return ids;
  };
  Decoded<std::vector<RoomSummary>> before = decodeRoomSummaries(kRefreshRoomList);
  ASSERT_TRUE(before);
  // The room c1 has to be on the list before the refresh, so that there is something to delete
  // while the refresh waits with its own, older copy of the list.
  seed(*model).directory().rooms.set(std::move(*before));
  http->gate.closed = true;
  const auto refreshed = begin(ignoringAnswer(model->refresher().run()));
  ASSERT_EQ(http->gate.waiting.size(), 1u) << "the people are asked for";

  const auto deleted = startDeletion("c1");
  main.drain();
  ASSERT_EQ(http->gate.waiting.size(), 2u) << "the deletion is sent";
  // The two waiting requests are the people, in front, and the deletion, behind. The later one is
  // answered first: the deletion must have ended while the refresh still holds a list with c1 in
  // it.
  http->gate.waiting.back().resolve(refreshAnswer(204, ""));
  http->gate.waiting.pop_back();
  main.drain();
  ASSERT_EQ(*deleted, std::optional<bool>(true));
  EXPECT_EQ(listedRooms(), (std::vector<std::string>{"d1", "g1"}));

  // The gate is opened before the people are answered, so that requests the refresh sends
  // afterwards are answered at once and it can run to its end in the one drain.
  http->gate.closed = false;
  http->gate.waiting.front().resolve(refreshAnswer(200, kRefreshPeople));
  http->gate.waiting.pop_front();
  main.drain();
  ASSERT_TRUE(*refreshed);
  EXPECT_EQ(listedRooms(), (std::vector<std::string>{"d1", "g1"}));

  // The service still lists it (here): a refresh that began after the deletion is believed.
  ASSERT_TRUE(run(ignoringAnswer(model->refresher().run())));
  EXPECT_EQ(listedRooms(), (std::vector<std::string>{"d1", "c1", "g1"}));
}

// The seeding begins on the pool as soon as the list is decoded there, while the people are still
// asked for; the logs and the list come as they would after the people, in one change.
TEST_F(ModelRefreshTest, TheSeedingRunsWhileThePeopleAreAskedForAndGivesTheSameLogs) {
  // The page holds both of c1's lines, reaches its lastSeq of 2 and has no more before it. It is
  // therefore the room's whole cache, which is why the loader's record for c1 ends as cached at
  // the bottom.
  core().pages["c1"] = bridge::CachedPage{{refreshMessage("c1", 1), refreshMessage("c1", 2)}, 2, false};
  seed(*model).histories().clearLogs();
  // The room g1 must be marked before the refresh begins. Which rooms need a page is settled when
  // the list has been read, and this one is to be left out with its empty log untouched.
  seed(*model).histories().logs.edit([](std::map<std::string, RoomLog>& logs) { logs["g1"]; });
  seed(*model).histories().cacheSeeded.insert("g1");
  seed(*model).directory().rooms.set({});
  http->gate.closed = true;
  const auto ended = begin(ignoringAnswer(model->refresher().run()));
  ASSERT_EQ(http->gate.waiting.size(), 1u) << "the people are asked for";
  EXPECT_EQ(refreshCalls(), (std::vector<std::string>{"need", "listRooms", "cachedPage d1 150", "cachedPage c1 150"}))
      << "the pages are read meanwhile; a room seeded when the list was read reads none";
  EXPECT_TRUE(model->rooms().empty()) << "the list waits for the people and its seed logs";
  EXPECT_EQ(model->logs().count("d1"), 0u) << "nothing is seeded before the people are in";

  http->gate.closed = false;
  http->gate.waiting.front().resolve(refreshAnswer(200, kRefreshPeople));
  http->gate.waiting.pop_front();
  main.drain();
  ASSERT_TRUE(*ended);
  ASSERT_EQ(model->rooms().size(), 3u);
  const auto seqsOf = [this](const std::string& room) {
    std::vector<std::uint64_t> seqs;
    for (const Line& line : model->logs().at(room).lines()) seqs.push_back(line.seq);
    return seqs;
  };
  EXPECT_EQ(seqsOf("d1"), (std::vector<std::uint64_t>{2, 3}));
  EXPECT_TRUE(model->logs().at("d1").more);
  EXPECT_EQ(seqsOf("c1"), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_FALSE(model->logs().at("c1").more);
  EXPECT_TRUE(model->logs().at("g1").lines().empty()) << "the log it had is left alone";
  EXPECT_EQ(model->loads().at("c1").status, RoomLoad::Status::cached) << "its whole cache went to the loader";
}

// A room deleted here while its page is read on the pool comes back neither on the list nor as a
// log of its own.
TEST_F(ModelRefreshTest, ARoomDeletedWhileTheSeedingRunsGetsNeitherItsRowNorALogBack) {
  core().pages["c1"] = bridge::CachedPage{{refreshMessage("c1", 1)}, 1, false};
  Decoded<std::vector<RoomSummary>> before = decodeRoomSummaries(kRefreshRoomList);
  ASSERT_TRUE(before);
  // The deletion needs c1 on the list, and the log set empty on the next line makes sure that a
  // log for c1 found at the end could only come from the seeding.
  seed(*model).directory().rooms.set(std::move(*before));
  seed(*model).histories().logs.set({});
  pool.held = true;
  const auto refreshed = begin(ignoringAnswer(model->refresher().run()));
  runUntilTheSeedWaits();
  ASSERT_FALSE(pool.waiting.empty()) << "the pages wait for the pool";
  ASSERT_FALSE(*refreshed);

  // The service's gate is open, so the deletion ends within the next drain while the page jobs
  // still wait in the pool. When they run they read a room that is gone, and their result for it
  // must be dropped as the logs are joined.
  const auto deleted = startDeletion("c1");
  main.drain();
  ASSERT_EQ(*deleted, std::optional<bool>(true));

  pool.release();
  main.drain();
  ASSERT_TRUE(*refreshed);
  std::vector<std::string> listed;
  for (const RoomSummary& room : model->rooms()) listed.push_back(room.roomId);
  EXPECT_EQ(listed, (std::vector<std::string>{"d1", "g1"}));
  EXPECT_EQ(model->logs().count("c1"), 0u);
  EXPECT_EQ(model->logs().count("d1"), 1u) << "the other rooms are seeded";
}

// The seed pages are decoded and merged on the pool; the logs take them in one change on the
// main thread, into the logs as they are by then.
TEST_F(ModelRefreshTest, TheSeedPagesAreMergedOnThePoolAndJoinTheLogsAsTheyAreThen) {
  struct Case {
    const char* name;
    bool messageMeanwhile;  // an event merges a newer line of d1 while the pool works
    std::vector<std::uint64_t> seqs;
  };
  const Case cases[] = {
      {"no log yet", false, {2, 3}},
      {"a line merged meanwhile", true, {2, 3, 40}},
  };
  for (const Case& c : cases) {
    reopen();
    seed(*model).histories().logs.set({});
    pool.held = true;
    // One job posted after this is the decoding of the room list. The count must therefore grow by
    // more than one before it shows that the pages went to the pool too.
    const std::size_t postedBefore = pool.posted;
    const auto ended = begin(ignoringAnswer(model->refresher().run()));
    ASSERT_FALSE(*ended) << c.name;
    runUntilTheSeedWaits();
    EXPECT_GT(pool.posted, postedBefore + 1) << c.name << ": the pages went to the pool";
    EXPECT_EQ(std::count_if(core().calls.begin(), core().calls.end(),
                            [](const std::string& call) { return call.starts_with("cachedPage"); }),
              0)
        << c.name << ": the pages are read there too, not on the main thread";
    EXPECT_TRUE(model->rooms().empty()) << c.name << ": the list waits for its seed logs";
    EXPECT_EQ(model->logs().count("d1"), 0u) << c.name << ": nothing seeded before the pool answers";
    if (c.messageMeanwhile) {
      model->handleEvent(bridge::ChatEvent{bridge::ChatEvent::Message{refreshMessage("d1", 40)}});
      main.drain();
    }
    pool.release();
    main.drain();
    ASSERT_TRUE(*ended) << c.name;
    const RoomLog& seeded = model->logs().at("d1");
    std::vector<std::uint64_t> seqs;
    for (const Line& line : seeded.lines()) seqs.push_back(line.seq);
    EXPECT_EQ(seqs, c.seqs) << c.name;
    EXPECT_TRUE(seeded.more) << c.name << ": the page's more is kept";
  }
}

// Many rooms are shared among several jobs; whatever order the jobs end in, each room's log holds
// its own page, and a reset while they run leaves the next session's logs alone.
TEST_F(ModelRefreshTest, ManyRoomsAreSeededBySeveralJobsInAnyOrder) {
  constexpr std::size_t kRooms = 120;
  constexpr std::uint64_t kLines = 20;
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t index = 0; index < kRooms; ++index) {
    const std::string room = "r" + std::to_string(index);
    list.push_back({{"roomId", room}, {"type", "group"}, {"historyMode", "full"}, {"state", "active"},
                    {"epoch", 1}, {"lastSeq", kLines + index}});
    // Each room gets its own range of numbers, from 1 + index to 20 + index: r5 has 6 to 25. A
    // page that ended up in another room's log would show in its first line. The flag for more
    // alternates for the same reason.
    bridge::CachedPage page{{}, kLines + index, index % 2 == 0};
    for (std::uint64_t seq = 1; seq <= kLines; ++seq) page.messages.push_back(refreshMessage(room, seq + index));
    core().pages[room] = std::move(page);
  }
  core().roomList = list.dump();
  seed(*model).histories().logs.set({});
  pool.held = true;
  const auto ended = begin(ignoringAnswer(model->refresher().run()));
  ASSERT_FALSE(*ended);
  runUntilTheSeedWaits();
  ASSERT_GE(pool.waiting.size(), 2u) << "the pages are shared among jobs";
  // The last job ends first.
  std::deque<async::Job> jobs = std::exchange(pool.waiting, {});
  pool.held = false;
  for (auto job = jobs.rbegin(); job != jobs.rend(); ++job) (*job)();
  main.drain();
  ASSERT_TRUE(*ended);
  ASSERT_EQ(model->logs().size(), kRooms);
  for (std::size_t index = 0; index < kRooms; ++index) {
    const RoomLog& seeded = model->logs().at("r" + std::to_string(index));
    ASSERT_EQ(seeded.lines().size(), kLines) << index;
    EXPECT_EQ(seeded.lines().front().seq, 1 + index) << index;
    EXPECT_EQ(seeded.lines().front().msgId, "m" + std::to_string(1 + index)) << index;
    EXPECT_EQ(seeded.more, index % 2 == 0) << index;
  }

  // Again, with the session ended while the jobs wait: their logs go nowhere.
  reopen();
  core().roomList = list.dump();
  for (std::size_t index = 0; index < kRooms; ++index) {
    core().pages["r" + std::to_string(index)] = bridge::CachedPage{{refreshMessage("r", 1)}, 1, false};
  }
  seed(*model).histories().logs.set({});
  pool.held = true;
  const auto cut = begin(ignoringAnswer(model->refresher().run()));
  ASSERT_FALSE(*cut);
  runUntilTheSeedWaits();
  ASSERT_FALSE(pool.waiting.empty());
  model->resetSession();
  // What the reset itself changed is cleared, so the empty list checked at the end speaks of the
  // late jobs alone. The refresh must still end, as the check of its flag shows: it gives up its
  // result but does not hang.
  changes.clear();
  pool.release();
  main.drain();
  EXPECT_TRUE(*cut);
  EXPECT_TRUE(model->logs().empty());
  EXPECT_TRUE(changes.empty());
}

// The rooms are handed to the seeding's jobs one at a time: a job whose page read waits (its thread
// held up elsewhere) keeps no other room from the rest, which the other jobs read meanwhile; the
// logs still join in one change once the last page is in.
TEST_F(ModelRefreshTest, AJobWhosePageWaitsHoldsBackNoOtherRoom) {
  constexpr std::size_t kRooms = 40;
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t index = 0; index < kRooms; ++index) {
    const std::string room = "r" + std::to_string(index);
    list.push_back({{"roomId", room}, {"type", "group"}, {"historyMode", "full"}, {"state", "active"},
                    {"epoch", 1}, {"lastSeq", 1}});
    core().pages[room] = bridge::CachedPage{{refreshMessage(room, 1)}, 1, false};
  }
  core().roomList = list.dump();
  seed(*model).histories().logs.set({});
  core().pageGate.closed = true;
  const auto ended = begin(ignoringAnswer(model->refresher().run()));
  // Each page read is answered as soon as it is asked, but the first room's.
  std::vector<std::string> asked;
  // The completion for r0 is kept here, to be answered after the loop. Until then the job that
  // asked for it cannot go on, which is the held-up thread this test imitates.
  std::optional<async::Completion<bridge::CachedPage>> first;
  // Each round lets the work run, takes the reads now waiting and answers them, which makes the
  // jobs ask for their next rooms. A round with nothing waiting ends the loop: either the rooms
  // are used up or the rest hangs on r0.
  for (bool answered = true; answered;) {
    main.drain();
    std::deque<async::Completion<bridge::CachedPage>> waiting = std::exchange(core().pageGate.waiting, {});
    answered = !waiting.empty();
    std::vector<std::string> rooms;
    for (const std::string& call : core().calls) {
      // The room's name stands between the call's name and the page size. "cachedPage " has 11
      // characters, so "cachedPage r12 150" gives the text from position 11 up to the next space,
      // "r12".
      if (call.starts_with("cachedPage ")) rooms.push_back(call.substr(11, call.find(' ', 11) - 11));
    }
    for (const async::Completion<bridge::CachedPage>& done : waiting) {
      // A completion does not say which room it is for. The calls and the waiting reads come in
      // the same order, so the number of reads handled so far is the position of this one's call.
      const std::string& room = rooms.at(asked.size());
      asked.push_back(room);
      if (room == "r0") {
        first.emplace(done);
      } else {
        done.resolve(core().pages.at(room));
      }
    }
  }
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(asked.size(), kRooms) << "every other room is read while the first one's page waits";
  EXPECT_FALSE(*ended);
  EXPECT_TRUE(model->logs().empty()) << "no log joins before the last page is in";
  first->resolve(core().pages.at("r0"));
  main.drain();
  ASSERT_TRUE(*ended);
  ASSERT_EQ(model->logs().size(), kRooms);
  for (std::size_t index = 0; index < kRooms; ++index) {
    const std::string room = "r" + std::to_string(index);
    ASSERT_EQ(model->logs().at(room).lines().size(), 1u) << room;
    EXPECT_EQ(model->logs().at(room).lines().front().msgId, "m1") << room;
  }
}

TEST_F(ModelRefreshTest, AResetWhileAStepWaitsLeavesTheNextSessionsStateAlone) {
  struct Case {
    const char* name;
    // Each case stops the refresh at one step by closing that step's gate, and later gives the old
    // session's answer through the second function. Together they cover a late answer to the keys,
    // the list, the people and the pages.
    std::function<void(ModelRefreshTest&)> close;
    std::function<void(ModelRefreshTest&, FakeChatSession&)> answer;
  };
  const Case cases[] = {
      {"keys", [](ModelRefreshTest& t) { t.core().needGate.closed = true; },
       [](ModelRefreshTest&, FakeChatSession& old) {
         old.needGate.waiting.front().resolve(bridge::KeysNeed::upgrade);
       }},
      {"room list", [](ModelRefreshTest& t) { t.core().roomsGate.closed = true; },
       [](ModelRefreshTest&, FakeChatSession& old) {
         old.roomsGate.waiting.front().resolve(std::string(kRefreshRoomList));
       }},
      {"people", [](ModelRefreshTest& t) { t.http->gate.closed = true; },
       [](ModelRefreshTest& t, FakeChatSession&) {
         t.http->gate.waiting.front().resolve(refreshAnswer(200, kRefreshPeople));
       }},
      {"cached page", [](ModelRefreshTest& t) { t.core().pageGate.closed = true; },
       [](ModelRefreshTest&, FakeChatSession& old) {
         // Every page read at once, the first screen's.
         for (; !old.pageGate.waiting.empty(); old.pageGate.waiting.pop_front()) {
           old.pageGate.waiting.front().resolve(bridge::CachedPage{{refreshMessage("d1", 2)}, 2, true});
         }
       }},
  };
  for (const Case& c : cases) {
    reopen();
    // The earlier core is held by reference, because after the next opening core() names the new
    // one and its gates. The late answer has to go to the call the old refresh is waiting on.
    FakeChatSession& earlier = core();
    c.close(*this);
    const auto ended = begin(ignoringAnswer(model->refresher().run()));
    ASSERT_FALSE(*ended) << c.name;

    model->resetSession();
    http->gate.closed = false;
    ASSERT_TRUE(run(model->openSignedInSession())) << c.name;
    ModelSeed parts = seed(*model);
    // These values differ from what the refresh would bring: the room "new" instead of d1, the key
    // state link instead of upgrade. Any write by the old refresh would therefore show, and a
    // write of equal values would still be caught by the list of changes.
    parts.directory().rooms.set({RoomSummary{"new", RoomType::group, "full", "active"}});
    parts.directory().people.set({{"n", Person{"n"}}});
    parts.account().keys.set(bridge::KeysNeed::link);
    parts.histories().logs.set({});
    changes.clear();

    c.answer(*this, earlier);
    main.drain();
    EXPECT_TRUE(*ended) << c.name;
    EXPECT_EQ(model->rooms().at(0).roomId, "new") << c.name;
    EXPECT_EQ(model->people().count("n"), 1u) << c.name;
    EXPECT_EQ(model->keys(), bridge::KeysNeed::link) << c.name;
    EXPECT_TRUE(model->logs().empty()) << c.name;
    EXPECT_TRUE(model->loads().empty()) << c.name;
    EXPECT_TRUE(changes.empty()) << c.name;
    earlier.abandonWaitingCalls();
    main.drain();
  }
}

// Coming back to the application starts its socket again (which does nothing while it is
// connected) and reloads the flags; it never replaces the socket nor refreshes, however long the
// application was not the active one.
TEST_F(ModelRefreshTest, BecomingActive) {
  const auto flagReads = [this] {
    return std::count_if(http->requests.begin(), http->requests.end(), [](const std::string& request) {
      return request.starts_with("GET ") && request.ends_with("/me/flags");
    });
  };
  // No time away, a short one and an hour must give the same result: one more start of the same
  // socket and one more read of the flags, with no stop, no new socket and no refresh.
  for (const int awaySeconds : {0, 21, 3600}) {
    const std::size_t socketsBefore = sockets.size();
    const auto current = sockets.back();
    const int startsBefore = current->starts;
    const std::uint64_t refreshes = model->started().refreshes;
    const auto flagsBefore = flagReads();
    monotonic->advance(seconds(awaySeconds));
    model->refresher().becameActive();
    main.drain();
    EXPECT_EQ(sockets.size(), socketsBefore) << awaySeconds;
    EXPECT_EQ(current->starts, startsBefore + 1) << awaySeconds;
    EXPECT_EQ(current->stops, 0) << awaySeconds;
    EXPECT_EQ(model->started().refreshes, refreshes) << awaySeconds;
    EXPECT_EQ(flagReads(), flagsBefore + 1) << awaySeconds;
  }

  // Not ready: nothing.
  model->resetSession();
  // The counts are taken after the reset, so whatever the reset did to the socket is not put down
  // to becoming active.
  const std::size_t socketsBefore = sockets.size();
  const int startsBefore = sockets.back()->starts;
  const auto flagsBefore = flagReads();
  model->refresher().becameActive();
  main.drain();
  EXPECT_EQ(sockets.size(), socketsBefore);
  EXPECT_EQ(sockets.back()->starts, startsBefore);
  EXPECT_EQ(flagReads(), flagsBefore);
}

TEST_F(ModelRefreshTest, TheAlertAnswerCancelsARecoveryRequestThenLocksDown) {
  struct Case {
    const char* name;
    SecurityAlert alert;
    bool cancelFails;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"recovery without a request", SecurityAlert{"admin-recovery-pending", "d9"}, false, {"lockdown d9"}},
      {"recovery with a request",
       SecurityAlert{"admin-recovery-pending", "d9", "q1"},
       false,
       {"cancelRecovery q1", "lockdown d9"}},
      {"cancellation fails",
       SecurityAlert{"admin-recovery-pending", std::nullopt, "q1"},
       true,
       {"cancelRecovery q1", "lockdown -"}},
      {"another kind", SecurityAlert{"new-device", "d9", "q1"}, false, {"lockdown d9"}},
  };
  for (const Case& c : cases) {
    core().calls.clear();
    // The failure is set anew for each case, also to none, because the cases share one core and an
    // earlier failure would otherwise carry over.
    core().cancelFailure = c.cancelFails ? std::make_exception_ptr(bridge::NativeError::http(500, "boom")) : nullptr;
    ::testing::internal::CaptureStdout();
    const auto outcome = answerAlert(c.alert);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(std::holds_alternative<std::string>(outcome)) << c.name;
    EXPECT_EQ(std::get<std::string>(outcome), core().recoveryKey) << c.name;
    EXPECT_EQ(core().calls, c.calls) << c.name;
    // The answer is the recovery key itself, which the caller gets as the result. It must not
    // appear in the printed lines or in the diagnostics text, also when the cancellation failed.
    EXPECT_EQ(printed.find(core().recoveryKey), std::string::npos) << c.name;
    EXPECT_EQ(model->diagnosticsText().find(core().recoveryKey), std::string::npos) << c.name;
    EXPECT_FALSE(model->error()) << c.name;
  }

  // Unlike a failed cancellation, a failed lockdown ends the answer: the caller gets the failure
  // in place of a key, and its sentence is the one the core's error gives.
  core().lockdownFailure = std::make_exception_ptr(bridge::NativeError::http(403, "Not allowed."));
  const auto outcome = answerAlert(SecurityAlert{"new-device", "d9"});
  ASSERT_TRUE(std::holds_alternative<std::exception_ptr>(outcome));
  EXPECT_EQ(kit::userMessage(std::get<std::exception_ptr>(outcome)), kit::userMessage(core().lockdownFailure));
}

TEST_F(ModelRefreshTest, PushRegistrationSendsFourMembersAndReportsOnlyTransportFailures) {
  for (const int status : {204, 400, 500}) {
    http->requests.clear();
    http->bodies.clear();
    // A refusal by the service, 400 or 500, is treated here as quietly as the 204: nothing is
    // printed. One registration sends exactly one request, so neither is it tried again.
    http->respond = [status](const kit::HTTPRequest&) { return kit::HTTPResponse{status, {}, {}}; };
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(run(ignoringAnswer(model->refresher().registerPush("0a1b2c"))));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << status;
    ASSERT_EQ(http->requests, std::vector<std::string>{"PUT https://chat.test/api/chat/v1/devices/dev-1/push"});
    const auto body = nlohmann::json::parse(http->bodies.at(0));
    // The whole object is compared, so a member added to the body fails the test just as a missing
    // or changed one does.
    EXPECT_EQ(body, (nlohmann::json{{"kind", "apns"},
                                    {"token", "0a1b2c"},
                                    {"environment", "production"},
                                    {"bundleId", "com.corvane.chat.mac"}}))
        << "exactly these four";
  }

  const auto offline = std::make_exception_ptr(kit::TransportError(false, "connection refused"));
  http->respond = [offline](const kit::HTTPRequest&) -> kit::HTTPResponse { std::rethrow_exception(offline); };
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(run(ignoringAnswer(model->refresher().registerPush("0a1b2c"))));
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(printed.starts_with("push registration failed: ")) << printed;
  EXPECT_TRUE(printed.ends_with("\n"));
  // The printed line must be longer than its fixed start and line end together, which means that a
  // reason stands between them. The reason's wording is left open.
  EXPECT_GT(printed.size(), std::string("push registration failed: \n").size());
  EXPECT_FALSE(model->error());
}

}  // namespace
}  // namespace corvane::app::model::testing
