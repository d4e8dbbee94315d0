// An opening that did not open: offline or an unwell service is waited out while the sign-in holds
// (with the connection's state and "Try now"), and a device store that cannot be read stops the
// opening with its sentence and the offer to reset the device; one that another program holds stops
// it with the offer to open again.
#include <filesystem>

#include "app/kit/service/CoreFailureText.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::model::testing {
namespace {

using namespace std::chrono_literals;

class ModelOpeningTest : public ModelFixture {
 public:
  // Starts a signed-in model whose first openings fail with `failure`.
  void startFailing(const bridge::NativeError& failure) {
    signedInAtStart = true;
    openFailure = std::make_exception_ptr(failure);
    makeModel();
    started = begin(model->start());
  }
  std::size_t sessionsAsked() const {
    return static_cast<std::size_t>(std::count(log->begin(), log->end(), "session"));
  }

  std::shared_ptr<bool> started;
};

// A fixture of its own for each case of a table.
class CaseFixture final : public ModelOpeningTest {
  void TestBody() override {}
};

TEST_F(ModelOpeningTest, WhatTheOpeningWaitsOutAndWhatItShows) {
  struct Case {
    const char* what;
    bridge::NativeError failure;
    bool retried;
  };
  const Case cases[] = {
      {"no answer", bridge::NativeError::http(0, "You're offline, or Corvane Chat can't be reached. Try again."), true},
      {"the service unavailable", bridge::NativeError::http(503, "chat unavailable (503)"), true},
      {"a server error", bridge::NativeError::http(500, "device registration failed (500)"), true},
      {"a refusal", bridge::NativeError::http(403, "forbidden"), false},
      {"a status the client reads as its own", bridge::NativeError::state("chat unavailable (404)"), false},
      {"a store that cannot be written", bridge::NativeError::storage("Store error"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CaseFixture fixture;
    fixture.startFailing(c.failure);
    AppModel& shown = *fixture.model;
    if (c.retried) {
      EXPECT_FALSE(*fixture.started) << "the opening waits to try again";
      EXPECT_EQ(shown.phase(), AppModel::Phase::opening);
      ASSERT_TRUE(shown.openingRetry());
      EXPECT_EQ(shown.openingRetry()->sentence, kit::coreFailureSentence(c.failure.reason()));
      EXPECT_EQ(shown.openingRetry()->failures, 1);
      EXPECT_FALSE(shown.openingRetry()->attempting);
      EXPECT_EQ(shown.error(), std::nullopt) << "no banner while it waits";
      fixture.openFailure = nullptr;
      fixture.timers->advance(1s);
      fixture.main.drain();
      EXPECT_TRUE(*fixture.started);
      EXPECT_EQ(shown.phase(), AppModel::Phase::ready);
      EXPECT_EQ(shown.openingRetry(), std::nullopt);
      EXPECT_EQ(fixture.sessionsAsked(), 2u);
    } else {
      EXPECT_TRUE(*fixture.started);
      EXPECT_EQ(shown.phase(), AppModel::Phase::signedOut);
      EXPECT_EQ(shown.error(), kit::coreFailureSentence(c.failure.reason()));
      EXPECT_EQ(shown.openingRetry(), std::nullopt);
      EXPECT_EQ(fixture.timers->pending(), 0u);
    }
    EXPECT_FALSE(shown.storeUnreadable());
  }
}

TEST_F(ModelOpeningTest, TheWaitsDoubleFromOneSecondToHalfAMinute) {
  const std::pair<int, std::chrono::seconds> expected[] = {{1, 1s},  {2, 2s},  {3, 4s},  {4, 8s},
                                                           {5, 16s}, {6, 30s}, {7, 30s}, {1000, 30s}};
  for (const auto& [failures, wait] : expected) {
    EXPECT_EQ(openingRetryDelay(failures), wait) << failures;
  }

  startFailing(bridge::NativeError::http(0, "offline"));
  for (int failures = 1; failures <= 7; ++failures) {
    ASSERT_TRUE(model->openingRetry());
    EXPECT_EQ(model->openingRetry()->failures, failures);
    const auto wait = openingRetryDelay(failures);
    EXPECT_EQ(model->openingRetry()->nextAttempt, monotonic->now() + wait);
    // Not a moment early.
    timers->advance(wait - 1ms);
    main.drain();
    EXPECT_EQ(sessionsAsked(), static_cast<std::size_t>(failures));
    timers->advance(1ms);
    main.drain();
    EXPECT_EQ(sessionsAsked(), static_cast<std::size_t>(failures) + 1);
  }
  EXPECT_EQ(model->phase(), AppModel::Phase::opening);
}

TEST_F(ModelOpeningTest, TryNowStartsTheNextAttemptAtOnceAndShowsItUnderWay) {
  startFailing(bridge::NativeError::http(0, "offline"));
  opening.closed = true;
  model->retryOpeningNow();
  main.drain();
  EXPECT_EQ(sessionsAsked(), 2u);
  ASSERT_TRUE(model->openingRetry());
  EXPECT_TRUE(model->openingRetry()->attempting);
  EXPECT_EQ(timers->pending(), 0u) << "the wait's timer went with it";
  // A second "Try now" while the attempt runs changes nothing.
  model->retryOpeningNow();
  main.drain();
  EXPECT_EQ(sessionsAsked(), 2u);

  openFailure = nullptr;
  opening.closed = false;
  for (auto& done : opening.waiting) done.resolve(std::make_shared<FakeChatSession>(log));
  opening.waiting.clear();
  main.drain();
  EXPECT_TRUE(*started);
  EXPECT_EQ(model->phase(), AppModel::Phase::ready);
  EXPECT_EQ(model->openingRetry(), std::nullopt);
}

TEST_F(ModelOpeningTest, ASignOutOrAnEndedSignInStopsTheRetries) {
  // Signed out while waiting: the wait ends with the reset, and nothing is tried again.
  startFailing(bridge::NativeError::http(0, "offline"));
  signIn().signedIn = false;
  signIn().broadcast(kit::SessionEvent::signedOut());
  main.drain();
  EXPECT_TRUE(*started);
  EXPECT_EQ(model->phase(), AppModel::Phase::signedOut);
  EXPECT_EQ(model->openingRetry(), std::nullopt);
  EXPECT_EQ(timers->pending(), 0u);
  EXPECT_EQ(sessionsAsked(), 1u);

  // The sign-in ended behind the failure (the transport's Http 0): a silent reset, no retry.
  forgetModel();
  log->clear();
  startFailing(bridge::NativeError::http(0, "Log in again."));
  ASSERT_TRUE(model->openingRetry());
  signIn().signedIn = false;
  timers->advance(1s);
  main.drain();
  EXPECT_TRUE(*started);
  EXPECT_EQ(model->phase(), AppModel::Phase::signedOut);
  EXPECT_EQ(model->error(), std::nullopt);
  EXPECT_EQ(model->openingRetry(), std::nullopt);
  EXPECT_EQ(sessionsAsked(), 2u);
}

TEST_F(ModelOpeningTest, AStoreThatCannotBeReadStopsTheOpeningUntilTheDeviceIsReset) {
  struct Case {
    const char* what;
    std::function<void(CaseFixture&)> damage;
    std::string sentence;
  };
  const Case cases[] = {
      {"its key gone from the keyring",
       [](CaseFixture& f) {
         f.storeFixture.keychain->remove(kit::DeviceStores::keyService, kit::DeviceStores::ownerId(aliceOwner));
       },
       "This device's chat store can't be read: its key is missing from the keyring."},
      {"the file emptied",
       [](CaseFixture& f) {
         const auto file = f.stores->databaseFile(aliceOwner);
         std::filesystem::resize_file(file, 0);
         std::filesystem::remove(file.string() + "-wal");
         std::filesystem::remove(file.string() + "-shm");
       },
       "This device's chat store can't be read: the file is damaged."},
      {"the core finding no device record",
       [](CaseFixture& f) {
         f.openFailure = std::make_exception_ptr(bridge::NativeError::storage(
             "This device's chat store can't be read: its device record is missing or damaged."));
       },
       "This device's chat store can't be read: its device record is missing or damaged."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CaseFixture fixture;
    fixture.openReady();
    fixture.stores->open(aliceOwner)->put("device", kit::Bytes{1, 2, 3});
    fixture.forgetModel();
    c.damage(fixture);
    const auto keyWrites = fixture.storeFixture.keychain->writes();
    fixture.makeModel();
    ASSERT_TRUE(fixture.run(fixture.model->start()));
    AppModel& shown = *fixture.model;
    EXPECT_EQ(shown.phase(), AppModel::Phase::signedOut);
    EXPECT_EQ(shown.error(), c.sentence);
    EXPECT_TRUE(shown.storeUnreadable());
    EXPECT_EQ(fixture.storeFixture.keychain->writes(), keyWrites) << "no new key for a store that holds values";
    EXPECT_EQ(fixture.timers->pending(), 0u) << "nothing is tried again";

    // The reset erases the store and opens again as a new device.
    fixture.openFailure = nullptr;
    ASSERT_TRUE(fixture.run(shown.resetDevice()));
    EXPECT_EQ(shown.phase(), AppModel::Phase::ready);
    EXPECT_FALSE(shown.storeUnreadable());
    EXPECT_EQ(shown.error(), std::nullopt);
    EXPECT_FALSE(fixture.stores->open(aliceOwner)->get("device").has_value()) << "a store made anew";
    const auto events = fixture.storeFixture.defaults->storeEvents();
    ASSERT_GE(events.size(), 2u);
    EXPECT_NE(events[events.size() - 2].find("store erased (reset this device)"), std::string::npos)
        << events[events.size() - 2];
    EXPECT_NE(events.back().find("store created"), std::string::npos) << events.back();
  }
}

// A store another program holds locked is in use, not damaged: the opening stops with its sentence
// and the offer to open again, never the reset; opening again while it is held stops the same way,
// and once the program let go the store opens with what it held.
TEST_F(ModelOpeningTest, AStoreAnotherProgramHoldsOffersToOpenAgainNotTheReset) {
  ASSERT_NO_FATAL_FAILURE(openOnAStoreInUse());
  const std::string sentence =
      "This device's chat store is in use by another program. Close that program, then try again.";
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(model->phase(), AppModel::Phase::signedOut);
    EXPECT_EQ(model->error(), sentence);
    EXPECT_TRUE(model->storeInUse());
    EXPECT_FALSE(model->storeUnreadable()) << "no reset is offered";
    EXPECT_EQ(timers->pending(), 0u) << "nothing is tried again unasked";
    // A reset asked for now erases nothing.
    ASSERT_TRUE(run(model->resetDevice()));
    if (attempt == 0) {
      ASSERT_TRUE(run(model->openAgain()));
    }
  }
  EXPECT_TRUE(cores.empty()) << "nothing opened";

  releaseStore();
  ASSERT_TRUE(run(model->openAgain()));
  EXPECT_EQ(model->phase(), AppModel::Phase::ready) << model->error().value_or("");
  EXPECT_FALSE(model->storeInUse());
  EXPECT_EQ(model->error(), std::nullopt);
  EXPECT_EQ(stores->open(aliceOwner)->get("device"), (kit::Bytes{1, 2, 3})) << "its key and values kept";
  // Opened, there is nothing to open again.
  ASSERT_TRUE(run(model->openAgain()));
  EXPECT_EQ(cores.size(), 1u);
}

TEST_F(ModelOpeningTest, TheResetIsOfferedOnlyWhileTheStoreCannotBeRead) {
  // Any other failure of the opening leaves the store alone, and so does a reset asked for then.
  signedInAtStart = true;
  storeFixture.keychain->failWith(kit::KeychainFailure::locked);
  makeModel();
  ASSERT_TRUE(run(model->start()));
  EXPECT_FALSE(model->storeUnreadable());
  ASSERT_TRUE(run(model->resetDevice()));
  EXPECT_EQ(model->phase(), AppModel::Phase::signedOut);
  EXPECT_TRUE(storeFixture.defaults->storeEvents().empty()) << "nothing erased";

  // After a sign-out the offer goes with the person.
  storeFixture.keychain->clearFailure();
  forgetModel();
  ASSERT_NO_FATAL_FAILURE(openOnAnUnreadableStore());
  ASSERT_TRUE(run(model->signOut(false)));
  EXPECT_FALSE(model->storeUnreadable());
  ASSERT_TRUE(run(model->resetDevice()));
  EXPECT_TRUE(std::filesystem::exists(stores->databaseFile(aliceOwner))) << "the store stays";
}

}  // namespace
}  // namespace corvane::app::model::testing
