// Giving up a sign-in that waits in the browser.
#include "app/kit/signin/AuthorizationRequest.h"
#include "app/model/AppModel.h"

namespace corvane::app::model {

// The waiting sign-in then ends as cancelled, which the sign-in reports to nobody: the screen
// simply becomes usable again.
void AppModel::cancelSignIn() {
  if (signInBrowser_) signInBrowser_->cancel();
}

}  // namespace corvane::app::model
