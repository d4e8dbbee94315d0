// The settings sheet's rules: the values beside its rows, the profile card's address and status,
// the account and about rows, the web pages, the controls' looks and the app lock page's plans.
#include <gtest/gtest.h>

#include "app/desktop/settings/AppLockRules.h"
#include "app/desktop/settings/SettingsHomeRules.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

using namespace std::chrono_literals;

// sys_days counts from midnight UTC, so this is 10:00 UTC on 5 June 2025. The tables place their
// pauses around it: one ending at 12:00 is still running, one ending at 09:00 is over.
const model::Instant kNow = std::chrono::sys_days{std::chrono::June / 5 / 2025} + 10h;

// A running pause wins over the level, so "off" with a pause until 12:00 reads "Paused". Once the
// pause has ended or its text can't be read as a time, the level decides again. A level the rules
// don't know, such as "loud", reads as "Every message".
TEST(SettingsHomeRules, NotificationValue) {
  struct Case {
    const char* level;
    std::optional<std::string> pausedUntil;
    const char* value;
  };
  const Case cases[] = {
      {"mentions", "2025-06-05T12:00:00.000Z", "Paused"},
      {"off", "2025-06-05T12:00:00Z", "Paused"},
      {"mentions", "2025-06-05T09:00:00Z", "Mentions only"},  // a pause that ended
      {"all", "not a date", "Every message"},
      {"all", std::nullopt, "Every message"},
      {"loud", std::nullopt, "Every message"},
      {"mentions", std::nullopt, "Mentions only"},
      {"off", std::nullopt, "Nothing"},
  };
  for (const Case& each : cases) {
    model::UserPrefs prefs;
    prefs.notify.level = each.level;
    prefs.notify.pausedUntil = each.pausedUntil;
    EXPECT_EQ(notificationValue(prefs, kNow), each.value) << each.level << " " << each.pausedUntil.value_or("-");
  }
}

// The switch is looked at before the method: a lock that is off reads "Off" even with the owner
// check chosen and named. When it is on, a PIN lock ignores the owner check's name, while an owner
// lock shows that name, or plain "On" when there is none.
TEST(SettingsHomeRules, AppLockAndFolderValues) {
  struct Case {
    bool enabled;
    lock::Method method;
    std::optional<std::string> name;
    const char* value;
  };
  const Case cases[] = {
      {false, lock::Method::pin, std::nullopt, "Off"},
      {false, lock::Method::biometric, "Login password", "Off"},
      {true, lock::Method::pin, "Login password", "PIN"},
      {true, lock::Method::biometric, "Login password", "Login password"},
      {true, lock::Method::biometric, std::nullopt, "On"},
  };
  for (const Case& each : cases) {
    lock::Stored stored;
    stored.enabled = each.enabled;
    stored.method = each.method;
    EXPECT_EQ(appLockValue(stored, each.name), each.value) << each.value;
  }
  // Default preferences hold no folders, and the row then shows the text "0" and not an empty
  // value.
  model::UserPrefs prefs;
  EXPECT_EQ(foldersValue(prefs), "0");
  prefs.folders = {{"a", "A"}, {"b", "B"}, {"c", "C"}};
  EXPECT_EQ(foldersValue(prefs), "3");
  EXPECT_EQ(versionLine("2.1 (40)"), "Corvane Chat 2.1 (40) · A Corvane product");
}

// An empty address counts as a missing one, so both fall back to the second argument. With
// neither, the result is an empty string.
TEST(SettingsHomeRules, ProfileAddressAndStatus) {
  EXPECT_EQ(profileAddress(std::string("ada@example.com"), "org-1"), "ada@example.com");
  EXPECT_EQ(profileAddress(std::string(""), "org-1"), "org-1");
  EXPECT_EQ(profileAddress(std::nullopt, "org-1"), "org-1");
  EXPECT_EQ(profileAddress(std::nullopt, ""), "");

  EXPECT_TRUE(statusDotIsSuccess("auto"));
  // Every other status, including an unknown or empty one, must leave the dot without the success
  // look.
  for (const char* other : {"busy", "away", "dnd", "invisible", "xyz", ""}) EXPECT_FALSE(statusDotIsSuccess(other));
  EXPECT_EQ(statusChoiceIndex("auto"), 0);
  EXPECT_EQ(statusChoiceIndex("invisible"), 4);
  // An unknown status selects no choice instead of falling back to the first. The match is exact,
  // so "Busy" with a capital finds nothing either.
  EXPECT_EQ(statusChoiceIndex("xyz"), std::nullopt);
  EXPECT_EQ(statusChoiceIndex("Busy"), std::nullopt);

  // An empty stored theme stands for "system"; a set one is passed through as it is.
  EXPECT_EQ(themeValue(""), "system");
  EXPECT_EQ(themeValue("dark"), "dark");
  // ASSERT ends the test here when the size is wrong, so the index 2 below can't read past the
  // end.
  ASSERT_EQ(themeOptions().size(), 3u);
  EXPECT_STREQ(themeOptions()[2].value, "dark");
}

// The audience decides the number of rows: two for staff, three for customers, whose last row
// deletes the account. The checks go by position, so the order of the rows is part of the rule.
TEST(SettingsHomeRules, AccountRowsByAudienceAndAboutRows) {
  const std::vector<SettingsRow> staff = accountRows(model::Audience::staff);
  const std::vector<SettingsRow> customer = accountRows(model::Audience::customer);
  ASSERT_EQ(staff.size(), 2u);
  ASSERT_EQ(customer.size(), 3u);
  EXPECT_EQ(customer[0].control, "Log out");
  EXPECT_FALSE(customer[0].danger);
  EXPECT_EQ(customer[1].title, "Log out and remove this computer's keys");
  EXPECT_EQ(customer[1].control, "Remove");
  EXPECT_TRUE(customer[1].danger);
  EXPECT_EQ(customer[2].action, SettingsAction::deleteAccount);
  EXPECT_TRUE(customer[2].danger);
  // The row titles must suit any desktop platform: they speak of "this computer" and must not name
  // a Mac.
  for (const SettingsRow& row : customer) EXPECT_EQ(row.title.contains("Mac"), false);

  const std::vector<SettingsRow> about = aboutRows();
  ASSERT_EQ(about.size(), 4u);
  EXPECT_EQ(about[1].title, "How the encryption works");
  EXPECT_TRUE(about[1].subtitle.isEmpty());
  EXPECT_EQ(about[2].action, SettingsAction::help);
  // An empty control text marks a row that opens a page, whereas "Copy" in the next row is the
  // label of a button.
  EXPECT_TRUE(about[2].control.isEmpty()) << "a page row";
  EXPECT_EQ(about[3].control, "Copy");
}

TEST(SettingsHomeRules, WebPagesOnTheDeploymentsAuthorities) {
  struct Case {
    const char* issuer;
    const char* apiRoot;
    const char* deleteAccount;
    const char* security;
    const char* protocol;
  };
  const Case cases[] = {
      {"https://accounts.corvane.com/api/auth", "https://chat.corvane.com/api", "https://accounts.corvane.com/account#delete",
       "https://chat.corvane.com/security", "https://chat.corvane.com/protocol"},
      {"https://127.0.0.1:8443/api/auth", "https://127.0.0.1:8443/api", "https://127.0.0.1:8443/account#delete",
       "https://127.0.0.1:8443/security", "https://127.0.0.1:8443/protocol"},
      // Only the authority is taken: path, query, user and another scheme are dropped.
      {"http://user@id.example:9000/x?y=1", "wss://svc.example/api/v2", "https://id.example:9000/account#delete",
       "https://svc.example/security", "https://svc.example/protocol"},
      {"", "not a url", "", "", ""},
  };
  // The built-in deployment: the account host of its issuer, the service host of its API root.
  const SettingsAddresses builtIn = settingsAddresses(kit::AuthDeployment::builtIn());
  // The expected hosts are read from the deployment itself, so this part keeps holding when the
  // built-in addresses change.
  const QUrl issuer(QString::fromStdString(kit::AuthDeployment::builtIn().centralIssuer));
  const QUrl apiRoot(QString::fromStdString(kit::AuthDeployment::builtIn().apiRoot));
  EXPECT_EQ(builtIn.deleteAccount.host(), issuer.host());
  // QUrl keeps the fragment apart from the path, so "#delete" is not part of what is compared
  // here.
  EXPECT_EQ(builtIn.deleteAccount.path(), "/account");
  EXPECT_EQ(builtIn.security.host(), apiRoot.host());
  EXPECT_EQ(builtIn.protocol.scheme(), "https");
  EXPECT_FALSE(builtIn.security.host().isEmpty());
  for (const Case& each : cases) {
    kit::AuthDeployment deployment;
    deployment.centralIssuer = each.issuer;
    deployment.apiRoot = each.apiRoot;
    const SettingsAddresses pages = settingsAddresses(deployment);
    EXPECT_EQ(pages.deleteAccount.toString(), each.deleteAccount) << each.issuer;
    EXPECT_EQ(pages.security.toString(), each.security) << each.apiRoot;
    EXPECT_EQ(pages.protocol.toString(), each.protocol) << each.apiRoot;
  }
}

// The owner check's name is lowered to fit mid-sentence: "Login password" becomes "your login
// password". Without a name the sentence offers the PIN alone.
TEST(AppLockRules, ExplanationDelaysAndOptions) {
  EXPECT_EQ(lockExplanation(std::string("Login password")),
            "Asks for your login password or a PIN to open Chat, so someone holding your unlocked computer can't "
            "read your conversations.");
  EXPECT_EQ(lockExplanation(std::nullopt),
            "Asks for a PIN to open Chat, so someone holding your unlocked computer can't read your conversations.");
  EXPECT_EQ(ownerCheckFailedText(), "Your login password didn't confirm, so the lock wasn't changed.");

  ASSERT_EQ(lockDelayChoices().size(), 6u);
  EXPECT_EQ(lockDelayIndex(0), 0);
  EXPECT_EQ(lockDelayIndex(3600), 5);
  // A delay has to equal one of the choices. 45 is not rounded to a neighbour, and neither it nor
  // a negative value selects a row.
  EXPECT_EQ(lockDelayIndex(45), std::nullopt);
  EXPECT_EQ(lockDelayIndex(-1), std::nullopt);

  // Folds title and tick into one string per option, so one comparison covers which options are
  // shown, their order and which one is checked.
  auto titles = [](const std::vector<UnlockOption>& options) {
    QStringList shown;
    for (const UnlockOption& each : options) shown.append(each.title + (each.checked ? " ✓" : ""));
    return shown;
  };
  // The method is left at its default, and the ticks expected below rely on that default being the
  // PIN.
  lock::Stored pin;
  pin.enabled = true;
  lock::Stored owner = pin;
  owner.method = lock::Method::biometric;
  EXPECT_EQ(titles(unlockOptions(pin, std::string("Login password"))),
            (QStringList{"Login password", "Chat PIN ✓", "Change PIN"}));
  // "Change PIN" goes away here because the lock doesn't use a PIN; choosing "Chat PIN" is the way
  // to set one.
  EXPECT_EQ(titles(unlockOptions(owner, std::string("Login password"))),
            (QStringList{"Login password ✓", "Chat PIN"}));
  EXPECT_EQ(titles(unlockOptions(pin, std::nullopt)), (QStringList{"Chat PIN ✓", "Change PIN"}));
  // The lock still uses the owner check but this computer offers none, so the PIN is listed
  // without a tick and nothing appears as chosen.
  EXPECT_EQ(titles(unlockOptions(owner, std::nullopt)), (QStringList{"Chat PIN"}));
}

// A plan pairs whether proof is needed first with the change to make. In this table proof is asked
// for exactly when the lock is on and the request would change something; a lock that is off asks
// for none, and neither does choosing the method already in use.
TEST(AppLockRules, EveryChangeAndTheProofItNeeds) {
  lock::Stored off;
  lock::Stored pin;
  pin.enabled = true;
  lock::Stored owner = pin;
  owner.method = lock::Method::biometric;
  struct Case {
    const char* name;
    lock::Stored stored;
    bool biometry;
    LockRequest request;
    LockPlan plan;
  };
  // choosePin and changePin differ on a PIN lock: choosing the PIN again does nothing, while
  // changing it asks for proof and starts a new PIN. Switching on prefers the owner check and
  // falls back to a PIN when biometry is false.
  const Case cases[] = {
      {"off, on with the owner check", off, true, LockRequest::switchOn, {false, LockChange::startBiometric}},
      {"off, on without it", off, false, LockRequest::switchOn, {false, LockChange::startPin}},
      {"PIN lock off", pin, true, LockRequest::switchOff, {true, LockChange::disable}},
      {"owner lock off", owner, true, LockRequest::switchOff, {true, LockChange::disable}},
      {"PIN to owner check", pin, true, LockRequest::chooseBiometric, {true, LockChange::startBiometric}},
      {"owner check to PIN", owner, true, LockRequest::choosePin, {true, LockChange::startPin}},
      {"change the PIN", pin, true, LockRequest::changePin, {true, LockChange::startPin}},
      {"the PIN already in use", pin, true, LockRequest::choosePin, {false, LockChange::nothing}},
      {"the owner check already in use", owner, true, LockRequest::chooseBiometric, {false, LockChange::nothing}},
      {"off, already off", off, true, LockRequest::switchOff, {false, LockChange::disable}},
      {"off, a PIN chosen", off, false, LockRequest::changePin, {false, LockChange::startPin}},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(planLockRequest(each.stored, each.biometry, each.request), each.plan) << each.name;
  }
}

}  // namespace
}  // namespace corvane::app::desktop
