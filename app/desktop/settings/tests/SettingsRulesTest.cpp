// The settings pages' rules as tables: pause ends over the zone's clock changes, quiet-hours values,
// folder counts, device rows, event labels and detail lines, the assistant draft and the key entry.
#include <chrono>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QLocale>
#include <QTime>

#include "app/desktop/settings/AssistantDraft.h"
#include "app/desktop/settings/ConnectionEntry.h"
#include "app/desktop/settings/DeviceSettingsRules.h"
#include "app/desktop/settings/FolderSettingsRules.h"
#include "app/desktop/settings/NotificationSettingsRules.h"
#include "app/desktop/settings/SecurityActivityRules.h"
#include "app/desktop/settings/SettingsDates.h"

namespace corvane::app::desktop {
namespace {

using namespace std::chrono;
using model::Instant;

// Builds an instant straight from UTC fields, with no time zone involved. The date is not checked,
// so callers must pass one that exists.
Instant utc(int year, unsigned month, unsigned day, int hour, int minute, int second = 0) {
  return sys_days{std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day)} + hours(hour) +
         minutes(minute) + seconds(second);
}

// A fixed zone keeps the expected values the same whatever zone the computer running the tests is
// set to. The name has to be present in the system's time zone data.
const QTimeZone kBerlin("Europe/Berlin");

// ICU writes a narrow no-break space before "AM"/"PM" in newer locale data; the tests read it as a space.
QString spaced(QString text) { return text.replace(QChar(0x202F), QLatin1Char(' ')); }

// The indexes below are positions in this list, so reordering the options changes what a stored
// level selects. An unknown level selects nothing here, although the settings home shows "Every
// message" for it.
TEST(NotificationSettingsRules, LevelOptionsInOrderAndAnUnknownLevelSelectsNone) {
  const auto options = notifyLevelOptions();
  ASSERT_EQ(options.size(), 3u);
  EXPECT_STREQ(options[0].label, "Every message");
  EXPECT_STREQ(options[1].label, "Direct messages and mentions");
  EXPECT_STREQ(options[2].label, "Nothing");
  EXPECT_EQ(levelOptionIndex("all"), 0);
  EXPECT_EQ(levelOptionIndex("mentions"), 1);
  EXPECT_EQ(levelOptionIndex("off"), 2);
  EXPECT_EQ(levelOptionIndex("loud"), std::nullopt);
}

// An hour and a week are fixed lengths of time, while tomorrowMorning is the next 08:00 on the
// zone's clock. At 05:59 UTC in June it is 07:59 in Berlin, so the pause ends a minute later on
// the same day; at exactly 08:00 it runs to the next morning, which keeps a pause from ending the
// moment it starts.
TEST(NotificationSettingsRules, PauseEndsTable) {
  struct Case {
    const char* name;
    PauseChoice choice;
    Instant now;
    Instant end;
  };
  // Berlin is UTC+2 in summer, UTC+1 in winter; 2025's changes are on 30 March and 26 October.
  const Case cases[] = {
      {"an hour", PauseChoice::hour, utc(2025, 6, 5, 10, 0), utc(2025, 6, 5, 11, 0)},
      {"a week", PauseChoice::week, utc(2025, 6, 5, 10, 0), utc(2025, 6, 12, 10, 0)},
      {"07:59 is the same day", PauseChoice::tomorrowMorning, utc(2025, 6, 5, 5, 59), utc(2025, 6, 5, 6, 0)},
      {"08:00:00 is the next day", PauseChoice::tomorrowMorning, utc(2025, 6, 5, 6, 0), utc(2025, 6, 6, 6, 0)},
      {"23:00", PauseChoice::tomorrowMorning, utc(2025, 6, 5, 21, 0), utc(2025, 6, 6, 6, 0)},
      {"over the spring change", PauseChoice::tomorrowMorning, utc(2025, 3, 29, 22, 0), utc(2025, 3, 30, 6, 0)},
      {"over the autumn change", PauseChoice::tomorrowMorning, utc(2025, 10, 25, 21, 0), utc(2025, 10, 26, 7, 0)},
      {"a week over the autumn change is 604,800 s", PauseChoice::week, utc(2025, 10, 25, 10, 0),
       utc(2025, 11, 1, 10, 0)},
  };
  // The clock changes alter the length of a night's pause. From 23:00 in Berlin on 29 March to
  // 08:00 is 8 hours, 22:00 to 06:00 UTC; on 25 October the same span is 10 hours, 21:00 to 07:00
  // UTC. Adding a fixed number of hours would miss both.
  for (const Case& c : cases) {
    EXPECT_EQ(pauseEnd(c.choice, c.now, kBerlin), c.end) << c.name;
  }
}

// An end is shown when it can be read and lies after now. A missing, past or unreadable value
// gives no end, so a stale preference looks the same as no pause. Times with and without a
// fraction of a second are both read.
TEST(NotificationSettingsRules, ShownPauseEndTable) {
  const Instant now = utc(2025, 6, 5, 10, 0);
  struct Case {
    std::optional<std::string> pausedUntil;
    std::optional<Instant> shown;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"2025-06-05T09:00:00.000Z", std::nullopt},  // past
      {"soon", std::nullopt},
      {"2025-06-05T13:30:00.000Z", utc(2025, 6, 5, 13, 30)},
      {"2025-06-05T13:30:00Z", utc(2025, 6, 5, 13, 30)},
  };
  for (const Case& c : cases) {
    model::UserPrefs prefs;
    prefs.notify.pausedUntil = c.pausedUntil;
    EXPECT_EQ(shownPauseEnd(prefs, now), c.shown) << c.pausedUntil.value_or("absent");
  }
}

// The times are written as two-digit hours and minutes, so 7:00 becomes "07:00". The end may be
// earlier than the start, as with 22:00 to 07:00 over midnight. A default QTimeZone is invalid and
// has no name to store, and "UTC" is written in its place.
TEST(NotificationSettingsRules, QuietValueIsAsciiInTheGivenZoneAndTheFooterNamesIt) {
  EXPECT_EQ(quietValue({22, 0}, {7, 0}, kBerlin), (model::UserPrefs::Quiet{"22:00", "07:00", "Europe/Berlin"}));
  EXPECT_EQ(quietValue({6, 5}, {23, 30}, QTimeZone()).tz, "UTC");
  EXPECT_EQ(quietFooter(kBerlin), "No notifications between these times, in your time zone (Europe/Berlin).");
}

// The quiet-hours pickers show hours and minutes: a locale's seconds go, with their separator.
TEST(NotificationSettingsRules, MinuteTimeFormatDropsTheSeconds) {
  // The seconds go together with the separator before them and any fraction after them:
  // "HH:mm:ss.zzz" becomes "HH:mm". What follows stays, such as the AM/PM mark or the quoted
  // 'Uhr', and a format without seconds comes back unchanged, quoted letters included.
  const std::pair<const char*, const char*> cases[] = {
      {"HH:mm:ss", "HH:mm"},         {"h:mm:ss AP", "h:mm AP"},       {"HH:mm", "HH:mm"},
      {"h:mm AP", "h:mm AP"},        {"H.mm.ss", "H.mm"},             {"HH:mm:ss.zzz", "HH:mm"},
      {"HH:mm:ss 'Uhr'", "HH:mm 'Uhr'"}, {"HH 'h' mm", "HH 'h' mm"},
  };
  for (const auto& [format, shown] : cases) EXPECT_EQ(minuteTimeFormat(QString::fromUtf8(format)), shown) << format;
  // The locale of a bare environment writes seconds in its short format; the picker does not.
  EXPECT_FALSE(minuteTimeFormat(QLocale::c().timeFormat(QLocale::ShortFormat)).contains(u's'));
  // Formats a real time with the shortened format, which shows that what is left is still a valid
  // pattern and not just one without an "s".
  EXPECT_EQ(QTime(22, 0).toString(minuteTimeFormat(QLocale::c().timeFormat(QLocale::ShortFormat))), "22:00");
}

// 13:30 UTC is 15:30 in Berlin in June, so the expected 3:30 PM proves that the zone is applied as
// well as the locale.
TEST(SettingsDates, MediumDateAndShortTimeInTheZoneAndLocale) {
  const SettingsDates english(kBerlin, QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(spaced(english.dateAndTime(utc(2025, 6, 5, 13, 30))), "Jun 5, 2025, 3:30 PM");
  EXPECT_EQ(english.date(utc(2025, 6, 5, 13, 30)), "Jun 5, 2025");
  const SettingsDates arabic(kBerlin, QLocale(QLocale::Arabic, QLocale::Egypt));
  // The exact Arabic text depends on the locale data in use, so the test asks just for a non-empty
  // text without the English month.
  EXPECT_FALSE(arabic.dateAndTime(utc(2025, 6, 5, 13, 30)).contains(QLatin1String("Jun")));
  EXPECT_FALSE(arabic.dateAndTime(utc(2025, 6, 5, 13, 30)).isEmpty());
}

// The counts come from the folder stored with each room's preferences, with no look at which rooms
// still exist: "gone-from-the-list" is counted, making two for "work". A room that has preferences
// but no folder adds no entry, not even one under an empty name.
TEST(FolderSettingsRules, CountsEveryFiledEntryAndAddNeedsMoreThanSpacesAndTabs) {
  model::UserPrefs prefs;
  prefs.rooms["listed"].folder = "work";
  prefs.rooms["gone-from-the-list"].folder = "work";
  prefs.rooms["elsewhere"].folder = "home";
  prefs.rooms["unfiled"].pinned = true;
  // The comparator is part of a map's type, so it has to match that of the returned map for the
  // comparison to compile.
  const std::map<std::string, int, std::less<>> expected{{"home", 1}, {"work", 2}};
  EXPECT_EQ(folderRoomCounts(prefs), expected);
  EXPECT_TRUE(folderRoomCounts(model::UserPrefs()).empty());
  EXPECT_FALSE(canAddFolder(""));
  // Spaces and tabs alone don't make a name, but spaces around a letter are no obstacle.
  EXPECT_FALSE(canAddFolder("  \t"));
  EXPECT_TRUE(canAddFolder(" a "));
}

// Title and sign-out depend on whether the device's id equals this device's id. The symbol looks
// at the kind first, so a bot keeps "cpu" even when it is this device. With no id to compare, "d1"
// counts as another device and offers sign-out. A date that is missing or unreadable leaves the
// added time empty and the row is still made.
TEST(DeviceSettingsRules, RowsTable) {
  struct Case {
    const char* name;
    model::MyDevice device;
    std::optional<std::string> thisDevice;
    const char* symbol;
    const char* title;
    bool signOut;
    std::optional<Instant> added;
  };
  const Case cases[] = {
      {"a bot that is this device", {"d1", "bot", {}}, "d1", "cpu", "This device", false, {}},
      {"this device", {"d1", {}, "2025-01-02T03:04:05.678Z"}, "d1", "laptopcomputer", "This device", false,
       utc(2025, 1, 2, 3, 4, 5) + milliseconds(678)},
      {"another device", {"d2", "app", "2025-01-02T03:04:05Z"}, "d1", "laptopcomputer.and.iphone", "Another device",
       true, utc(2025, 1, 2, 3, 4, 5)},
      {"no session", {"d1", {}, {}}, std::nullopt, "laptopcomputer.and.iphone", "Another device", true, {}},
      {"an unreadable date", {"d2", {}, "yesterday"}, "d1", "laptopcomputer.and.iphone", "Another device", true, {}},
  };
  for (const Case& c : cases) {
    const DeviceRow row = deviceRow(c.device, c.thisDevice);
    EXPECT_STREQ(row.symbol, c.symbol) << c.name;
    EXPECT_EQ(row.title, c.title) << c.name;
    EXPECT_EQ(row.offersSignOut, c.signOut) << c.name;
    EXPECT_EQ(row.added, c.added) << c.name;
  }
}

// The first argument has to be true for the section to show at all. With it, the section stays
// hidden for KeysNeed::link and shows for the three other needs tested.
TEST(DeviceSettingsRules, ScanSectionAndFooter) {
  EXPECT_FALSE(showsScanSection(false, bridge::KeysNeed::ready));
  EXPECT_TRUE(showsScanSection(true, bridge::KeysNeed::ready));
  EXPECT_TRUE(showsScanSection(true, bridge::KeysNeed::recoveryKey));
  EXPECT_TRUE(showsScanSection(true, bridge::KeysNeed::upgrade));
  EXPECT_FALSE(showsScanSection(true, bridge::KeysNeed::link));
  EXPECT_EQ(devicesFooter(), QString::fromUtf8("Use the \u2026 menu on a device you don't recognize to sign it out. It "
                                               "loses access to your messages."));
}

TEST(SecurityActivityRules, TwentyLabelsAndAnUnknownCodeAsItself) {
  const std::pair<const char*, const char*> labels[] = {
      {"device.registered", "A new device asked to sign in"},
      {"device.linked", "Device linked"},
      {"device.link-denied", "Sign-in declined"},
      {"device.removed", "Device removed"},
      {"recovery-key.set", "Recovery key saved"},
      {"recovery-key.used", "Recovery key used"},
      {"recovery-key.retired", "Old recovery key stopped working"},
      {"admin-recovery.requested", "Admin recovery requested"},
      {"admin-recovery.approved", "Admin recovery approved"},
      {"admin-recovery.denied", "Admin recovery declined"},
      {"admin-recovery.cancelled", "Admin recovery cancelled"},
      {"admin-recovery.completed", "Access restored by an admin"},
      {"lockdown", "Account locked down"},
      {"recovery-delay.changed", "Admin recovery delay changed"},
      {"admin.added", "Became an admin"},
      {"admin.removed", "No longer an admin"},
      {"org-recovery.created", "Organization's recovery key set up"},
      {"org-recovery.replaced", "Organization's recovery key replaced"},
      {"org-recovery.granted", "Received the organization's recovery key"},
      {"account.merged", "Another Corvane account merged into this one; its devices were signed out"},
  };
  for (const auto& [code, label] : labels) EXPECT_EQ(securityEventLabel(code), label) << code;
  // A code without a label is returned unchanged, so an event type added later still gives the row
  // some text.
  EXPECT_EQ(securityEventLabel("future.thing"), "future.thing");
}

// The line has up to three parts, time, place and browser with system, joined by a middle dot. A
// part with nothing to say is left out together with its separator, so an unreadable time makes
// the line start with the place.
TEST(SecurityActivityRules, DetailLinesTable) {
  const SettingsDates dates(kBerlin, QLocale(QLocale::English, QLocale::UnitedStates));
  struct Case {
    const char* name;
    model::SecurityEvent event;
    QString detail;
  };
  // Each event also gets a device id and a method with telling words in them, so that the loop
  // below can check that neither ever reaches the shown line.
  const auto event = [](std::string at, std::optional<std::string> city, std::optional<std::string> country,
                        std::optional<std::string> browser, std::optional<std::string> os) {
    model::SecurityEvent e;
    e.at = std::move(at);
    e.type = "device.linked";
    e.device = "d-secret";
    e.method = "qr-method";
    e.city = std::move(city);
    e.country = std::move(country);
    e.browser = std::move(browser);
    e.os = std::move(os);
    return e;
  };
  // An absent value and an empty one differ. City and country both present but empty are still
  // joined, giving ", ", while a single empty value produces an empty part, which is dropped. The
  // time "x" can't be read, so those cases show the other parts alone.
  const Case cases[] = {
      {"time", event("2025-06-05T13:30:00.000Z", {}, {}, {}, {}), "Jun 5, 2025, 3:30 PM"},
      {"time without fraction", event("2025-06-05T13:30:00Z", {}, {}, {}, {}), "Jun 5, 2025, 3:30 PM"},
      {"city", event("x", "Berlin", {}, {}, {}), "Berlin"},
      {"country", event("x", {}, "DE", {}, {}), "DE"},
      {"both", event("x", "Berlin", "DE", {}, {}), "Berlin, DE"},
      {"browser and os", event("x", {}, {}, "Firefox", "Linux"), "Firefox on Linux"},
      {"browser alone", event("x", {}, {}, "Firefox", {}), "Firefox"},
      {"unreadable time starts with the place", event("soon", "Berlin", "DE", "Firefox", "Linux"),
       QString::fromUtf8("Berlin, DE \u00b7 Firefox on Linux")},
      {"all three", event("2025-06-05T13:30:00Z", "Berlin", {}, {}, "Linux"),
       QString::fromUtf8("Jun 5, 2025, 3:30 PM \u00b7 Berlin \u00b7 Linux")},
      {"empty city and country give the separator", event("x", "", "", {}, {}), ", "},
      {"one empty value adds nothing", event("x", "", {}, "", {}), ""},
      {"nothing", event("", {}, {}, {}, {}), ""},
  };
  for (const Case& c : cases) {
    const QString detail = spaced(securityEventDetail(c.event, dates));
    EXPECT_EQ(detail, c.detail) << c.name;
    EXPECT_FALSE(detail.contains(QLatin1String("secret")) || detail.contains(QLatin1String("method"))) << c.name;
  }
}

// A new draft has no id, which sets it apart from a draft copied from an existing assistant.
TEST(AssistantDraft, NewDefaultsAndCopiesOfAnAssistant) {
  const AssistantDraft fresh;
  EXPECT_FALSE(fresh.id);
  EXPECT_EQ(fresh.provider, "workers-ai");
  EXPECT_EQ(fresh.model, "@cf/deepseek-ai/deepseek-v4.1-flash-1017");
  EXPECT_TRUE(fresh.enabled);
  EXPECT_EQ(fresh.dailyLimit, 300);
  EXPECT_FALSE(fresh.builtIn);

  // Both types are filled by position, and their orders differ: the draft has enabled before the
  // daily limit. "bot:a1" and "abcd" have no place in the draft and are not carried over.
  model::Assistant assistant{"a1", "bot:a1", "Helper", "help", "anthropic", "claude", "c1", "abcd", 120, false, true};
  const AssistantDraft copy = AssistantDraft::of(assistant);
  EXPECT_EQ(copy, (AssistantDraft{"a1", "Helper", "help", "anthropic", "claude", "c1", false, 120, true}));
}

// A draft is complete with a name, a model, a handle of at least two characters and, for a
// provider other than "workers-ai", a connection. Nothing is trimmed, so a name of one space is
// enough.
TEST(AssistantDraft, CompletenessTable) {
  struct Case {
    const char* name;
    AssistantDraft draft;
    bool complete;
  };
  const auto with = [](std::string name, std::string handle, std::string provider, std::string model,
                       std::optional<std::string> connection) {
    AssistantDraft d;
    d.name = std::move(name);
    d.handle = std::move(handle);
    d.provider = std::move(provider);
    d.model = std::move(model);
    d.connection = std::move(connection);
    return d;
  };
  // The handle's length is counted in graphemes, what a reader sees as one character. One flag
  // takes eight bytes yet counts as one and is too short; two flags take sixteen and count as two.
  // Counting bytes or code points would accept the single flag.
  const Case cases[] = {
      {"built-in provider needs no key", with("Ai", "ab", "workers-ai", "m", {}), true},
      {"no name", with("", "ab", "workers-ai", "m", {}), false},
      {"one-character handle", with("Ai", "a", "workers-ai", "m", {}), false},
      {"two graphemes of one flag each", with("Ai", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xf0\x9f\x87\xab\xf0\x9f\x87\xb7",
                                              "workers-ai", "m", {}), true},
      {"one flag is one grapheme", with("Ai", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", "workers-ai", "m", {}), false},
      {"no model", with("Ai", "ab", "workers-ai", "", {}), false},
      {"another provider without a key", with("Ai", "ab", "anthropic", "m", {}), false},
      {"another provider with a key", with("Ai", "ab", "anthropic", "m", "c1"), true},
      {"white space counts", with(" ", "  ", "workers-ai", " ", {}), true},
  };
  for (const Case& c : cases) EXPECT_EQ(isComplete(c.draft), c.complete) << c.name;
}

// The handle is sent in lower case, "AbC" as "abc", while the name keeps its spelling. The
// connection is left out for "workers-ai" although the draft still holds "c1". Comparing the whole
// dump also catches a key that should not be there.
TEST(AssistantDraft, BodyTable) {
  AssistantDraft draft;
  draft.name = "My AbC";
  draft.handle = "AbC";
  draft.connection = "c1";  // left from an earlier provider
  draft.dailyLimit = 310;
  kit::JSONValue::Object body = assistantBody(draft);
  EXPECT_EQ(kit::JSONValue(body).dump(),
            R"({"dailyLimit":310,"enabled":true,"handle":"abc","model":"@cf/deepseek-ai/deepseek-v4.1-flash-1017",)"
            R"("name":"My AbC","provider":"workers-ai"})");

  // The draft kept its connection all along, so switching to a provider that needs a key sends
  // "c1" without choosing it again.
  draft.provider = "anthropic";
  body = assistantBody(draft);
  EXPECT_EQ(body.at("connection"), kit::JSONValue("c1"));

  model::Assistant builtIn{"a0", "bot:ai", "Corvane AI", "ai", "workers-ai", "m", {}, {}, 500, true, true};
  AssistantDraft fromBuiltIn = AssistantDraft::of(builtIn);
  // Renaming must not touch the handle: the body still carries "ai".
  fromBuiltIn.name = "Renamed";
  body = assistantBody(fromBuiltIn);
  EXPECT_EQ(body.at("handle"), kit::JSONValue("ai"));
  EXPECT_EQ(body.at("provider"), kit::JSONValue("workers-ai"));
  EXPECT_EQ(body.at("dailyLimit").intValue(), 500);
}

// The key list holds the connections of the draft's provider, in their given order, after a prompt
// without a tag that stands for no choice. The label with markup is passed on letter for letter.
TEST(AssistantDraft, PickerItems) {
  AssistantDraft draft;
  draft.provider = "anthropic";
  const std::vector<model::AiConnection> connections{
      {"c1", "anthropic", "Legal", {}, "abcd", ""},
      {"c2", "openai", "Ops", {}, "wxyz", ""},
      {"c3", "anthropic", "<b>Team</b>", {}, "1234", ""},
  };
  EXPECT_TRUE(showsKeyPicker(draft));
  EXPECT_EQ(keyItems(draft, connections),
            (std::vector<PickerItem>{{"Choose a saved key", std::nullopt}, {"Legal", "c1"}, {"<b>Team</b>", "c3"}}));

  // A model that is not among the provider's known ones is added as the last item under its own
  // name, so the picker can show the current value. The loop checks that it appears just once.
  draft.model = "hand-typed";
  const std::vector<PickerItem> models = modelItems(draft);
  ASSERT_GE(models.size(), 2u);
  EXPECT_EQ(models.back(), (PickerItem{"hand-typed", "hand-typed"}));
  for (std::size_t i = 0; i + 1 < models.size(); ++i) EXPECT_NE(models[i].tag, "hand-typed");

  draft.provider = "openai";
  // No models are listed for this provider, and the typed model is not added to the empty list
  // either.
  EXPECT_TRUE(modelItems(draft).empty());
  draft.provider = "workers-ai";
  EXPECT_FALSE(showsKeyPicker(draft));
  // A known model is shown under a readable label, so its raw id must not appear as the text of an
  // item.
  draft.model = "@cf/deepseek-ai/deepseek-v4.1-flash-1017";
  for (const PickerItem& item : modelItems(draft)) EXPECT_NE(item.label, draft.model);
}

// A step is worth ten, and the result is then held between 10 and 5000: 4995 plus 10 would be 5005
// and becomes 5000. The range applies even without a step, so 0 turns into 10.
TEST(AssistantDraft, LimitStepsByTenWithinItsRange) {
  EXPECT_EQ(steppedLimit(300, 1), 310);
  EXPECT_EQ(steppedLimit(300, -1), 290);
  EXPECT_EQ(steppedLimit(10, -1), 10);
  EXPECT_EQ(steppedLimit(5000, 1), 5000);
  EXPECT_EQ(steppedLimit(4995, 1), 5000);
  EXPECT_EQ(steppedLimit(0, 0), 10);
}

TEST(ConnectionEntry, ProvidersAndCompletenessTable) {
  const std::vector<ProviderItem> providers = keyProviderItems();
  ASSERT_EQ(providers.size(), 12u);
  EXPECT_EQ(providers.front().label, "Anthropic (Claude)");
  EXPECT_EQ(providers.back().label, "Other (OpenAI-compatible API)");
  // "workers-ai" works without a saved key, so it has no place in the list of providers to enter a
  // key for.
  for (const ProviderItem& item : providers) EXPECT_NE(item.id, "workers-ai");

  struct Case {
    const char* name;
    ConnectionEntry entry;
    bool complete;
    std::string baseUrl;
  };
  // A key needs eight graphemes, whatever they are: eight blanks pass, and so do eight accented
  // letters of two bytes each. The label just has to be non-empty. A base URL is required for
  // "openai-compatible" alone.
  const Case cases[] = {
      {"7 characters", {"anthropic", "Legal", "1234567", ""}, false, ""},
      {"8 characters", {"anthropic", "Legal", "12345678", ""}, true, ""},
      {"8 graphemes of several bytes", {"anthropic", "L", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", ""}, true, ""},
      {"no label", {"anthropic", "", "12345678", ""}, false, ""},
      {"a blank label counts", {"anthropic", " ", "        ", ""}, true, ""},
      {"compatible without a URL", {"openai-compatible", "L", "12345678", ""}, false, ""},
      {"compatible with a URL", {"openai-compatible", "L", "12345678", "https://x"}, true, "https://x"},
      {"a hidden URL is not sent", {"openai", "L", "12345678", "https://x"}, true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isComplete(c.entry), c.complete) << c.name;
    // The URL typed for one provider can remain in the entry after a switch to another. It is sent
    // for "openai-compatible" and replaced by an empty string for "openai".
    EXPECT_EQ(sentBaseUrl(c.entry), c.baseUrl) << c.name;
  }
}

}  // namespace
}  // namespace corvane::app::desktop
