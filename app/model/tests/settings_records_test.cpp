// Preferences, room settings and follow-up flags: defaults, strict failures, and the text written.
#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/model/values/FollowUpFlag.h"
#include "app/model/values/RoomSettings.h"
#include "app/model/values/UserPrefs.h"

namespace corvane::app::model {
namespace {

// An empty object is a complete record here: each key may be missing. The written text is the
// reverse case, with every top-level and notify key spelled out, and null standing for the quiet
// hours and pause that are not set.
TEST(UserPrefsDecode, EmptyObjectTakesDefaultsAndWritesThemBack) {
  const auto prefs = decodeUserPrefs("{}");
  ASSERT_TRUE(prefs.has_value()) << prefs.error().message;
  EXPECT_EQ(*prefs, UserPrefs{});
  EXPECT_EQ(prefs->notify.level, "all");
  EXPECT_TRUE(prefs->notify.preview);
  EXPECT_EQ(prefs->json(),
            R"({"notify":{"level":"all","preview":true,"quiet":null,"pausedUntil":null},"rooms":{},"folders":[]})");
}

TEST(UserPrefsDecode, EmptyRoomEntryWritesOnlyItsNotifyLevel) {
  // At the top level null counts the same as a missing key, so notify and folders fall back to
  // their defaults. A null room entry gets no such leniency and fails in the table below.
  const auto prefs = decodeUserPrefs(R"({"notify":null,"rooms":{"r1":{}},"folders":null})");
  ASSERT_TRUE(prefs.has_value()) << prefs.error().message;
  EXPECT_EQ(prefs->rooms.at("r1"), UserPrefs::Room{});
  // A room's level starts as "default", not as the "all" of the global level, so the two defaults
  // must not be merged.
  EXPECT_EQ(prefs->rooms.at("r1").notify, "default");
  EXPECT_EQ(prefs->json(), R"({"notify":{"level":"all","preview":true,"quiet":null,"pausedUntil":null},)"
                           R"("rooms":{"r1":{"notify":"default"}},"folders":[]})");
}

TEST(UserPrefsDecode, Table) {
  struct Case {
    std::string json;
    bool ok;
  };
  // The single accepted row sets every key to something other than its default, including a
  // negative order, the largest unsigned 64-bit number for hidden, and an unknown key that must
  // not fail the decode. The rejected rows show that nothing is converted: "yes" is no boolean,
  // 1.0 is no integer order, -1 is out of range for hidden, and quiet hours without a time zone
  // fail as a whole.
  const Case cases[] = {
      {R"({"notify":{"level":"mentions","preview":false,"quiet":{"from":"22:00","to":"07:00","tz":"Europe/Paris"},)"
       R"("pausedUntil":"2030-01-01T00:00:00.000Z"},"rooms":{"r":{"notify":"none","pinned":true,"folder":"f",)"
       R"("order":-3,"hidden":18446744073709551615}},"folders":[{"id":"f","name":"Work"}],"extra":[1]})",
       true},
      {R"({"notify":{"level":3}})", false},
      {R"({"notify":{"preview":"yes"}})", false},
      {R"({"notify":{"quiet":{"from":"22:00","to":"07:00"}}})", false},
      {R"({"notify":{"quiet":{"from":"22:00","to":"07:00","tz":null}}})", false},
      {R"({"notify":{"pausedUntil":5}})", false},
      {R"({"notify":[]})", false},
      {R"({"rooms":[]})", false},
      {R"({"rooms":{"r":{"pinned":"true"}}})", false},
      {R"({"rooms":{"r":{"order":1.0}}})", false},
      {R"({"rooms":{"r":{"hidden":-1}}})", false},
      {R"({"rooms":{"r":null}})", false},
      {R"({"folders":[{"id":"f"}]})", false},
      {R"({"folders":[{"id":"f","name":null}]})", false},
      {R"({"folders":{}})", false},
      {R"([])", false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto prefs = decodeUserPrefs(cases[i].json);
    ASSERT_EQ(prefs.has_value(), cases[i].ok) << "case " << i << ": " << cases[i].json;
    if (prefs) {
      // Values are compared rather than texts, so key order and unknown keys in the input do not
      // matter. Since the accepted row avoids defaults, a key the writer lost would come back as
      // its default and break the equality.
      EXPECT_EQ(decodeUserPrefs(prefs->json()), *prefs) << "case " << i;
    }
  }
}

TEST(UserPrefsPause, ReadsWithAndWithoutFractionAgainstTheGivenNow) {
  using namespace std::chrono;
  // Now is 04:00 UTC. The row with an offset, 06:00:00.5+01:00, is 05:00:00.5 UTC and therefore
  // still ahead, while reading it without its offset would give the same answer by luck only in
  // this direction.
  const Instant now = sys_days{2026y / 12 / 14} + 4h;
  struct Case {
    std::optional<std::string> until;
    bool paused;
  };
  const Case cases[] = {
      {"2026-12-14T05:00:00.000Z", true},
      {"2026-12-14T05:00:00Z", true},
      {"2026-12-14T06:00:00.5+01:00", true},
      {"2026-12-14T03:00:00.000Z", false},
      {"2026-12-14T04:00:00.000Z", false},  // not later than now
      {"9999-12-31T23:59:59.000Z", true},   // past the clock's range: still the future
      {"1000-01-01T00:00:00.000Z", false},
      {"", false},
      {"tomorrow", false},
      {"2026-12-14", false},
      {std::nullopt, false},
  };
  for (const Case& c : cases) {
    UserPrefs prefs;
    // The text is set directly instead of decoded, so unreadable ones such as "tomorrow" or a date
    // without a time reach isPaused, which must answer false for them.
    prefs.notify.pausedUntil = c.until;
    EXPECT_EQ(prefs.isPaused(now), c.paused) << c.until.value_or("(none)");
  }
}

TEST(RoomSettingsJson, AiContextIsRequiredAndAbsentValuesAreLeftOut) {
  EXPECT_FALSE(decodeRoomSettings("{}").has_value());
  EXPECT_FALSE(decodeRoomSettings(R"({"aiContext":null})").has_value());
  const auto only = decodeRoomSettings(R"({"aiContext":"thread","unknown":true})");
  ASSERT_TRUE(only.has_value());
  EXPECT_EQ(*only, RoomSettings{"thread"});
  // Absent values are left out here, whereas the user preferences write null for theirs.
  EXPECT_EQ(only->json(), R"({"aiContext":"thread"})");

  // An empty list and a false are values that were given, so both must be written back. A writer
  // that skipped empty lists would lose trellanProjects. The keys already stand in the writer's
  // order, which lets the whole text be compared.
  const std::string full = R"({"aiContext":"room","trellan":["deploys"],"trellanProjects":[],)"
                           R"("trellanAvailable":false,"projects":[{"slug":"p","name":"P"}]})";
  const auto settings = decodeRoomSettings(full);
  ASSERT_TRUE(settings.has_value()) << settings.error().message;
  EXPECT_EQ(settings->json(), full);

  const char* failures[] = {
      R"({"aiContext":"x","trellan":[1]})",
      R"({"aiContext":"x","trellanAvailable":"true"})",
      R"({"aiContext":"x","projects":[{"slug":"p"}]})",
      R"({"aiContext":4})",
  };
  for (const char* json : failures) EXPECT_FALSE(decodeRoomSettings(json).has_value()) << json;
}

TEST(FollowUpFlagJson, RoomFlagHasNoMessageKey) {
  const auto flag = decodeFollowUpFlag(R"({"room":"r1","at":"2026-01-01T00:00:00.000Z"})");
  ASSERT_TRUE(flag.has_value());
  EXPECT_EQ(flag->msgId, std::nullopt);
  EXPECT_EQ(flag->json(), R"({"room":"r1","at":"2026-01-01T00:00:00.000Z"})");

  // A missing msgId and a null one both mean a flag on the room itself. The time is plain text to
  // the decoder: "t" passes.
  const auto flags =
      decodeFollowUpFlags(R"({"flags":[{"room":"r","msgId":"m","at":"t"},{"room":"r","msgId":null,"at":"t"}]})");
  ASSERT_TRUE(flags.has_value());
  EXPECT_EQ(flags->flags.size(), 2u);
  EXPECT_EQ(decodeFollowUpFlags(flags->json()), *flags);
  EXPECT_TRUE(decodeFollowUpFlags(R"({"flags":[]})").has_value());

  // The list key is required and may not be null, though an empty list is fine. In the fourth text
  // the first flag is good and the second lacks its room, which fails the whole list instead of
  // dropping one entry.
  const char* failures[] = {"{}", R"({"flags":null})", R"({"flags":[{"room":"r"}]})",
                            R"({"flags":[{"room":"r","at":"t"},{"at":"t"}]})",
                            R"({"flags":[{"room":"r","at":"t","msgId":1}]})"};
  for (const char* json : failures) EXPECT_FALSE(decodeFollowUpFlags(json).has_value()) << json;
}

}  // namespace
}  // namespace corvane::app::model
