// The banner's one helper: an answer goes on unchanged, and only a failure reaches the area's
// banner, once, with its kind kept; what is thrown is shown and passed on, a cancellation never shown.
#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/async/Cancellation.h"
#include "app/async/Run.h"
#include "app/desktop/components/FailureBanner.h"
#include "app/kit/service/tests/FakeSocket.h"

namespace corvane::app::desktop {
namespace {

// Takes the place of a view with a banner: it keeps the failures in the order shown, so a test can
// check how many came and what they held.
struct BannerArea {
  std::vector<model::Failure> shown;
  void showFailure(const model::Failure& failure) { shown.push_back(failure); }
};

// The answer is taken by value, so it lives in the coroutine's own frame however late the task
// runs.
template <class T>
async::Task<model::Outcome<T>> answering(model::Outcome<T> answer) {
  co_return answer;
}

async::Task<model::Outcome<void>> throwing(std::exception_ptr failure) {
  std::rethrow_exception(failure);
  // Never reached, but it makes this function a coroutine. Without it the exception would leave
  // the call itself, before there was a task to carry it.
  co_return model::Done{};
}

// Runs a task to its end and returns its answer. The outer optional is empty if the task threw or
// didn't finish; the inner outcome is the model's own success or failure.
template <class T>
std::optional<model::Outcome<T>> settled(kit::testing::ManualExecutor& main, async::Task<model::Outcome<T>> task) {
  // Shared with the callback, which may be kept longer than this call lasts.
  auto result = std::make_shared<std::optional<model::Outcome<T>>>();
  async::start<model::Outcome<T>>(main, std::move(task), [result](async::detail::Outcome<model::Outcome<T>> outcome) {
    // The value is there to be read only if nothing was thrown.
    if (!outcome.failure) *result = std::move(*outcome.value);
  });
  main.drain();
  return *result;
}

TEST(FailureBanner, AFailureGoesToTheBannerOnceAndTheAnswerKeepsItsKind) {
  kit::testing::ManualExecutor main;
  auto area = std::make_shared<BannerArea>();
  const model::Failure refused{model::Failure::Kind::refused, "You can't change this conversation.", {}, {}};
  const auto answer = settled(main, showFailure(area, answering<std::string>(std::unexpected(refused))));
  // First that the task ended without throwing, then that its answer is still the failure.
  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(answer->has_value());
  EXPECT_EQ(answer->error().kind, model::Failure::Kind::refused);
  ASSERT_EQ(area->shown.size(), 1u);
  EXPECT_EQ(area->shown[0].message, "You can't change this conversation.");
  EXPECT_EQ(area->shown[0].kind, model::Failure::Kind::refused);
}

TEST(FailureBanner, ASuccessShowsNothingAndIsHandedOn) {
  kit::testing::ManualExecutor main;
  auto area = std::make_shared<BannerArea>();
  const auto value = settled(main, showFailure(area, answering<std::string>(std::string("https://x/hooks/1"))));
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->value_or(""), "https://x/hooks/1");
  // An outcome of void has no value to compare, so here it is enough that it is still a success.
  const auto done = settled(main, showFailure(area, answering<void>(model::Done{})));
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(done->has_value());
  EXPECT_TRUE(area->shown.empty());
}

TEST(FailureBanner, WhatIsThrownPastTheModelIsShownAndPassedOnButACancellationIsNot) {
  kit::testing::ManualExecutor main;
  auto area = std::make_shared<BannerArea>();
  std::exception_ptr passedOn;
  // settled() drops the exception, so these runs are started by hand and keep it for the checks.
  const auto passOn = [&passedOn](async::detail::Outcome<model::Outcome<void>> outcome) { passedOn = outcome.failure; };

  async::start<model::Outcome<void>>(
      main, showFailure(area, throwing(std::make_exception_ptr(std::runtime_error("the disk is full")))), passOn);
  main.drain();
  EXPECT_TRUE(passedOn) << "for the view's task to log";
  ASSERT_EQ(area->shown.size(), 1u);
  // A standard exception has no kind of its own and is shown as local.
  EXPECT_EQ(area->shown[0].kind, model::Failure::Kind::local);

  // Cleared so that the first run's exception can't satisfy the second check.
  passedOn = nullptr;
  async::start<model::Outcome<void>>(
      main, showFailure(area, throwing(std::make_exception_ptr(async::CancelledError()))), passOn);
  main.drain();
  EXPECT_TRUE(passedOn);
  // Still the one entry from the first run.
  EXPECT_EQ(area->shown.size(), 1u) << "a cancellation shows nothing";
}

}  // namespace
}  // namespace corvane::app::desktop
