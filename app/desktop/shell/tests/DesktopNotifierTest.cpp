// Which messages notify and what they say; and, on a private session bus with a fake notification
// service, what is posted and what a click hands back.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QTimeZone>

#include "app/async/tests/TestSupport.h"
#include "app/desktop/shell/DesktopNotifier.h"
#include "app/desktop/shell/NotificationRules.h"
#include "app/desktop/testing/DesktopLogCapture.h"

namespace corvane::app::desktop {
namespace {

// Checks the notification rules as plain functions at a fixed time, then runs DesktopNotifier
// against a fake service on the session bus. The fake's answer about its capabilities decides
// whether a body is escaped, and the id it returns for a post ties a later click to that post's
// userInfo. The bus tests skip unless CORVANE_PLATFORM_PRIVATE_BUS is set, because the fake must
// own the well-known notification name, which a desktop's own service would already hold. Calls,
// replies and signals arrive through the event loop, so each bus test pumps until a condition
// holds before it checks a result.
IncomingMessage someonesMessage(std::string room = "r1") {
  return IncomingMessage{std::move(room), "Design", "bob", "Bob", "See <b>this</b>", false};
}

// A fixed moment in UTC, so the pause and quiet-hour results depend on neither the machine's clock
// nor its time zone.
model::Instant noonUtc() {
  return model::Instant(std::chrono::milliseconds(QDateTime(QDate(2026, 12, 14), QTime(12, 0), QTimeZone::utc())
                                                      .toMSecsSinceEpoch()));
}

TEST(MessageNotificationRuleTest, LevelsActivityAndOwnMessages) {
  model::UserPrefs prefs;  // level "all"
  const model::Instant now = noonUtc();
  // The third argument is the reader's own id, compared with the sender "bob"; the fourth tells
  // whether the window is active. Each of the next two lines changes just one of them to turn the
  // answer around.
  EXPECT_TRUE(messageNotificationWanted(prefs, someonesMessage(), "alice", false, now));
  EXPECT_FALSE(messageNotificationWanted(prefs, someonesMessage(), "alice", true, now)) << "window active";
  EXPECT_FALSE(messageNotificationWanted(prefs, someonesMessage(), "bob", false, now)) << "one's own";

  model::UserPrefs mentions;
  mentions.notify.level = "mentions";
  IncomingMessage mentioning = someonesMessage();
  mentioning.mentionsMe = true;
  EXPECT_FALSE(messageNotificationWanted(mentions, someonesMessage(), "alice", false, now));
  EXPECT_TRUE(messageNotificationWanted(mentions, mentioning, "alice", false, now));

  model::UserPrefs roomOff;
  // A room's own setting wins over the general level: r1 is silent although the level is "all",
  // and r2, which has no entry, still notifies.
  roomOff.rooms["r1"].notify = "off";
  EXPECT_FALSE(messageNotificationWanted(roomOff, someonesMessage("r1"), "alice", false, now));
  EXPECT_TRUE(messageNotificationWanted(roomOff, someonesMessage("r2"), "alice", false, now));
  // Starts from the "mentions" level, under which this message without a mention is refused. "all"
  // on r1 lets it through, while "default" below falls back to the general level and refuses it
  // again.
  model::UserPrefs roomAll = mentions;
  roomAll.rooms["r1"].notify = "all";
  EXPECT_TRUE(messageNotificationWanted(roomAll, someonesMessage("r1"), "alice", false, now));
  roomAll.rooms["r1"].notify = "default";
  EXPECT_FALSE(messageNotificationWanted(roomAll, someonesMessage("r1"), "alice", false, now));

  model::UserPrefs paused;
  // At noon a pause until 13:00 still holds; the one until 11:00 below has run out and no longer
  // counts, though the setting is still there.
  paused.notify.pausedUntil = "2026-12-14T13:00:00Z";
  EXPECT_FALSE(messageNotificationWanted(paused, someonesMessage(), "alice", false, now));
  paused.notify.pausedUntil = "2026-12-14T11:00:00Z";
  EXPECT_TRUE(messageNotificationWanted(paused, someonesMessage(), "alice", false, now));

  model::UserPrefs quiet;
  // Noon lies between 11:30 and 12:30, so the message is held back although the level is "all" and
  // the window is inactive.
  quiet.notify.quiet = model::UserPrefs::Quiet{"11:30", "12:30", "UTC"};
  EXPECT_FALSE(messageNotificationWanted(quiet, someonesMessage(), "alice", false, now));
}

TEST(MessageNotificationRuleTest, QuietHoursByZoneAndOverMidnight) {
  const QDateTime noon(QDate(2026, 12, 14), QTime(12, 0), QTimeZone::utc());
  using Quiet = model::UserPrefs::Quiet;
  EXPECT_TRUE(inQuietHours(Quiet{"11:00", "13:00", "UTC"}, noon));
  EXPECT_FALSE(inQuietHours(Quiet{"12:30", "13:00", "UTC"}, noon));
  EXPECT_TRUE(inQuietHours(Quiet{"12:00", "12:01", "UTC"}, noon)) << "the start is inside";
  EXPECT_FALSE(inQuietHours(Quiet{"11:00", "12:00", "UTC"}, noon)) << "the end is outside";
  // Noon in UTC is 21:00 in Tokyo.
  EXPECT_FALSE(inQuietHours(Quiet{"22:00", "07:00", "Asia/Tokyo"}, noon));
  // A start later than the end means the span runs into the next day: 21:00 is past 20:00, so it
  // is inside. With the 22:00 start above, 21:00 is too early for the evening part and too late
  // for the morning part.
  EXPECT_TRUE(inQuietHours(Quiet{"20:00", "07:00", "Asia/Tokyo"}, noon)) << "a span over midnight";
  // An unknown zone, a span whose start equals its end, and an hour that does not exist each count
  // as no quiet hours, so a setting that cannot be read lets messages through instead of silencing
  // them.
  EXPECT_FALSE(inQuietHours(Quiet{"11:00", "13:00", "Nowhere/Atlantis"}, noon));
  EXPECT_FALSE(inQuietHours(Quiet{"12:00", "12:00", "UTC"}, noon));
  EXPECT_FALSE(inQuietHours(Quiet{"25:00", "13:00", "UTC"}, noon));
}

TEST(MessageNotificationRuleTest, TextsAndTheChatMap) {
  const DesktopNotification shown = messageNotification(someonesMessage(), NotificationDetail::preview);
  EXPECT_EQ(shown.summary, QStringLiteral("Design"));
  // The markup characters stay as typed here. Escaping is left to the notifier, since it depends
  // on what the running service reads.
  EXPECT_EQ(shown.body, QStringLiteral("Bob: See <b>this</b>"));
  EXPECT_EQ(clickedRoom(shown.userInfo), "r1");
  EXPECT_FALSE(showsWhileInFront(shown.userInfo));
  EXPECT_EQ(messageNotification(someonesMessage(), NotificationDetail::room).body, QStringLiteral("New message"));
  const DesktopNotification alert = securityAlertNotification({"recovery-key-used"});
  EXPECT_EQ(alert.summary, QStringLiteral("Your recovery key was used"));
  // Unlike a message, a security alert is shown even while the program is in front, and it carries
  // no room, so a click on it has none to open.
  EXPECT_TRUE(showsWhileInFront(alert.userInfo));
  EXPECT_EQ(clickedRoom(alert.userInfo), std::nullopt);
}

// The desktop's notification service on a connection of its own: notes each Notify call.
class RecordingNotificationService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  explicit RecordingNotificationService(const QString& connectionName,
                                        QStringList capabilities = {QStringLiteral("body"),
                                                                    QStringLiteral("body-markup")})
      : capabilities_(std::move(capabilities)), connectionName_(connectionName) {
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_);
    // The object is exported before the name is taken, so a caller that finds the name also finds
    // something to answer it. One failed step stops the rest and leaves registered false.
    registered = bus.isConnected() &&
                 bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                    QDBusConnection::ExportAllSlots) &&
                 bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
  }
  // Gives the name back explicitly before dropping the connection, so a second fake in the same
  // test can take it, as the restart test does.
  ~RecordingNotificationService() override {
    QDBusConnection bus(connectionName_);
    bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    QDBusConnection::disconnectFromBus(connectionName_);
  }
  // Sends the signal a real service sends when the notification itself is clicked, under the
  // action key "default". It is a broadcast and the id is not checked against the posts, so tests
  // can also send ids that were never given out.
  void click(uint id) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    signal << id << QStringLiteral("default");
    QDBusConnection(connectionName_).send(signal);
  }

  // Tests assert this first: without the name no call would reach the fake, and the waits would
  // fail for an unrelated reason.
  bool registered = false;
  struct Posted {
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
  };
  std::vector<Posted> posted;
  // Lets a test tell a fresh question to a restarted service from an answer remembered from the
  // previous one.
  int capabilityQuestions = 0;

 public slots:
  // The slots are exported under their C++ names, so this name and Notify must stay exactly as the
  // notification protocol spells them.
  QStringList GetCapabilities() {
    ++capabilityQuestions;
    return capabilities_;
  }
  // The parameter types form the D-Bus signature of the call. Changing one, even of an unnamed
  // parameter, would keep the notifier's call from matching this slot.
  uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap& hints, int) {
    posted.push_back({summary, body, actions, hints});
    // The count after adding serves as the id: the first post gets 1, the second 2. No post gets
    // 0, which the protocol does not allow as an id.
    return static_cast<uint>(posted.size());
  }

 private:
  QStringList capabilities_;
  QString connectionName_;
};

TEST(DesktopNotifierTest, PostsToTheServiceAndHandsBackAClick) {
  if (qEnvironmentVariableIsEmpty("CORVANE_PLATFORM_PRIVATE_BUS")) GTEST_SKIP() << "needs a private session bus";
  RecordingNotificationService service(QStringLiteral("shell-notification-service"));
  ASSERT_TRUE(service.registered);
  std::vector<QVariantMap> clicks;
  DesktopNotifier notifier([&](const QVariantMap& userInfo) { clicks.push_back(userInfo); });
  std::vector<uint> ids;
  // The ids are taken from the notifier's signal and not from the fake, so a click is sent only
  // after the notifier itself has reported the post.
  QObject::connect(&notifier, &DesktopNotifier::posted, [&](uint id) { ids.push_back(id); });
  // The capabilities' answer first: the body is escaped because the service reads markup.
  ASSERT_TRUE(async::testing::pumpUntil([&] { return notifier.knowsCapabilities(); }));

  notifier.post(messageNotification(someonesMessage(), NotificationDetail::preview));
  ASSERT_TRUE(async::testing::pumpUntil([&] { return ids.size() == 1; }));
  ASSERT_EQ(service.posted.size(), 1u);
  EXPECT_EQ(service.posted[0].summary, QStringLiteral("Design"));
  EXPECT_EQ(service.posted[0].body, QStringLiteral("Bob: See &lt;b&gt;this&lt;/b&gt;")) << "escaped for markup";
  EXPECT_EQ(service.posted[0].hints.value(QStringLiteral("x-corvane-chat-room")).toString(), QStringLiteral("r1"));
  EXPECT_EQ(service.posted[0].hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("com.corvane.chat"));

  service.click(ids[0]);
  ASSERT_TRUE(async::testing::pumpUntil([&] { return clicks.size() == 1; }));
  EXPECT_EQ(clickedRoom(clicks[0]), "r1");
  notifier.post(messageNotification(someonesMessage(), NotificationDetail::preview));
  ASSERT_TRUE(async::testing::pumpUntil([&] { return ids.size() == 2; }));
  // The first id has already been clicked and 99 was never given out, so neither may add an entry
  // to clicks.
  service.click(ids[0]);
  service.click(99);
  // The service's signals come in the order it sent them: once the click on the second
  // notification is here, the two before it would be too.
  service.click(ids[1]);
  // Waits for at least two, so a surplus click shows up in the exact count below and not as a wait
  // that runs out.
  ASSERT_TRUE(async::testing::pumpUntil([&] { return clicks.size() >= 2; }));
  EXPECT_EQ(clicks.size(), 2u) << "a click counts once, and only for our own notifications";
}

TEST(DesktopNotifierTest, EscapesTheBodyUntilTheServiceSaysItReadsNoMarkup) {
  if (qEnvironmentVariableIsEmpty("CORVANE_PLATFORM_PRIVATE_BUS")) GTEST_SKIP() << "needs a private session bus";
  RecordingNotificationService plain(QStringLiteral("shell-plain-notifications"), {QStringLiteral("body")});
  ASSERT_TRUE(plain.registered);
  DesktopNotifier notifier([](const QVariantMap&) {});
  // Posted before the capabilities' answer arrives.
  notifier.post(messageNotification(someonesMessage(), NotificationDetail::preview));
  // Watches the fake's own list, because this test needs only the text that arrived and not the
  // id.
  ASSERT_TRUE(async::testing::pumpUntil([&] { return plain.posted.size() == 1; }));
  EXPECT_EQ(plain.posted[0].body, QStringLiteral("Bob: See &lt;b&gt;this&lt;/b&gt;")) << "capabilities unknown";
  // Escaping stops only once the answer has come and lists "body" without "body-markup". Until
  // then the notifier takes the cautious side, as the first post shows.
  ASSERT_TRUE(async::testing::pumpUntil([&] { return !notifier.escapesBody(); }));
  notifier.post(messageNotification(someonesMessage(), NotificationDetail::preview));
  ASSERT_TRUE(async::testing::pumpUntil([&] { return plain.posted.size() == 2; }));
  EXPECT_EQ(plain.posted[1].body, QStringLiteral("Bob: See <b>this</b>")) << "a service without body markup";
}

TEST(DesktopNotifierTest, AsksANewOwnerOfTheServiceForItsCapabilities) {
  if (qEnvironmentVariableIsEmpty("CORVANE_PLATFORM_PRIVATE_BUS")) GTEST_SKIP() << "needs a private session bus";
  // The program starts before the notification service: its question fails.
  testing::DesktopLogCapture log;
  DesktopNotifier notifier([](const QVariantMap&) {});
  // The log line shows that the question has failed. Without this wait, the two checks below would
  // also hold merely because no answer had come yet.
  ASSERT_TRUE(async::testing::pumpUntil([&] { return !log.lines().empty(); }));
  EXPECT_FALSE(notifier.knowsCapabilities());
  EXPECT_TRUE(notifier.escapesBody());

  // Held by pointer so that the service can be ended in the middle of the test while the notifier
  // lives on.
  auto plain = std::make_unique<RecordingNotificationService>(QStringLiteral("shell-late-notifications"),
                                                              QStringList{QStringLiteral("body")});
  ASSERT_TRUE(plain->registered);
  // Nothing in the test asks again: the notifier puts the question itself when the name gains an
  // owner. The count of one also shows that the earlier failed question never reached this
  // service.
  ASSERT_TRUE(async::testing::pumpUntil([&] { return plain->capabilityQuestions == 1 && !notifier.escapesBody(); }));
  notifier.post(messageNotification(someonesMessage(), NotificationDetail::preview));
  ASSERT_TRUE(async::testing::pumpUntil([&] { return plain->posted.size() == 1; }));
  EXPECT_EQ(plain->posted[0].body, QStringLiteral("Bob: See <b>this</b>"));

  // The service restarts, now reading markup.
  plain.reset();
  RecordingNotificationService marking(QStringLiteral("shell-restarted-notifications"));
  ASSERT_TRUE(marking.registered);
  // Asked after the new owner came, so its answer is the restarted service's.
  ASSERT_TRUE(async::testing::pumpUntil([&] { return marking.capabilityQuestions == 1; }));
  // The count above shows only that the question arrived; the answer still has to travel back
  // before the next post.
  ASSERT_TRUE(async::testing::pumpUntil([&] { return notifier.knowsCapabilities(); }));
  notifier.post(messageNotification(someonesMessage(), NotificationDetail::preview));
  ASSERT_TRUE(async::testing::pumpUntil([&] { return marking.posted.size() == 1; }));
  EXPECT_EQ(marking.posted[0].body, QStringLiteral("Bob: See &lt;b&gt;this&lt;/b&gt;"));
}

TEST(DesktopNotifierTest, WithoutAServiceEachFailedCallIsLoggedWithoutTheMessage) {
  if (qEnvironmentVariableIsEmpty("CORVANE_PLATFORM_PRIVATE_BUS")) GTEST_SKIP() << "needs a private session bus";
  testing::DesktopLogCapture log;
  DesktopNotifier notifier([](const QVariantMap&) {});
  // The first line comes from the capabilities question, which the notifier asks without a post.
  // Waiting for it here fixes the order of the two lines checked below.
  ASSERT_TRUE(async::testing::pumpUntil([&] { return log.lines().size() == 1; }));
  notifier.post(messageNotification(someonesMessage(), NotificationDetail::preview));
  ASSERT_TRUE(async::testing::pumpUntil([&] { return log.lines().size() == 2; }));
  const std::vector<std::string> lines = log.lines();
  // Only the beginning is compared, so wording that follows the error's name may vary.
  EXPECT_TRUE(lines[0].starts_with(
      "asking the notification service's capabilities failed: org.freedesktop.DBus.Error.ServiceUnknown"))
      << lines[0];
  // Compared as a whole, so neither the room's name nor the message text can have slipped into the
  // log line.
  EXPECT_EQ(lines[1], "posting a notification failed: org.freedesktop.DBus.Error.ServiceUnknown");
}

}  // namespace
}  // namespace corvane::app::desktop

#include "DesktopNotifierTest.moc"
