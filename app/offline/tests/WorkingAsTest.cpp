#include <gtest/gtest.h>

#include <QDateTime>
#include <chrono>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/offline/PickablePerson.h"
#include "app/offline/SharedDeviceAudit.h"
#include "app/offline/WorkingAs.h"
#include "app/offline/WorkingAsSession.h"

namespace corvane::app::offline {
namespace {

kit::Date at(double secondsSince1970) { return kit::Date(std::chrono::duration<double>(secondsSince1970)); }
constexpr double t0 = 1772460240.0;  // 2026-03-02 14:04:00 UTC

WorkingAs person(std::string id, double started, ConfirmedBy confirmedBy = ConfirmedBy::pin) {
  return WorkingAs(id, "Person " + id, confirmedBy, at(started));
}

TEST(ConfirmedBy, RawAndWireValues) {
  struct Case {
    std::optional<std::string> text;
    std::optional<ConfirmedBy> raw;
    ConfirmedBy wire;
  };
  const Case cases[] = {
      {"pin", ConfirmedBy::pin, ConfirmedBy::pin},
      {"unverifiedOffline", ConfirmedBy::unverifiedOffline, ConfirmedBy::unverifiedOffline},
      {"unverified", ConfirmedBy::unverified, ConfirmedBy::unverified},
      {"PIN", std::nullopt, ConfirmedBy::unverified},
      {"", std::nullopt, ConfirmedBy::unverified},
      {std::nullopt, std::nullopt, ConfirmedBy::unverified},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].text) {
      EXPECT_EQ(confirmedByFromRaw(*cases[i].text), cases[i].raw) << i;
    }
    EXPECT_EQ(confirmedByFromWire(cases[i].text ? std::optional<std::string_view>(*cases[i].text) : std::nullopt),
              cases[i].wire)
        << i;
  }
  EXPECT_TRUE(isVerified(ConfirmedBy::pin));
  EXPECT_FALSE(isVerified(ConfirmedBy::unverifiedOffline));
  EXPECT_FALSE(isVerified(ConfirmedBy::unverified));
  const char* ends[] = {"done", "idle", "callCleared", "someoneElse", "serverEnded", "deviceReset"};
  for (std::size_t i = 0; i < allWorkingAsEnds.size(); ++i) {
    EXPECT_EQ(rawValue(allWorkingAsEnds[i]), ends[i]);
    EXPECT_EQ(workingAsEndFromRaw(ends[i]), allWorkingAsEnds[i]);
  }
  EXPECT_EQ(workingAsEndFromRaw("Done"), std::nullopt);
}

TEST(WorkingAsRecord, WritesItsMembersInOrderAndReadsThemBack) {
  const WorkingAs plain("p1", "Alice", ConfirmedBy::pin, at(978307200.0 + 10));
  EXPECT_EQ(plain.lastActivityAt, plain.startedAt);
  EXPECT_EQ(plain.json(), R"({"personId":"p1","name":"Alice","confirmedBy":"pin","startedAt":10.0,"lastActivityAt":10.0})");
  EXPECT_EQ(WorkingAs::fromJSON(plain.json()), plain);

  const WorkingAs withToken("p1", "Alice", ConfirmedBy::unverifiedOffline, at(t0), at(t0 + 30.5), "tok");
  EXPECT_EQ(withToken.json(),
            R"({"personId":"p1","name":"Alice","confirmedBy":"unverifiedOffline","startedAt":794153040.0,)"
            R"("lastActivityAt":794153070.5,"token":"tok"})");
  EXPECT_EQ(WorkingAs::fromJSON(withToken.json()), withToken);

  // Whole numbers, other members and a null token read as well.
  const auto read = WorkingAs::fromJSON(
      R"({"token":null,"x":[1],"lastActivityAt":20,"startedAt":10,"confirmedBy":"unverified","name":"B","personId":"p2"})");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, WorkingAs("p2", "B", ConfirmedBy::unverified, at(978307210.0), at(978307220.0)));
  EXPECT_EQ(read->json().find("token"), std::string::npos);
}

TEST(WorkingAsRecord, RecordsThatCannotBeReadSayWhy) {
  const std::string good = R"("personId":"p1","name":"A","confirmedBy":"pin","startedAt":1,"lastActivityAt":2)";
  struct Case {
    std::string json;
    std::string message;
  };
  const Case workingAs[] = {
      {"{" + std::string(R"("personId":"p1","name":"A","confirmedBy":"PIN","startedAt":1,"lastActivityAt":2)") + "}",
       R"("confirmedBy" is not pin, unverifiedOffline or unverified)"},
      {R"({"name":"A","confirmedBy":"pin","startedAt":1,"lastActivityAt":2})", R"("personId" is missing)"},
      {R"({"personId":"p1","name":"A","confirmedBy":"pin","startedAt":1})", R"("lastActivityAt" is missing)"},
      {R"({"personId":"p1","name":"A","confirmedBy":"pin","startedAt":"1","lastActivityAt":2})",
       R"("startedAt" is not a number)"},
      {"{" + good + R"(,"token":7})", R"("token" is not text)"},
      {"[" + std::string(R"({"personId":"p1"})") + "]", "not a JSON object"},
  };
  for (const Case& item : workingAs) {
    const auto read = WorkingAs::fromJSON(item.json);
    ASSERT_FALSE(read) << item.json;
    EXPECT_EQ(read.error().message, item.message) << item.json;
  }
  EXPECT_TRUE(WorkingAs::fromJSON("{" + good + "}"));
  EXPECT_FALSE(WorkingAs::fromJSON(std::string(600, '[') + std::string(600, ']')));
  EXPECT_FALSE(WorkingAs::fromJSON("{\"personId\":\"\xFF\"}"));
  EXPECT_FALSE(SharedDeviceAudit::fromJSON(
      R"({"deviceId":"d","deviceName":"Front desk","personId":"p","personName":"A","confirmedBy":"PIN","at":1})"));
  EXPECT_FALSE(SharedDeviceAudit::fromJSON(R"({"deviceId":"d","deviceName":"Front desk","personId":"p","personName":"A","confirmedBy":"pin"})"));
}

TEST(WorkingAsSession, BeginningATurn) {
  WorkingAsSession session(60);
  EXPECT_EQ(session.begin(person("a", t0)), std::nullopt);
  EXPECT_EQ(session.lastEnd(), std::nullopt);

  // The same person again keeps the turn's start and takes the rest.
  WorkingAs again("a", "Alice Again", ConfirmedBy::unverified, at(t0 + 100), at(t0 + 120), "t");
  EXPECT_EQ(session.begin(again), std::nullopt);
  EXPECT_EQ(session.current(), WorkingAs("a", "Alice Again", ConfirmedBy::unverified, at(t0), at(t0 + 120), "t"));
  EXPECT_EQ(session.lastEnd(), std::nullopt);

  // Another person ends the turn.
  const auto replaced = session.begin(person("b", t0 + 200));
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->personId, "a");
  EXPECT_EQ(session.current()->personId, "b");
  EXPECT_EQ(session.lastEnd(), WorkingAsEnd::someoneElse);

  // A start on an empty device keeps the last end.
  ASSERT_TRUE(session.expireIfIdle(at(t0 + 260)));
  EXPECT_EQ(session.lastEnd(), WorkingAsEnd::idle);
  EXPECT_EQ(session.begin(person("c", t0 + 300)), std::nullopt);
  EXPECT_EQ(session.lastEnd(), WorkingAsEnd::idle);
}

TEST(WorkingAsSession, IdleDeadlineFollowsActivityAndTheTimeOut) {
  WorkingAsSession session(60);
  EXPECT_EQ(session.idleDeadline(), std::nullopt);
  EXPECT_EQ(session.expireIfIdle(at(t0 + 1e9)), std::nullopt);
  session.touch(at(t0));  // nobody to touch
  EXPECT_EQ(session.current(), std::nullopt);

  session.begin(person("a", t0));
  EXPECT_EQ(session.idleDeadline(), at(t0 + 60));
  EXPECT_EQ(session.expireIfIdle(at(t0 + 59.999)), std::nullopt);
  session.touch(at(t0 + 30));
  EXPECT_EQ(session.idleDeadline(), at(t0 + 90));
  EXPECT_EQ(session.expireIfIdle(at(t0 + 60)), std::nullopt);
  session.touch(at(t0 + 10));  // earlier than before: taken as it is
  EXPECT_EQ(session.idleDeadline(), at(t0 + 70));
  session.idleTimeout = 120;
  EXPECT_EQ(session.idleDeadline(), at(t0 + 130));
  EXPECT_EQ(session.expireIfIdle(at(t0 + 129.5)), std::nullopt);
  const auto ended = session.expireIfIdle(at(t0 + 130));  // exactly at the deadline
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->personId, "a");
  EXPECT_EQ(session.current(), std::nullopt);
  EXPECT_EQ(session.lastEnd(), WorkingAsEnd::idle);
}

TEST(WorkingAsSession, EndsByTheCallerAndByCalls) {
  WorkingAsSession empty(60);
  EXPECT_EQ(empty.end(WorkingAsEnd::serverEnded), std::nullopt);
  EXPECT_EQ(empty.lastEnd(), std::nullopt);

  for (const WorkingAsEnd reason : allWorkingAsEnds) {
    WorkingAsSession session(60);
    session.begin(person("a", t0));
    EXPECT_EQ(session.end(reason)->personId, "a");
    EXPECT_EQ(session.lastEnd(), reason);
    EXPECT_EQ(session.end(WorkingAsEnd::done), std::nullopt);
    EXPECT_EQ(session.lastEnd(), reason);
  }

  struct Case {
    std::vector<bool> calls;
    bool occupied;
    bool ended;
  };
  const Case cases[] = {
      {{true, false}, true, true},   {{false, false}, true, false}, {{true, true}, true, false},
      {{true}, true, false},         {{true, false}, false, false}, {{true, false, true, false}, true, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    WorkingAsSession session(60);
    if (cases[i].occupied) session.begin(person("a", t0));
    bool ended = false;
    for (const bool active : cases[i].calls) ended = session.callChanged(active).has_value() || ended;
    EXPECT_EQ(ended, cases[i].ended) << i;
    EXPECT_EQ(session.lastEnd() == WorkingAsEnd::callCleared, cases[i].ended) << i;
  }
  // A call that ended on an empty device is forgotten: the next start of a turn is not ended by it.
  WorkingAsSession session(60);
  session.callChanged(true);
  session.callChanged(false);
  session.begin(person("a", t0));
  EXPECT_EQ(session.callChanged(false), std::nullopt);
  EXPECT_TRUE(session.current());
  // Copies evolve apart.
  WorkingAsSession copy = session;
  copy.end(WorkingAsEnd::done);
  EXPECT_TRUE(session.current());
  EXPECT_NE(copy, session);
}

TEST(SharedDeviceAudit, SummaryAndJSON) {
  SharedDeviceAudit audit{"d1", "Front desk", "p1", "Alice", ConfirmedBy::pin, at(t0)};
  struct Case {
    ConfirmedBy confirmedBy;
    const char* text;
  };
  const Case cases[] = {
      {ConfirmedBy::pin, "Entered by Alice, confirmed by PIN on Front desk, 9:00"},
      {ConfirmedBy::unverifiedOffline, "Entered by Alice, not verified (offline) on Front desk, 9:00"},
      {ConfirmedBy::unverified, "Entered by Alice, not verified on Front desk, 9:00"},
  };
  for (const Case& item : cases) {
    SharedDeviceAudit entry = audit;
    entry.confirmedBy = item.confirmedBy;
    EXPECT_EQ(entry.summary("9:00"), item.text);
  }
  EXPECT_EQ(audit.summary(QLocale(QLocale::German, QLocale::Germany), QTimeZone(3600)),
            "Entered by Alice, confirmed by PIN on Front desk, 15:04");
  EXPECT_NE(audit.summary(QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone(0)).find("2:04"),
            std::string::npos);
  EXPECT_NE(audit.summary(QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone(3600)).find("3:04"),
            std::string::npos);

  EXPECT_EQ(audit.json(), R"({"deviceId":"d1","deviceName":"Front desk","personId":"p1","personName":"Alice",)"
                          R"("confirmedBy":"pin","at":794153040.0})");
  EXPECT_EQ(SharedDeviceAudit::fromJSON(audit.json()), audit);
}

TEST(PickablePerson, PickerOrderAndIdentity) {
  const PickablePerson a{"a", "A", std::nullopt, false};
  const PickablePerson b{"b", "B", "desk", true};
  const PickablePerson c{"c", "C", std::nullopt, false};
  const PickablePerson d{"d", "D", std::nullopt, true};
  struct Case {
    std::vector<PickablePerson> given;
    std::vector<PickablePerson> ordered;
  };
  const Case cases[] = {
      {{}, {}},
      {{a, c}, {a, c}},
      {{a, b, c, d}, {b, d, a, c}},
      {{a, c, d}, {d, a, c}},
      {{a, a, d, d}, {d, d, a, a}},  // equal entries stay separate
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(pickerOrder(cases[i].given), cases[i].ordered) << i;

  PickablePerson highlighted = a;
  highlighted.highlighted = true;
  PickablePerson emptyDetail = a;
  emptyDetail.detail = "";
  const std::unordered_set<PickablePerson> set{a, a, highlighted, emptyDetail, b};
  EXPECT_EQ(set.size(), 4u);
  EXPECT_NE(a, highlighted);
  EXPECT_NE(a, emptyDetail);
  EXPECT_NE(std::hash<PickablePerson>{}(a), std::hash<PickablePerson>{}(highlighted));
  EXPECT_NE(std::hash<PickablePerson>{}(a), std::hash<PickablePerson>{}(emptyDetail));
}

}  // namespace
}  // namespace corvane::app::offline
