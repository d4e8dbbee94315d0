// A refresh whose room list could not be read at start: read again with the opening's backoff
// after a failure that passes, early when the network returns or the socket opens, and said by
// the model (`roomsUnread`) until the list is read.
#include <QObject>

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/model/IgnoringAnswer.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::model::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kRetryRoomList = R"([
  {"roomId":"d1","type":"dm","historyMode":"full","state":"active","epoch":1,"lastSeq":2},
  {"roomId":"g1","type":"group","historyMode":"full","state":"active","epoch":1,"lastSeq":1}
])";

bridge::ChatMessage retryMessage(const std::string& room, std::uint64_t seq) {
  return bridge::ChatMessage{room,
                             seq,
                             1,
                             "dev-x",
                             "bob",
                             "r" + std::to_string(seq),
                             "2024-01-01T00:00:00.000Z",
                             R"({"kind":"message","text":"earlier"})"};
}

std::exception_ptr nativeFailure(const bridge::NativeError& error) { return std::make_exception_ptr(error); }

class ModelRefreshRetryTest : public ModelFixture {
 protected:
  void TearDown() override { settleLoaderWork(); }

  // A model opened over a core whose room list fails with `failures` first, one each; its opening's
  // printed lines, one per entry.
  std::vector<std::string> openFailingFirst(std::deque<std::exception_ptr> failures,
                                            const char* roomList = kRetryRoomList) {
    if (model) forgetModel();
    makeCore = [failures, roomList](Log calls) {
      auto made = std::make_shared<FakeChatSession>(std::move(calls));
      made->roomList = roomList;
      made->roomsFailures = failures;
      made->pages["d1"] = bridge::CachedPage{{retryMessage("d1", 1), retryMessage("d1", 2)}, 2, false};
      made->pages["g1"] = bridge::CachedPage{{retryMessage("g1", 1)}, 1, false};
      return made;
    };
    http->respond = [](const kit::HTTPRequest& request) {
      if (request.url.ends_with("/members")) {
        const std::string_view none = R"({"members":[]})";
        return kit::HTTPResponse{200, {}, kit::Bytes(none.begin(), none.end())};
      }
      return kit::HTTPResponse{204, {}, {}};
    };
    ::testing::internal::CaptureStdout();
    openReady();
    return printedLines(::testing::internal::GetCapturedStdout());
  }
  static std::vector<std::string> printedLines(const std::string& printed) {
    std::vector<std::string> lines;
    std::istringstream in(printed);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::size_t listReads() const {
    const std::vector<std::string>& calls = cores.back()->calls;
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "listRooms"));
  }
  void advance(milliseconds by) {
    timers->advance(by);
    main.drain();
  }
  // The list read whole: both rooms, each with its cached lines, and the model says so.
  void expectListRead(const char* name) {
    ASSERT_EQ(model->rooms().size(), 2u) << name;
    EXPECT_FALSE(model->roomsUnread()) << name;
    ASSERT_EQ(model->logs().count("d1"), 1u) << name;
    EXPECT_EQ(model->logs().at("d1").lines().size(), 2u) << name;
    ASSERT_EQ(model->logs().count("g1"), 1u) << name;
    EXPECT_EQ(model->logs().at("g1").lines().size(), 1u) << name;
  }
};

TEST_F(ModelRefreshRetryTest, AListThatFailedAtStartIsReadAgainOnlyAfterAFailureThatPasses) {
  struct Case {
    const char* name;
    bridge::NativeError failure;
    bool retried;
    const char* said;  // the failure's words in the printed line
  };
  const Case cases[] = {
      {"offline", bridge::NativeError::http(0, "You're offline."), true, "You're offline."},
      {"service unwell", bridge::NativeError::http(503, "rooms unavailable (503)"), true,
       "Your conversations couldn't be loaded (503). Try again."},
      {"too many requests", bridge::NativeError::http(429, "rooms unavailable (429)"), true,
       "Your conversations couldn't be loaded (429). Try again."},
      {"forbidden", bridge::NativeError::http(403, "rooms unavailable (403)"), false,
       "Your conversations couldn't be loaded (403). Try again."},
      {"refused by the client", bridge::NativeError::state("rooms unavailable (404)"), false,
       "Your conversations couldn't be loaded (404). Try again."},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> printed = openFailingFirst({nativeFailure(c.failure)});
    const std::string line = std::string("chat: refresh: ") + c.said;
    EXPECT_EQ(printed, std::vector<std::string>{c.retried ? line + " (trying again in 1 s)" : line}) << c.name;
    // Not the account's empty list: the model says the list is still to be read, or why it is not.
    EXPECT_TRUE(model->rooms().empty()) << c.name;
    EXPECT_EQ(model->roomsUnread(), c.retried) << c.name;
    EXPECT_EQ(model->roomListFailure(), c.retried ? std::nullopt : std::optional<std::string>(c.said)) << c.name;
    ASSERT_EQ(listReads(), 1u) << c.name;

    advance(milliseconds(999));
    EXPECT_EQ(listReads(), 1u) << c.name << ": the first wait is 1 s";
    advance(milliseconds(1));
    if (c.retried) {
      EXPECT_EQ(listReads(), 2u) << c.name;
      expectListRead(c.name);
    } else {
      advance(seconds(60));
      EXPECT_EQ(listReads(), 1u) << c.name << ": a failure for good is not tried again";
      EXPECT_FALSE(model->roomsUnread()) << c.name;
      EXPECT_EQ(model->roomListFailure(), c.said) << c.name;
    }
    advance(seconds(60));
    EXPECT_EQ(listReads(), c.retried ? 2u : 1u) << c.name << ": nothing more once read";
  }
}

TEST_F(ModelRefreshRetryTest, TheWaitDoublesAndEndsEarlyWhenTheNetworkReturnsOrTheSocketOpens) {
  const std::exception_ptr unwell = nativeFailure(bridge::NativeError::http(503, "rooms unavailable (503)"));
  std::vector<std::string> printed = openFailingFirst({unwell, unwell, unwell, unwell});
  ASSERT_EQ(listReads(), 1u);
  ::testing::internal::CaptureStdout();

  advance(seconds(1));
  ASSERT_EQ(listReads(), 2u);
  advance(milliseconds(1999));
  EXPECT_EQ(listReads(), 2u) << "the second wait is 2 s";

  model->networkReturned();
  main.drain();
  ASSERT_EQ(listReads(), 3u) << "the network came back";
  EXPECT_FALSE(model->connected());

  model->handleEvent(bridge::ChatEvent{bridge::ChatEvent::Status{true}});
  // Connected while the list is still read: both are said at once.
  EXPECT_TRUE(model->connected());
  EXPECT_TRUE(model->roomsUnread());
  main.drain();
  ASSERT_EQ(listReads(), 4u) << "the socket opened";

  advance(milliseconds(7999));
  EXPECT_EQ(listReads(), 4u) << "the fourth wait is 8 s";
  advance(milliseconds(1));
  ASSERT_EQ(listReads(), 5u);
  expectListRead("after four failures");

  const std::vector<std::string> later = printedLines(::testing::internal::GetCapturedStdout());
  printed.insert(printed.end(), later.begin(), later.end());
  const std::string failed =
      "chat: refresh: Your conversations couldn't be loaded (503). Try again. (trying again in ";
  EXPECT_EQ(printed, (std::vector<std::string>{failed + "1 s)", failed + "2 s)", failed + "4 s)", failed + "8 s)"}));
}

TEST_F(ModelRefreshRetryTest, AWaitingRetryEndsWithTheNextRefreshThatDoesNotPassOrWithTheSession) {
  const std::exception_ptr unwell = nativeFailure(bridge::NativeError::http(503, "rooms unavailable (503)"));
  const std::exception_ptr refused = nativeFailure(bridge::NativeError::state("rooms unavailable (404)"));
  struct Case {
    const char* name;
    std::deque<std::exception_ptr> failures;
    std::function<void(ModelRefreshRetryTest&)> meanwhile;
    bool unread;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {"a refresh reads the list", {unwell}, [](ModelRefreshRetryTest& t) { ASSERT_TRUE(t.run(ignoringAnswer(t.model->refresher().run()))); },
       false, std::nullopt},
      {"a refresh fails for good", {unwell, refused},
       [](ModelRefreshRetryTest& t) { ASSERT_TRUE(t.run(ignoringAnswer(t.model->refresher().run()))); }, false,
       "Your conversations couldn't be loaded (404). Try again."},
      {"the session is reset", {unwell}, [](ModelRefreshRetryTest& t) { t.model->resetSession(); }, false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    openFailingFirst(c.failures);
    ASSERT_TRUE(model->roomsUnread()) << c.name;
    c.meanwhile(*this);
    const std::size_t reads = listReads();
    ::testing::internal::CaptureStdout();
    advance(seconds(60));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.name;
    EXPECT_EQ(listReads(), reads) << c.name << ": the retry ended";
    EXPECT_EQ(model->roomsUnread(), c.unread) << c.name;
    EXPECT_EQ(model->roomListFailure(), c.failure) << c.name;
  }
}

// While the list cannot be read, a room in which a message or a room event arrives is listed at
// once with what the model knows (a group, unread, the message its newest), and takes its real
// summary when the list comes. At no moment does the model say the account has no rooms.
TEST_F(ModelRefreshRetryTest, ARoomSomethingArrivesInIsListedAtOnceAndTakesItsSummaryWithTheList) {
  const std::exception_ptr unwell = nativeFailure(bridge::NativeError::http(503, "rooms unavailable (503)"));
  openFailingFirst({unwell, unwell, unwell});
  std::vector<std::string> said;
  QObject watcher;
  QObject::connect(model.get(), &AppModel::changed, &watcher, [this, &said](AppField field) {
    if (field != AppField::rooms && field != AppField::roomsUnread && field != AppField::roomListFailure) return;
    if (model->rooms().empty() && !model->roomsUnread() && !model->roomListFailure()) said.push_back("no rooms");
  });
  ASSERT_TRUE(model->roomsUnread());
  ASSERT_TRUE(model->rooms().empty());

  model->handleEvent(bridge::ChatEvent{bridge::ChatEvent::Message{retryMessage("d1", 2)}});
  ASSERT_EQ(model->rooms().size(), 1u) << "listed at once";
  const RoomSummary& placeheld = model->rooms().front();
  EXPECT_EQ(placeheld.roomId, "d1");
  EXPECT_EQ(placeheld.type, RoomType::group);
  EXPECT_EQ(placeheld.lastSeq, 2u);
  EXPECT_TRUE(isUnread(placeheld));
  EXPECT_EQ(model->logs().at("d1").lines().size(), 1u);
  model->handleEvent(bridge::ChatEvent{bridge::ChatEvent::Room{"g1"}});
  ASSERT_EQ(model->rooms().size(), 2u);
  EXPECT_EQ(model->rooms().back().roomId, "g1");
  main.drain();
  EXPECT_TRUE(model->roomsUnread()) << "the reads they started failed too";
  EXPECT_EQ(model->rooms().size(), 2u) << "a failed read takes no room off";

  advance(seconds(60));
  expectListRead("after the arrivals");
  EXPECT_EQ(model->directory().findRoom("d1")->type, RoomType::dm) << "the list's summary replaced what the model knew";
  EXPECT_EQ(model->directory().findRoom("g1")->type, RoomType::group);
  EXPECT_TRUE(said.empty()) << "an empty account was said before the list was read";
}

// A list that could not be read for good is said in words, not as still being read: kept while a
// later refresh is tried again, gone once one reads the list, and never set by a refresh that fails
// after the list was read (the list shown is then the account's).
TEST_F(ModelRefreshRetryTest, AListRefusedForGoodIsSaidUntilARefreshReadsIt) {
  const std::string forbidden = "Your conversations couldn't be loaded (403). Try again.";
  const std::exception_ptr refused = nativeFailure(bridge::NativeError::http(403, "rooms unavailable (403)"));
  const std::exception_ptr unwell = nativeFailure(bridge::NativeError::http(503, "rooms unavailable (503)"));
  openFailingFirst({refused, unwell});
  EXPECT_EQ(model->roomListFailure(), forbidden);
  EXPECT_FALSE(model->roomsUnread());

  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(run(ignoringAnswer(model->refresher().run())));
  EXPECT_EQ(model->roomListFailure(), forbidden) << "tried again after a failure that passes";
  EXPECT_TRUE(model->rooms().empty());
  advance(seconds(1));
  expectListRead("read at last");
  EXPECT_FALSE(model->roomListFailure());

  cores.back()->roomsFailures.push_back(refused);
  ASSERT_TRUE(run(ignoringAnswer(model->refresher().run())));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(model->rooms().size(), 2u) << "the list read before stays";
  EXPECT_FALSE(model->roomsUnread());
  EXPECT_FALSE(model->roomListFailure()) << "the list shown is the account's";

  // A list this client cannot decode is said in words of its own, not in the decoder's.
  openFailingFirst({}, R"({"rooms":[]})");
  EXPECT_EQ(model->roomListFailure(), "Your conversations couldn't be loaded. Try again.");
  EXPECT_FALSE(model->roomsUnread());
}

}  // namespace
}  // namespace corvane::app::model::testing
