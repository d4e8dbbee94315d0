#pragma once
// The running program's services for the application model: the Secret Service and the user's data
// folder for the stores, the network that trusts the extra CA, the browser sign-in handed back
// through the one-instance listener (or, on a development machine, the loopback sign-in), the
// core's session over the chat transport and socket.
#include <memory>
#include <optional>
#include <string>

#include "app/async/Executor.h"
#include "app/async/TimerSource.h"
#include "app/kit/http/ClientIdentity.h"
#include "app/kit/service/ApplicationNetwork.h"
#include "app/kit/signin/CallbackHandOff.h"
#include "app/kit/signin/SystemBrowser.h"
#include "app/model/AppLockState.h"
#include "app/model/AppModelServices.h"

namespace corvane::app::desktop {

// The browser of the sign-in running now, so that the sign-in screen's Cancel can end it.
class SignInBrowserSlot {
 public:
  void hold(const std::shared_ptr<kit::SystemBrowser>& browser) { current_ = browser; }
  void cancel() const {
    if (const std::shared_ptr<kit::SystemBrowser> browser = current_.lock()) browser->cancel();
  }

 private:
  std::weak_ptr<kit::SystemBrowser> current_;
};

struct ApplicationServiceParts {
  kit::AuthDeployment deployment;
  kit::ClientIdentity identity;
  std::shared_ptr<kit::DeviceStores> stores;
  std::shared_ptr<kit::Keychain> keychain;
  std::shared_ptr<kit::UserDefaults> defaults;
  kit::ApplicationNetwork network;
  // The sign-ins' requests (their own time-out); made with the network when unset.
  std::shared_ptr<kit::URLSessionTransport> signInHttp;
  kit::CallbackListener* listener = nullptr;  // outlives the model
  std::shared_ptr<SignInBrowserSlot> browsers;
  // How the system browser opens the sign-in page; none: the desktop's default browser.
  kit::SystemBrowser::Opener openBrowser;
  // The development sign-in: the authorization page is fetched here rather than in a browser.
  bool loopbackSignIn = false;
  async::Executor* main = nullptr;
  async::Executor* pool = nullptr;
  std::shared_ptr<async::TimerSource> timers;
  std::shared_ptr<const kit::KitClock> clock;
  std::shared_ptr<model::AppLockState> lock;
};

model::AppModelServices applicationModelServices(const ApplicationServiceParts& parts);

}  // namespace corvane::app::desktop
