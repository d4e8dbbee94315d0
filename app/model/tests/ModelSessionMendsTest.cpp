// Openings and resets that overlap: the session scope keeps an earlier or abandoned opening's
// session and events out of the model, and another person's device starts from clean state.
#include "app/model/testing/ModelSeed.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::model::testing {
namespace {

using ModelSessionMendsTest = ModelFixture;

// Openings are taken apart into steps here: a test holds one back or posts an event, resets the
// model in between, then drains the main queue and looks at what reached the model. Late results
// and late events arrive through objects handed out for an earlier opening, so the tests keep
// those objects and use them after the reset. Account state is followed across a reset too, where
// the owner of the next opening decides whether it stays or is emptied.
bridge::ChatEvent connectedEvent() { return bridge::ChatEvent{bridge::ChatEvent::Status{true}}; }

TEST_F(ModelSessionMendsTest, AResetWhileTheCoreOpensShutsTheNewSessionDown) {
  struct Case {
    const char* name;
    std::function<void(ModelFixture&)> reset;
  };
  // The same outcome is reached from two sides: the sign-in announces that the session ended, or
  // the model itself is asked to sign out.
  const Case cases[] = {
      {"sessionEnded", [](ModelFixture& t) { t.signIn().broadcast(kit::SessionEvent::sessionEnded()); }},
      {"sign-out", [](ModelFixture& t) { (void)t.begin(t.model->signOut(false)); }},
  };
  for (const Case& c : cases) {
    // Both cases run on one fixture, so these lists are emptied first. Otherwise the second
    // round's checks of cores.back() and sockets would also see what the first round left.
    signIns.clear();
    cores.clear();
    sockets.clear();
    signedInAtStart = true;
    makeModel();
    // A closed opening leaves start() suspended with one entry in the waiting list, which gives
    // the reset a moment to land in the middle.
    opening.closed = true;
    const auto ended = begin(model->start());
    ASSERT_EQ(opening.waiting.size(), 1u) << c.name;
    EXPECT_EQ(model->phase(), AppModel::Phase::opening) << c.name;

    c.reset(*this);
    main.drain();
    // The model is signed out before the core has answered; the reset does not wait for the
    // opening.
    EXPECT_EQ(model->phase(), AppModel::Phase::signedOut) << c.name;

    opening.closed = false;
    // Copied out before the list is cleared, because a reference to its front would dangle after
    // clear().
    auto waiting = opening.waiting.front();
    opening.waiting.clear();
    // The core finishes opening only now, after the reset. The fixture's list shares ownership of
    // it, so its shutdown count can still be read when the model has dropped it.
    cores.push_back(std::make_shared<FakeChatSession>(log));
    waiting.resolve(std::shared_ptr<bridge::ChatSessionProtocol>(cores.back()));
    main.drain();
    EXPECT_TRUE(*ended) << c.name;
    // Exactly one: zero would leave a core running that no one owns, two would mean the opening
    // and the reset both shut it down.
    EXPECT_EQ(cores.back()->shutdowns, 1) << c.name;
    EXPECT_TRUE(sockets.empty()) << c.name << ": no socket was made or started";
    EXPECT_FALSE(model->session()) << c.name;
    EXPECT_EQ(model->phase(), AppModel::Phase::signedOut) << c.name;
    EXPECT_TRUE(model->outbox().empty()) << c.name;
    model.reset();
  }
}

TEST_F(ModelSessionMendsTest, EventsOfAnEarlierSessionChangeNothing) {
  openReady();
  const auto first = openedEvents.at(0);
  // Deliberately not drained before the reset. Handled at once, this event would set connected to
  // true and the test would not cover an event already in the queue.
  first->event(connectedEvent());
  model->resetSession();
  main.drain();
  EXPECT_FALSE(model->connected()) << "posted before the reset, handled after it";

  ASSERT_TRUE(run(model->openSignedInSession()));
  ASSERT_EQ(openedEvents.size(), 2u);
  // Now a session is open again, so checking merely that some session exists would let this event
  // through; it has to be matched to its own opening.
  first->event(connectedEvent());
  main.drain();
  EXPECT_FALSE(model->connected()) << "the earlier session's event after the next opening";
  // The counterpart: the current opening's events do get through, so the two false results above
  // don't come from a model that ignores them altogether.
  openedEvents[1]->event(connectedEvent());
  main.drain();
  EXPECT_TRUE(model->connected());
}

TEST_F(ModelSessionMendsTest, AnotherOwnersOpeningWithoutAResetShowsNothingOfTheLastAccount) {
  openReady();
  model::testing::seed(*model).directory().rooms.set({RoomSummary{"r1", RoomType::group, "full", "active", std::nullopt, 1, 1,
                                            std::nullopt, std::nullopt}});
  model::testing::seed(*model).directory().people.set({{"u3", Person{"u3", "Ann"}}});
  model::testing::seed(*model).histories().logs.set({{"r1", RoomLog{}}});

  // The next person's core can't list rooms yet: nothing replaces the last account's.
  signIn().who = kit::Principal{"u2", "o1"};
  // No resetSession() comes first, so the opening itself has to notice that the owner changed. The
  // owner's name puts the principal's second value before its first: {"u2", "o1"} gives
  // "customer:o1:u2".
  ASSERT_TRUE(run(model->openSession("customer:o1:u2")));
  EXPECT_TRUE(model->rooms().empty());
  EXPECT_TRUE(model->people().empty());
  EXPECT_TRUE(model->logs().empty());
}

TEST_F(ModelSessionMendsTest, AnotherOwnerStartsWithEmptyAccountStateTheSameOwnerKeepsIt) {
  openReady();
  // Each value differs from what a fresh model holds, such as "busy" against "auto" or link
  // against ready, so that keeping and clearing can be told apart later.
  const auto fill = [](AppModel& m) {
    ModelSeed parts = seed(m);
    UserPrefs prefs;
    prefs.notify.level = "mentions";
    parts.account().prefs.set(prefs);
    parts.account().flags.set({FollowUpFlag{"r1", std::nullopt, "2024-01-01T00:00:00Z"}});
    parts.account().keys.set(bridge::KeysNeed::link);
    m.pictures().images().insert({"f1", "s1"}, QImage(1, 1, QImage::Format_RGB32));
    m.pictures().photos().insert("u:1", QImage(1, 1, QImage::Format_RGB32));
    parts.directory().roomSettings.set({{"r1", RoomSettings{"context"}}});
    parts.directory().members.set({{"r1", {RoomMember{"u1", "owner"}}}});
    parts.notices().securityAlert.set(SecurityAlert{"recovery-key-used"});
    parts.presenceBoard().presence.set({{"u2", "online"}});
    parts.presenceBoard().typing.set({{"r1", {{"u2", kit::MonotonicInstant{}}}}});
    parts.presenceBoard().myStatus.set("busy");
  };
  fill(*model);

  // A reset and an opening for the same owner keep it all; the keys state until the opening's
  // refresh reads it again.
  model->resetSession();
  EXPECT_EQ(model->keys(), bridge::KeysNeed::link);
  ASSERT_TRUE(run(model->openSignedInSession()));
  ASSERT_EQ(model->phase(), AppModel::Phase::ready);
  EXPECT_EQ(model->prefs().notify.level, "mentions");
  EXPECT_EQ(model->flags().size(), 1u);
  EXPECT_EQ(model->pictures().images().size(), 1u);
  EXPECT_EQ(model->roomSettings().size(), 1u);
  EXPECT_EQ(model->members().size(), 1u);
  EXPECT_TRUE(model->securityAlert());
  EXPECT_EQ(model->presence().size(), 1u);
  EXPECT_EQ(model->typing().size(), 1u);
  EXPECT_EQ(model->myStatus(), "busy");

  // Someone else signs in on this computer.
  model->resetSession();
  signIn().who = kit::Principal{"u2", "o1"};
  ASSERT_TRUE(run(model->openSignedInSession()));
  // Asserted first, since the checks below mean something only if the owner really changed.
  ASSERT_EQ(model->owner(), "customer:o1:u2");
  EXPECT_EQ(model->prefs(), UserPrefs{});
  EXPECT_TRUE(model->flags().empty());
  EXPECT_EQ(model->keys(), bridge::KeysNeed::ready);
  EXPECT_TRUE(model->pictures().images().empty());
  EXPECT_TRUE(model->pictures().photos().empty());
  EXPECT_TRUE(model->roomSettings().empty());
  EXPECT_TRUE(model->members().empty());
  EXPECT_FALSE(model->securityAlert());
  EXPECT_TRUE(model->presence().empty());
  EXPECT_TRUE(model->typing().empty());
  EXPECT_EQ(model->myStatus(), "auto");
  // Three openings, two transports: the second opening, for the same owner, reused the first
  // one's, and the third made its own.
  EXPECT_EQ(transportsMade, 2) << "the transport serves one person";
}

}  // namespace
}  // namespace corvane::app::model::testing
