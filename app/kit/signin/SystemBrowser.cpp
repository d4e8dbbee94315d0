/*
 * Opens the authorization URL and suspends the sign-in until its outcome arrives. `wait` registers
 * the sign-in with the listener under its "state", then opens the page; the callback, a newer
 * sign-in, a failed start or `cancel` ends it through one shared `ResumeOnce`. `wait` is static
 * and holds the state by shared pointer, so a waiting task does not depend on the browser object
 * staying alive.
 */
#include "app/kit/signin/SystemBrowser.h"

#include <QDesktopServices>
#include <QUrl>
#include <QUrlQuery>
#include <mutex>
#include <utility>

#include "app/async/Callback.h"
#include "app/kit/http/ResumeOnce.h"
#include "app/kit/signin/AuthError.h"

namespace corvane::app::kit {

// The listener is not owned and must outlive the browser, whose destructor can still call it
// through `cancel`.
struct SystemBrowserState {
  CallbackListener* listener;
  SystemBrowser::Opener opener;
  std::mutex mutex;
  std::shared_ptr<ResumeOnce> waiting;
  std::string waitingState;
};

bool SystemBrowser::openWithDesktop(const std::string& url) {
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

SystemBrowser::SystemBrowser(CallbackListener* listener, Opener opener)
    : state_(std::make_shared<SystemBrowserState>()) {
  state_->listener = listener;
  state_->opener = std::move(opener);
}

SystemBrowser::~SystemBrowser() { cancel(); }

async::Task<std::string> SystemBrowser::authenticate(std::string url, std::string /*callback*/, bool /*ephemeral*/) {
  // The listener already takes only the redirect scheme; the sign-in is found by its "state".
  return wait(state_, std::move(url));
}

async::Task<std::string> SystemBrowser::wait(std::shared_ptr<SystemBrowserState> state, std::string url) {
  // The decoded value is what the listener is given: "state=a%2Fb" is expected as "a/b". A URL
  // without the parameter gives an empty text.
  std::string expected = QUrlQuery(QUrl(QString::fromStdString(url)))
                             .queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded)
                             .toStdString();
  auto start = [state, url, expected](async::Completion<std::string> completion) {
    auto once = std::make_shared<ResumeOnce>(completion);
    {
      std::lock_guard lock(state->mutex);
      state->waiting = once;
      state->waitingState = expected;
    }
    auto deliver = [once](std::string callback) { once->resume(std::move(callback)); };
    auto replaced = [once] { once->fail(std::make_exception_ptr(AuthError::cancelled())); };
    // Listening starts before the page opens; a quick redirect could otherwise arrive with nobody
    // expecting it.
    state->listener->expect(expected, deliver, replaced);
    if (!state->opener(url)) {
      state->listener->forget(expected);
      once->fail(std::make_exception_ptr(AuthError::invalidResponse("browser sheet did not start")));
    }
  };
  std::string callback = co_await async::callback<std::string>(std::move(start));
  {
    std::lock_guard lock(state->mutex);
    state->waiting.reset();
  }
  co_return callback;
}

void SystemBrowser::cancel() {
  std::shared_ptr<ResumeOnce> waiting;
  std::string waitingState;
  {
    // Both values are moved out under the lock, so a second `cancel` finds nothing to end. The
    // listener and the resumed sign-in are then called without the mutex held.
    std::lock_guard lock(state_->mutex);
    waiting = std::move(state_->waiting);
    waitingState = std::move(state_->waitingState);
  }
  if (!waiting) return;
  state_->listener->forget(waitingState);
  waiting->fail(std::make_exception_ptr(AuthError::cancelled()));
}

}  // namespace corvane::app::kit
