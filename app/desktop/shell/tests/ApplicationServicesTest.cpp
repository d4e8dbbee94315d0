// The program's choice of sign-in browser: the development one fetches the page itself; the
// system one waits for the callback through the one-instance listener, and the sign-in screen's
// Cancel reaches it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/async/QtThreadExecutor.h"
#include "app/async/Run.h"
#include "app/async/ThreadPool.h"
#include "app/async/tests/TestSupport.h"
#include "app/desktop/shell/ApplicationServices.h"
#include "app/kit/signin/AuthError.h"
#include "app/kit/signin/LoopbackSignInBrowser.h"

namespace corvane::app::desktop {
namespace {

// Fills an ApplicationServiceParts with test doubles and real pieces, asks
// applicationModelServices for a browser, and checks which kind comes back and how its sign-in
// ends. The parts hold plain pointers to the listener and the pool, and openBrowser captures the
// fixture, so the services may be used only while the fixture lives. Opened addresses are recorded
// in place of starting a real browser.
class ApplicationServicesTest : public ::testing::Test {
 protected:
  ApplicationServicesTest() {
    parts.defaults = std::make_shared<kit::UserDefaults>(std::filesystem::path(folder.path().toStdString()));
    parts.listener = &listener;
    parts.pool = &pool;
    parts.browsers = browsers;
    parts.openBrowser = [this](const std::string& url) {
      opened.push_back(url);
      return true;
    };
  }

  QTemporaryDir folder;
  async::ThreadPool pool{1};
  // The process id keeps test processes that run at the same time from sharing one listener name.
  kit::CallbackListener listener{"com.corvane.chat",
                                 "shell-services-" + std::to_string(QCoreApplication::applicationPid())};
  std::shared_ptr<SignInBrowserSlot> browsers = std::make_shared<SignInBrowserSlot>();
  std::vector<std::string> opened;
  // Declared last, so it is destroyed first, before the listener and the pool it points to.
  ApplicationServiceParts parts;
};

TEST_F(ApplicationServicesTest, TheDevelopmentSignInUsesTheLoopbackBrowser) {
  parts.loopbackSignIn = true;
  const auto browser = applicationModelServices(parts).makeBrowser();
  EXPECT_NE(dynamic_cast<kit::LoopbackSignInBrowser*>(browser.get()), nullptr);
}

TEST_F(ApplicationServicesTest, TheSystemBrowserWaitsForTheCallbackAndCancelReachesIt) {
  async::MainThreadExecutor main;
  const auto services = applicationModelServices(parts);
  // The first round ends by a callback and the second by a cancel, on the same services and
  // listener; each has its own state value, so the rounds can be told apart.
  for (const bool cancelled : {false, true}) {
    const std::string state = cancelled ? "s2" : "s1";
    auto browser = services.makeBrowser();
    EXPECT_EQ(dynamic_cast<kit::LoopbackSignInBrowser*>(browser.get()), nullptr);
    std::optional<async::detail::Outcome<std::string>> outcome;
    async::start<std::string>(
        main,
        browser->authenticate("https://id.example/authorize?state=" + state, "com.corvane.chat:/auth/callback", false),
        [&outcome](async::detail::Outcome<std::string> done) { outcome = std::move(done); });
    // The list keeps the first round's address, so the second round waits for two entries; waiting
    // for one would succeed at once with s1's address still at the back.
    ASSERT_TRUE(async::testing::pumpUntil([&] { return opened.size() >= (cancelled ? 2u : 1u); }));
    ASSERT_EQ(opened.back(), "https://id.example/authorize?state=" + state);
    const std::string callback = "com.corvane.chat:/auth/callback?code=c&state=" + state;
    if (cancelled) {
      // This is the slot handed over in the parts, so the cancel reaches the browser without the
      // test calling it.
      browsers->cancel();
    } else {
      EXPECT_TRUE(listener.route(callback));
    }
    ASSERT_TRUE(async::testing::pumpUntil([&outcome] { return outcome.has_value(); }));
    if (cancelled) {
      try {
        std::rethrow_exception(outcome->failure);
      } catch (const kit::AuthError& error) {
        EXPECT_EQ(error.kind(), kit::AuthError::Kind::cancelled);
      }
    } else {
      ASSERT_FALSE(outcome->failure);
      EXPECT_EQ(*outcome->value, callback);
    }
  }
}

}  // namespace
}  // namespace corvane::app::desktop
