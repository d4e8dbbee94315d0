/*
 * Answers the parts of the help screens that leave the model: pictures and outside addresses. A
 * picture's address is checked against the service's site, then fetched by one coroutine inside
 * another that ties it to the session's scope. A refused address, a failed request and an ended
 * session all come back as an empty optional, so the caller handles one case.
 */
#include "app/desktop/help/AppModelHelp.h"

#include <QDesktopServices>
#include <QUrl>

#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/help/HelpRules.h"
#include "app/async/Cancellation.h"
#include "app/model/AppModel.h"

namespace corvane::app::desktop::help {

namespace {

async::Task<std::optional<kit::Bytes>> fetch(std::shared_ptr<kit::HTTPTransport> http, std::string url) {
  kit::HTTPRequest request;
  request.method = "GET";
  request.url = std::move(url);
  request.timeout = 30;
  request.maxAnswerSize = maxArticleImageBytes;
  // A redirect could lead away from the address that was checked. Unfollowed, it's just a status
  // other than 200 and yields nothing.
  request.followRedirects = false;
  std::exception_ptr failure;
  try {
    kit::HTTPResponse response = co_await http->send(std::move(request));
    if (response.status != 200) co_return std::nullopt;
    co_return std::move(response.body);
  } catch (...) {
    failure = std::current_exception();
  }
  logFailure("help image", failure);
  co_return std::nullopt;
}

// Takes shared ownership of the scope, so that it lives in the coroutine until the request is
// over.
async::Task<std::optional<kit::Bytes>> fetchInScope(std::shared_ptr<const model::SessionScope> scope,
                                                    std::shared_ptr<kit::HTTPTransport> http, std::string url) {
  try {
    co_return co_await scope->guard(fetch(std::move(http), std::move(url)));
  } catch (const async::CancelledError&) {
    // The session ended meanwhile: the article it was for is gone with it.
  }
  co_return std::nullopt;
}

async::Task<std::optional<kit::Bytes>> nothing() { co_return std::nullopt; }

}  // namespace

// An empty support address and an unreadable API root fall back to the built-in ones
// independently. The built-in root must parse in any case, because value_or() evaluates its
// argument even when it isn't needed.
AppModelHelp::AppModelHelp(model::AppModel& model, const kit::AuthDeployment& deployment,
                           std::shared_ptr<kit::HTTPTransport> http)
    : model_(&model),
      supportEmail_(deployment.supportEmail.empty() ? kit::AuthDeployment::builtIn().supportEmail : deployment.supportEmail),
      site_(app::help::HelpSite::fromApiRoot(deployment.apiRoot)
                .value_or(*app::help::HelpSite::fromApiRoot(kit::AuthDeployment::builtIn().apiRoot))),
      http_(std::move(http)) {}

async::Task<std::optional<kit::Bytes>> AppModelHelp::fetchImage(std::string url) {
  // Only https on the service's host, whatever the caller asks.
  auto checked = app::help::fetchableImageURL(url, site_);
  // An address the rule would alter is refused rather than corrected.
  if (!checked || *checked != url || !http_) {
    return nothing();
  }
  return fetchInScope(model_->scope(), http_, std::move(url));
}

// Other schemes, such as file:, are dropped without a word to the caller.
void AppModelHelp::openExternal(const std::string& url) {
  const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
  const QString scheme = address.scheme().toLower();
  if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
                             scheme != QLatin1String("mailto"))) {
    return;
  }
  QDesktopServices::openUrl(address);
}

}  // namespace corvane::app::desktop::help
