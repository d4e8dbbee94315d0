/*
 * Turns the launch's parts into the AppModelServices that the application model is built from.
 * Some entries are plain shared objects; others are functions the model can call later to open a
 * session, make a sign-in and its browser, or make a transport and socket. The lambdas carry their
 * own copies of what they need, so the parts may go once the call returns, but the executors and
 * the listener are raw pointers and must outlive the use of these services.
 */
#include "app/desktop/shell/ApplicationServices.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "app/async/Cancellation.h"
#include "app/desktop/components/DesktopLog.h"
#include "app/kit/service/ChatSocket.h"
#include "app/kit/service/ChatTransport.h"
#include "app/kit/signin/LoopbackSignInBrowser.h"
#include "app/model/AuthSessionSignIn.h"
#include "app/platform/DesktopNotifications.h"

namespace corvane::app::desktop {
namespace {

// Hands the sign-in a browser the shell can still reach to cancel it.
class HeldSystemBrowser final : public kit::BrowserAuthenticating {
 public:
  explicit HeldSystemBrowser(std::shared_ptr<kit::SystemBrowser> browser) : browser_(std::move(browser)) {}
  async::Task<std::string> authenticate(std::string url, std::string callback, bool ephemeral) override {
    return browser_->authenticate(std::move(url), std::move(callback), ephemeral);
  }

 private:
  // Shared, so the browser lives as long as the sign-in keeps this wrapper; the shell's slot has
  // only a weak reference.
  std::shared_ptr<kit::SystemBrowser> browser_;
};

// Pictures are kept sharp on the sharpest screen; without one (offscreen) at twice their points.
double largestScreenRatio() {
  double ratio = 0;
  for (const QScreen* screen : QGuiApplication::screens()) ratio = std::max(ratio, screen->devicePixelRatio());
  // Screens at 1 and 1.5 give 1.5; no screens leave 0, which is below 1 and becomes 2.
  return ratio >= 1 ? ratio : 2;
}

}  // namespace

model::AppModelServices applicationModelServices(const ApplicationServiceParts& parts) {
  // Copied into makeSignIn below, so the extra CA file is read from the defaults once, here, and
  // not at each sign-in.
  const model::SignInParts signIn{parts.deployment, parts.keychain, parts.defaults,
                                  parts.identity,   parts.pool,     parts.timers,
                                  parts.clock,      parts.defaults->extraCAFile(), parts.signInHttp};
  model::AppModelServices made;
  made.openSession = model::coreSessionOpener(*parts.pool);
  made.makeSignIn = [signIn](model::Audience audience) { return model::makeAuthSession(audience, signIn); };
  made.makeTransport = [parts](std::shared_ptr<kit::SignInAccess> access, kit::Principal principal) {
    return std::make_shared<kit::ChatTransport>(parts.deployment.apiRoot, std::move(access), std::move(principal),
                                                parts.network.http, parts.identity, parts.timers, parts.clock);
  };
  made.makeSocket = [parts](std::shared_ptr<bridge::ChatSessionProtocol> session,
                            std::shared_ptr<kit::ChatTransport> transport) -> std::shared_ptr<model::SessionSocket> {
    return std::make_shared<model::ChatSocketControl>(kit::ChatSocket::make(
        std::move(session), std::move(transport), parts.network.sockets, *parts.pool, *parts.timers));
  };
  if (parts.loopbackSignIn) {
    std::shared_ptr<kit::HTTPTransport> http = parts.network.http;
    made.makeBrowser = [http] { return std::make_unique<kit::LoopbackSignInBrowser>(http); };
  } else {
    kit::CallbackListener* listener = parts.listener;
    std::shared_ptr<SignInBrowserSlot> browsers = parts.browsers;
    kit::SystemBrowser::Opener opener = parts.openBrowser ? parts.openBrowser : kit::SystemBrowser::openWithDesktop;
    made.makeBrowser = [listener, browsers, opener]() -> std::unique_ptr<kit::BrowserAuthenticating> {
      auto browser = std::make_shared<kit::SystemBrowser>(listener, opener);
      // Held before the wrapper is returned, so that a cancel can reach the browser from the
      // start; the next sign-in's browser takes its place in the slot.
      if (browsers) browsers->hold(browser);
      return std::make_unique<HeldSystemBrowser>(std::move(browser));
    };
  }
  made.stores = parts.stores;
  made.defaults = parts.defaults;
  made.lock = parts.lock;
  made.deployment = parts.deployment;
  made.startNotifications = []() -> async::Task<void> {
    // No notification service (or no session bus) only means no notifications.
    try {
      // A bus failure is logged and a cancelled start ends quietly; other exceptions pass to
      // whoever awaits this task.
      co_await platform::DesktopNotifications::start(platform::NotificationOptions{});
    } catch (const platform::DesktopBusError&) {
      logFailure("starting notifications", std::current_exception());
    } catch (const async::CancelledError&) {
    }
  };
  made.stopNotifications = [] { platform::DesktopNotifications::stop(); };
  made.main = parts.main;
  made.pool = parts.pool;
  // Measured once, when the services are made: the model gets a number, not a function to ask
  // again.
  made.devicePixelRatio = largestScreenRatio();
  made.timers = parts.timers;
  made.clock = parts.clock;
  return made;
}

}  // namespace corvane::app::desktop
