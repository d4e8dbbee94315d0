#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/kit/signin/AuthorizationRequest.h"
#include "app/kit/signin/CallbackHandOff.h"

namespace corvane::app::kit {

class ResumeOnce;

// Browser sign-in in the user's own browser. The URL opens through the desktop (or `opener`); the
// service's redirect reaches `listener` through a second instance of the application, and the
// sign-in waiting for that "state" resumes. A system browser cannot be asked for a private
// session, so `ephemeral` has no effect.
class SystemBrowser : public BrowserAuthenticating {
 public:
  // Opens a URL; false when the system could not.
  using Opener = std::function<bool(const std::string& url)>;
  static bool openWithDesktop(const std::string& url);

  explicit SystemBrowser(CallbackListener* listener, Opener opener = openWithDesktop);
  ~SystemBrowser() override;

  // Gives the callback URL; fails with AuthError: cancelled (`cancel`, or a newer sign-in took the
  // listener), "browser sheet did not start" when the URL could not be opened.
  async::Task<std::string> authenticate(std::string url, std::string callback, bool ephemeral) override;

  // The Cancel action: the waiting sign-in ends with `cancelled`.
  void cancel() override;

 private:
  static async::Task<std::string> wait(std::shared_ptr<struct SystemBrowserState> state, std::string url);

  std::shared_ptr<struct SystemBrowserState> state_;
};

}  // namespace corvane::app::kit
