// Start-up, sign-in, opening the session, resets and sign-out, over gated fakes.
#include <QSettings>

#include "app/kit/service/UserMessage.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::model::testing {
namespace {

using ModelLifecycleTest = ModelFixture;

// Builds a queued message whose text is its own msgId, so a test can tell messages apart by id.
// The id is put into the JSON unescaped and therefore must hold no quote or backslash.
bridge::QueuedMessage queuedMessage(const std::string& room, const std::string& msgId, std::int64_t at) {
  return bridge::QueuedMessage{room, msgId, R"({"kind":"message","text":")" + msgId + "\"}", at};
}

// With nobody signed in, start() still subscribes to the sign-in's events before it settles on
// signedOut, so a later event can reach the model. No core is made on this path.
TEST_F(ModelLifecycleTest, StartWithoutASignInShowsSignIn) {
  makeModel();
  ASSERT_TRUE(run(model->start()));
  EXPECT_EQ(model->phase(), AppModel::Phase::signedOut);
  EXPECT_EQ(signIn().queues.size(), 1u) << "the sign-in's events are watched";
  EXPECT_TRUE(cores.empty());
}

TEST_F(ModelLifecycleTest, DraftsThatOlderVersionsKeptInTheSettingsAreRemoved) {
  const QString file = QString::fromStdString((storeFixture.root / "settings" / "standard.ini").string());
  // The temporary QSettings writes its value out when it is destroyed at the end of this
  // statement, so the file holds the draft before UserDefaults opens the same folder.
  QSettings(file, QSettings::IniFormat).setValue(QStringLiteral("draft:u1:r1:"), QStringLiteral("old words"));
  // Replaces the fixture's defaults before makeModel(), because the model has to be built over
  // settings that already contain the old key.
  storeFixture.defaults = std::make_shared<kit::UserDefaults>(storeFixture.root / "settings");
  makeModel();
  EXPECT_TRUE(QSettings(file, QSettings::IniFormat).childKeys().filter(QStringLiteral("draft:")).isEmpty());
  EXPECT_FALSE(storeFixture.defaults->removeDrafts()) << "none left";
}

TEST_F(ModelLifecycleTest, OpeningRunsItsStepsInOrder) {
  // The two rooms are interleaved on purpose. Grouping by room must give r2 the lines m1 and m3
  // and r1 the line m2, which a queue already sorted by room would not prove.
  queuedAtOpen = {queuedMessage("r2", "m1", 1), queuedMessage("r1", "m2", 2), queuedMessage("r2", "m3", 3)};
  openReady();
  // The whole log is compared, so a step that is added, dropped or swapped fails here. The session
  // and its socket come first, and the outbox is read before the permission is asked for.
  EXPECT_EQ(*log, (std::vector<std::string>{"session", "socket", "start(ready)", "pushOwner " + aliceOwner, "outbox",
                                            "permission", "permission task ran"}));
  EXPECT_TRUE(storeExists(aliceOwner)) << "the store was opened before the session";
  EXPECT_EQ(model->owner(), aliceOwner);
  EXPECT_EQ(storeFixture.defaults->pushOwner(), aliceOwner);
  EXPECT_EQ(model->session(), cores.at(0));

  // Queued messages of two rooms are pending lines per room, in the core's order.
  const auto& outbox = model->outbox();
  ASSERT_EQ(outbox.size(), 2u);
  ASSERT_EQ(outbox.at("r2").size(), 2u);
  EXPECT_EQ(outbox.at("r2")[0].msgId, "m1");
  EXPECT_EQ(outbox.at("r2")[1].msgId, "m3");
  EXPECT_EQ(outbox.at("r1").at(0).msgId, "m2");
  for (const auto& [room, lines] : outbox) {
    for (const Line& line : lines) {
      EXPECT_TRUE(line.pending);
      EXPECT_EQ(line.user, "alice");
    }
  }
}

TEST_F(ModelLifecycleTest, AnAddressWithoutAnAtSignIsRefusedAndNothingStored) {
  makeModel();
  // The spaces around the address show that trimming does not rescue it: what is left still has no
  // at sign. The refusal comes before anything is written or the sign-in is called.
  ASSERT_TRUE(run(model->signIn("  ann.corvane.com ")));
  EXPECT_EQ(model->error(), "Enter your work email.");
  EXPECT_FALSE(storeFixture.defaults->lastEmail());
  EXPECT_FALSE(storeFixture.defaults->audience());
  EXPECT_TRUE(signIn().hints.empty());
  // start() was not run in this test, so the phase is still the first one. A refused address must
  // not move it to signedOut.
  EXPECT_EQ(model->phase(), AppModel::Phase::starting);
}

// An address of the audience already in use must reuse the same sign-in object and its one
// subscription. A second queue here would mean that events reach the model twice.
TEST_F(ModelLifecycleTest, TheSameAudienceKeepsTheSignInAndItsWatcher) {
  makeModel();
  ASSERT_TRUE(run(model->start()));
  const auto auth = model->auth();
  ASSERT_TRUE(run(model->signIn(" ann@example.com\n")));
  // The leading space and the trailing newline are gone both from the stored address and from the
  // hint given to the sign-in.
  EXPECT_EQ(storeFixture.defaults->lastEmail(), "ann@example.com");
  EXPECT_EQ(signIn().hints, std::vector<std::string>{"ann@example.com"});
  EXPECT_EQ(model->auth(), auth);
  EXPECT_EQ(signIns.size(), 1u);
  EXPECT_EQ(signIn().queues.size(), 1u);
  EXPECT_EQ(signIn().unsubscribed, 0);
  EXPECT_FALSE(storeFixture.defaults->audience()) << "the audience did not change";
  EXPECT_EQ(model->phase(), AppModel::Phase::ready);

  // Signing in again as the same person keeps the transport too.
  const auto transport = model->transport();
  // Signing in again opens a second core but reuses the transport. The two lifetimes differ, so
  // the test counts the transports and the cores separately.
  ASSERT_TRUE(run(model->signIn("ann@example.com")));
  EXPECT_EQ(model->transport(), transport);
  EXPECT_EQ(transportsMade, 1);
  // The session that was open is closed, not left running beside the new one.
  ASSERT_EQ(cores.size(), 2u);
  EXPECT_EQ(cores[0]->shutdowns, 1);
  EXPECT_EQ(sockets[0]->stops, 1);
  EXPECT_EQ(model->session(), cores[1]);
}

TEST_F(ModelLifecycleTest, AnotherAudienceReplacesTheSignInAndCancelsTheOldWatcher) {
  makeModel();
  ASSERT_TRUE(run(model->start()));
  // The capital C in the domain still selects staff, while the stored address and the hint keep
  // the case as typed. Only the surrounding whitespace is removed.
  ASSERT_TRUE(run(model->signIn("  Ann@Corvane.com \r\n")));
  EXPECT_EQ(storeFixture.defaults->lastEmail(), "Ann@Corvane.com");
  ASSERT_EQ(signIns.size(), 2u);
  EXPECT_EQ(model->audience(), Audience::staff);
  EXPECT_EQ(model->auth(), signIns[1]);
  EXPECT_EQ(storeFixture.defaults->audience(), "staff");
  EXPECT_EQ(signIn(0).unsubscribed, 1) << "the old watcher was cancelled";
  EXPECT_EQ(signIn(1).queues.size(), 1u) << "the new sign-in is watched";
  EXPECT_TRUE(signIn(0).hints.empty());
  EXPECT_EQ(signIn(1).hints, std::vector<std::string>{"Ann@Corvane.com"});
  EXPECT_EQ(model->owner(), "staff:o1:u1");

  // Only the new sign-in's events reach the model.
  signIn(0).broadcast(kit::SessionEvent::sessionEnded());
  main.drain();
  EXPECT_EQ(model->phase(), AppModel::Phase::ready);
  signIn(1).broadcast(kit::SessionEvent::sessionEnded());
  main.drain();
  EXPECT_EQ(model->phase(), AppModel::Phase::signedOut);
}

TEST_F(ModelLifecycleTest, SignInFailuresShowTheirSentenceExceptACancelledSheet) {
  makeModel();
  ASSERT_TRUE(run(model->start()));
  model->showError("an old banner");

  // Cancelling is the one failure here without a sentence. The old banner set above shows that the
  // error is cleared and not merely left unset.
  signIn().signInFailure = std::make_exception_ptr(kit::AuthError::cancelled());
  ASSERT_TRUE(run(model->signIn("ann@example.com")));
  EXPECT_EQ(model->error(), std::nullopt) << "cleared before the sheet, and a cancelled sheet shows nothing";
  EXPECT_EQ(model->phase(), AppModel::Phase::signedOut);

  // The same exception pointer goes to the sign-in and to userMessage(), so the check follows the
  // sentence wherever its wording changes.
  const auto failure = std::make_exception_ptr(kit::AuthError::authorizationFailed("access_denied", std::nullopt));
  signIn().signInFailure = failure;
  ASSERT_TRUE(run(model->signIn("ann@example.com")));
  EXPECT_EQ(model->error(), kit::userMessage(failure));
  EXPECT_EQ(model->phase(), AppModel::Phase::signedOut);
  EXPECT_TRUE(cores.empty());
}

TEST_F(ModelLifecycleTest, AStoreThatCannotOpenLeavesSignedOutWithItsSentence) {
  signedInAtStart = true;
  // The locked keychain makes the store fail to open, and this comes before any core or socket is
  // made. Both lists therefore stay empty at the end.
  storeFixture.keychain->failWith(kit::KeychainFailure::locked);
  makeModel();
  ASSERT_TRUE(run(model->start()));
  EXPECT_EQ(model->phase(), AppModel::Phase::signedOut);
  ASSERT_TRUE(model->error());
  EXPECT_NE(model->error()->find("Keyring error"), std::string::npos) << *model->error();
  // The owner is set before its store is opened, so it remains known after the failure.
  EXPECT_EQ(model->owner(), aliceOwner);
  EXPECT_TRUE(cores.empty());
  EXPECT_TRUE(sockets.empty());
}

TEST_F(ModelLifecycleTest, AnOpeningFailureOfAnEndedSignInResetsSilently) {
  signedInAtStart = true;
  makeModel();
  // With the gate closed, start() stops while it waits for the core. This gives the test a moment
  // in which to end the sign-in before the failure arrives.
  opening.closed = true;
  const auto ended = begin(model->start());
  ASSERT_EQ(opening.waiting.size(), 1u);
  // The sign-in ended while the core opened; the transport hands the core that as Http 0.
  signIn().signedIn = false;
  opening.waiting.front().fail(bridge::NativeError::http(0, "Log in again."));
  opening.waiting.clear();
  main.drain();
  EXPECT_TRUE(*ended);
  EXPECT_EQ(model->phase(), AppModel::Phase::signedOut);
  EXPECT_EQ(model->error(), std::nullopt);

  // A failure while still signed in is shown (one that the opening waits out is in ModelOpeningTest).
  signIn().signedIn = true;
  // The core's text is turned into a sentence for the user that keeps the number: "chat
  // unavailable (404)" becomes "Chat can't be reached right now (404). Try again."
  openFailure = std::make_exception_ptr(bridge::NativeError::state("chat unavailable (404)"));
  opening.closed = false;
  ASSERT_TRUE(run(model->openSignedInSession()));
  EXPECT_EQ(model->error(), "Chat can't be reached right now (404). Try again.");
  EXPECT_EQ(model->phase(), AppModel::Phase::signedOut);
}

TEST_F(ModelLifecycleTest, ASignInThatNamesNobodyResets) {
  openReady();
  // The sign-in still counts as signed in but gives no person, so there is no owner to open a
  // store for. The session already open is shut down and no second core is made.
  signIn().namesNobody = true;
  ASSERT_TRUE(run(model->openSignedInSession()));
  EXPECT_EQ(model->phase(), AppModel::Phase::signedOut);
  EXPECT_FALSE(model->session());
  EXPECT_EQ(cores.at(0)->shutdowns, 1);
  EXPECT_EQ(cores.size(), 1u);
}

TEST_F(ModelLifecycleTest, SignInEventsSignedOutAndSessionEndedReset) {
  for (const auto& event : {kit::SessionEvent::signedOut(), kit::SessionEvent::sessionEnded()}) {
    log->clear();
    // The checks below use index 0, so the fakes of the round before have to go first. Otherwise
    // they would look at a core and a socket that were stopped earlier.
    cores.clear();
    sockets.clear();
    signIns.clear();
    openReady();
    ModelSeed parts = seed(*model);
    parts.directory().rooms.set(
        {RoomSummary{"r1", RoomType::dm, "full", "active", std::nullopt, 1, 2, std::nullopt, std::nullopt}});
    parts.presenceBoard().connected.set(true);
    parts.notices().linkPrompt.set(bridge::LinkPrompt{"s", "d", "now", std::nullopt, std::nullopt, std::nullopt,
                                                      std::nullopt, std::nullopt, false});
    parts.notices().alert.set("kept");
    signIn().broadcast(kit::SessionEvent::signedIn(kit::Principal{"u1", "o1"}));
    main.drain();
    EXPECT_EQ(model->phase(), AppModel::Phase::ready) << "signedIn changes nothing";

    signIn().broadcast(event);
    main.drain();
    EXPECT_EQ(model->phase(), AppModel::Phase::signedOut);
    EXPECT_EQ(sockets.at(0)->stops, 1);
    EXPECT_EQ(cores.at(0)->shutdowns, 1);
    // The last two log entries show the order of the reset: the socket stops before the core shuts
    // down, so no frame is handed to a core that is already closed.
    EXPECT_EQ((std::vector<std::string>(log->end() - 2, log->end())), (std::vector<std::string>{"stop", "shutdown"}));
    EXPECT_FALSE(model->session());
    EXPECT_FALSE(model->socket());
    EXPECT_TRUE(model->rooms().empty());
    EXPECT_FALSE(model->connected());
    EXPECT_FALSE(model->linkPrompt());
    // An alert and the owner outlive the reset, unlike the rooms, the connection mark and the link
    // prompt. A reset that cleared everything would fail here.
    EXPECT_EQ(model->alert(), "kept");
    EXPECT_EQ(model->owner(), aliceOwner);
    EXPECT_EQ(model->histories().loadGeneration, 1u);
    // Each round needs a model of its own, since the load generation is 1 just after a model's
    // first reset.
    model.reset();
  }
}

TEST_F(ModelLifecycleTest, SignOutRemovesThePushRegistrationAndKeepsTheStore) {
  openReady();
  // False keeps the store and its key: the device forgets the push registration and the session,
  // but the owner's data is there at the next sign-in.
  ASSERT_TRUE(run(model->signOut(false)));
  EXPECT_EQ(http->requests, std::vector<std::string>{"DELETE https://chat.test/api/chat/v1/devices/dev-1/push"});
  EXPECT_FALSE(storeFixture.defaults->pushOwner());
  EXPECT_TRUE(storeExists(aliceOwner));
  EXPECT_EQ(lock->disabled, 1);
  EXPECT_FALSE(signIn().signedIn);
  EXPECT_EQ(model->phase(), AppModel::Phase::signedOut);
  EXPECT_FALSE(model->session());
  EXPECT_EQ(cores.at(0)->shutdowns, 1);
}

// The lock keeps a mark in the owner's store: it has the store before the session is ready (so
// that a mark may lock it first), and while a sign-out turns it off.
TEST_F(ModelLifecycleTest, TheLockHasTheOwnersStoreFromOpeningToTheSessionsEnd) {
  signedInAtStart = true;
  makeModel();
  // Starts at -1 so that a ready phase that is not signalled fails the check below, as does one
  // signalled before the lock got its store.
  int attachesAtReady = -1;
  QObject::connect(model.get(), &AppModel::changed, [this, &attachesAtReady](AppField field) {
    if (field == AppField::phase && model->phase() == AppModel::Phase::ready) attachesAtReady = lock->attaches;
  });
  ASSERT_TRUE(run(model->start()));
  ASSERT_EQ(model->phase(), AppModel::Phase::ready);
  EXPECT_GE(attachesAtReady, 1);
  ASSERT_TRUE(lock->store);
  lock->store->put("probe", {1});
  EXPECT_EQ(lock->store->get("probe"), bridge::Bytes{1}) << "the owner's sealed store";

  ASSERT_TRUE(run(model->signOut(false)));
  EXPECT_TRUE(lock->disabledWithStore);
  EXPECT_FALSE(lock->store) << "gone with the session";
}

TEST_F(ModelLifecycleTest, SignOutWithRemoveKeysErasesTheStoreBeforeTheSignInSignsOut) {
  openReady();
  // Starts true, so the test also fails if the sign-in's hook does not run. The hook looks at the
  // disk in the middle of the sign-out, where the order matters.
  bool storeAtSignOut = true;
  signIn().onSignOut = [this, &storeAtSignOut] { storeAtSignOut = storeExists(aliceOwner); };
  ASSERT_TRUE(run(model->signOut(true)));
  EXPECT_FALSE(storeAtSignOut);
  EXPECT_FALSE(storeExists(aliceOwner));
  EXPECT_EQ(storeFixture.keychain->itemCount(), 0u) << "the store's key went with it";
  EXPECT_EQ(model->phase(), AppModel::Phase::signedOut);
}

TEST_F(ModelLifecycleTest, SignOutWithoutASessionSendsNoDeleteButDoesTheRest) {
  makeModel();
  ASSERT_TRUE(run(model->start()));
  // Stands for an owner left from an earlier run. It must be forgotten although there is no
  // session through which the DELETE could be sent.
  storeFixture.defaults->setPushOwner("customer:o1:u1");
  ASSERT_TRUE(run(model->signOut(true)));
  EXPECT_TRUE(http->requests.empty());
  EXPECT_FALSE(storeFixture.defaults->pushOwner());
  EXPECT_EQ(std::count(log->begin(), log->end(), "stopNotifications"), 1);
  EXPECT_EQ(std::count(log->begin(), log->end(), "auth.signOut"), 1);
  EXPECT_EQ(lock->disabled, 1);
  EXPECT_EQ(model->phase(), AppModel::Phase::signedOut);
}

TEST_F(ModelLifecycleTest, ADeleteThatNeverAnswersLetsSignOutFinishAfterTenSeconds) {
  openReady();
  http->gate.closed = true;
  const auto ended = begin(model->signOut(false));
  ASSERT_EQ(http->gate.waiting.size(), 1u);
  // The limit is checked from both sides: at 9999 ms the sign-out still waits with the phase
  // ready, and the next millisecond, 10000 in all, lets it finish without an answer.
  timers->advance(std::chrono::milliseconds(9999));
  main.drain();
  EXPECT_FALSE(*ended);
  EXPECT_EQ(model->phase(), AppModel::Phase::ready);
  timers->advance(std::chrono::milliseconds(1));
  main.drain();
  EXPECT_TRUE(*ended);
  EXPECT_EQ(model->phase(), AppModel::Phase::signedOut);
  EXPECT_EQ(lock->disabled, 1);
}

}  // namespace
}  // namespace corvane::app::model::testing
