// Giving up a sign-in that waits in the system browser.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/kit/signin/CallbackHandOff.h"
#include "app/kit/signin/SystemBrowser.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::model::testing {
namespace {

// Puts a real SystemBrowser behind the model's sign-in, with an opener that just records the
// address, so a sign-in stays suspended until the test acts. It then ends in one of two ways:
// cancelSignIn() gives it up, or a callback address routed through the listener completes it.
class ModelSignInCancelTest : public ModelFixture {
 protected:
  // A signed-out model whose sign-ins wait in a system browser for the callback.
  void openWithSystemBrowser() {
    AppModelServices made = services();
    // Replaced before the services are moved into the model, which asks this factory for its
    // browser.
    made.makeBrowser = [this] {
      return std::make_unique<kit::SystemBrowser>(&listener, [this](const std::string& url) {
        opened.push_back(url);
        return true;
      });
    };
    model = std::make_unique<AppModel>(std::move(made));
    ASSERT_TRUE(run(model->start()));
    ASSERT_EQ(model->phase(), AppModel::Phase::signedOut);
  }

  // The process id keeps test processes running at the same time from sharing one listener name.
  kit::CallbackListener listener{"com.corvane.chat",
                                 "corvane-test-cancel-" + std::to_string(QCoreApplication::applicationPid())};
  std::vector<std::string> opened;
};

TEST_F(ModelSignInCancelTest, CancelEndsTheWaitingSignInAndShowsNothing) {
  openWithSystemBrowser();
  const auto ended = begin(model->signIn("ann@example.com"));
  // One recorded address shows that the sign-in got as far as the browser, so the cancel below
  // meets a waiting sign-in and not one still on its way.
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_FALSE(*ended) << "the sign-in waits for the browser";
  model->cancelSignIn();
  main.drain();
  EXPECT_TRUE(*ended);
  EXPECT_EQ(model->error(), std::nullopt);
  EXPECT_EQ(model->phase(), AppModel::Phase::signedOut);
  EXPECT_EQ(cores.size(), 0u) << "no session was opened";
}

TEST_F(ModelSignInCancelTest, CancelOutsideASignInTouchesNothingAndTheNextSignInGoesThrough) {
  openWithSystemBrowser();
  // Nothing waits yet. This call must leave no mark behind that would cancel the sign-in started
  // next.
  model->cancelSignIn();
  const auto ended = begin(model->signIn("ann@example.com"));
  ASSERT_FALSE(*ended);
  // True means the address was taken up; the sign-in itself goes on when the main queue is
  // drained.
  EXPECT_TRUE(listener.route("com.corvane.chat:/auth/callback?code=x&state=s1"));
  main.drain();
  ASSERT_TRUE(*ended);
  EXPECT_EQ(model->phase(), AppModel::Phase::ready);
  // The browser of the finished sign-in is gone: cancelling now reaches nothing.
  model->cancelSignIn();
  main.drain();
  EXPECT_EQ(model->phase(), AppModel::Phase::ready);
  EXPECT_EQ(model->error(), std::nullopt);
}

}  // namespace
}  // namespace corvane::app::model::testing
