// A new login while two of Alice's devices are open, against corvane-devservice: both hear of the
// request and read it; the one whose claim the service took asks "New login", and the other, as
// another of her devices is answering, shows nothing to approve.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/model/AppModel.h"
#include "app/model/IgnoringAnswer.h"
#include "app/model/tests/ModelServiceFixture.h"
#include "app/model/tests/BannerReports.h"

namespace corvane::app::model::testing {
namespace {

class ModelNewLoginE2E : public ModelServiceE2E {
 protected:
  void TearDown() override { closeModels({&model, &other, &newest}, {&first, &second, &third}, pool, main); }

  // Alice's first device set up with a saved recovery key, and her second linked by its approval.
  void aliceOnTwoDevices() {
    model = signedInModel(first, "alice@example.com");
    ASSERT_TRUE(model->session());
    run([](std::shared_ptr<bridge::ChatSessionProtocol> session, std::string code) -> async::Task<void> {
      co_await session->saveRecoveryKey(std::move(code));
    }(model->session(), model->session()->newRecoveryCode()));
    run(ignoringAnswer(model->refresher().checkKeys()));
    ASSERT_EQ(model->keys(), bridge::KeysNeed::ready);

    other = signedInModel(second, "alice@example.com");
    ASSERT_EQ(other->keys(), bridge::KeysNeed::link);
    ASSERT_NO_FATAL_FAILURE(approveOn(*model, *other));
    run(ignoringAnswer(other->refresher().checkKeys()));
    ASSERT_EQ(other->keys(), bridge::KeysNeed::ready);
    // The first device's prompt for the second is over before the next login starts.
    ASSERT_TRUE(pumpUntil([&] { return !model->linkPrompt() && !other->linkPrompt(); }, kHangGuard));
  }

  // `fresh` asks to be linked; `answering` shows the request, its digits come, and it approves.
  void approveOn(AppModel& answering, AppModel& fresh) {
    const auto started = taskValue(fresh.session()->startLink());
    ASSERT_TRUE(started);
    ASSERT_TRUE(pumpUntil(
        [&] { return answering.linkPrompt() && answering.linkPrompt()->session == started->session; }, kHangGuard));
    EXPECT_EQ(taskValue(fresh.session()->checkLink()), bridge::LinkState::waiting);
    ASSERT_TRUE(pumpUntil([&] { return answering.linkPrompt() && answering.linkPrompt()->code; }, kHangGuard));
    EXPECT_EQ(answering.linkPrompt()->code, fresh.session()->linkDigits());
    run(ignoringAnswer(inBanner(answering, answering.linkPrompts().approve(answering.linkPrompt()->session, *answering.linkPrompt()->code))));
    EXPECT_FALSE(answering.error()) << *answering.error();
    EXPECT_EQ(taskValue(fresh.session()->checkLink()), bridge::LinkState::linked);
  }

  // Until neither open device has a request out and neither the pool nor the main thread has work
  // left, twice in a row: a read under way has gone as far as it goes.
  bool settled() {
    return pumpUntil(twiceInARow([&] {
                       return first.http->inFlight() == 0 && second.http->inFlight() == 0 && pool.idle() &&
                              main.idle();
                     }),
                     kHangGuard);
  }

  std::unique_ptr<AppModel> newest;  // the third installation's: a third device of Alice's
};

TEST_F(ModelNewLoginE2E, OfTwoOpenDevicesTheOneThatClaimedTheRequestAsksAndTheOtherShowsNothing) {
  ASSERT_NO_FATAL_FAILURE(aliceOnTwoDevices());

  newest = signedInModel(third, "alice@example.com");
  ASSERT_EQ(newest->keys(), bridge::KeysNeed::link);
  const std::size_t firstReads = first.http->count("/link-sessions/");
  const std::size_t secondReads = second.http->count("/link-sessions/");
  const auto started = taskValue(newest->session()->startLink());
  ASSERT_TRUE(started);
  const std::string request = "/link-sessions/" + started->session;

  // Both open devices read the request; one of them asks.
  ASSERT_TRUE(pumpUntil([&] { return first.http->count(request) > 0 && second.http->count(request) > 0; }, kHangGuard))
      << "first read " << first.http->count("/link-sessions/") - firstReads << ", second read "
      << second.http->count("/link-sessions/") - secondReads;
  ASSERT_TRUE(pumpUntil([&] { return model->linkPrompt() || other->linkPrompt(); }, kHangGuard));
  ASSERT_TRUE(settled());
  ASSERT_NE(static_cast<bool>(model->linkPrompt()), static_cast<bool>(other->linkPrompt()))
      << "exactly one device asks";
  AppModel& answering = model->linkPrompt() ? *model : *other;
  AppModel& aside = model->linkPrompt() ? *other : *model;
  EXPECT_EQ(answering.linkPrompt()->session, started->session);
  EXPECT_FALSE(answering.linkPrompt()->elsewhere);

  // The new device reveals its key: the answering device's prompt gets the digits; the other
  // device, hearing of the change, still shows nothing.
  EXPECT_EQ(taskValue(newest->session()->checkLink()), bridge::LinkState::waiting);
  ASSERT_TRUE(pumpUntil([&] { return answering.linkPrompt() && answering.linkPrompt()->code; }, kHangGuard));
  ASSERT_TRUE(settled());
  EXPECT_FALSE(aside.linkPrompt());
  EXPECT_FALSE(aside.alert()) << *aside.alert();

  run(ignoringAnswer(inBanner(answering, answering.linkPrompts().approve(answering.linkPrompt()->session, *answering.linkPrompt()->code))));
  EXPECT_FALSE(answering.error()) << *answering.error();
  EXPECT_FALSE(answering.linkPrompt());
  EXPECT_EQ(taskValue(newest->session()->checkLink()), bridge::LinkState::linked);
  run(ignoringAnswer(newest->refresher().checkKeys()));
  EXPECT_EQ(newest->keys(), bridge::KeysNeed::ready);
  ASSERT_TRUE(settled());
  EXPECT_FALSE(aside.linkPrompt());
  EXPECT_FALSE(aside.error()) << *aside.error();
}

}  // namespace
}  // namespace corvane::app::model::testing
