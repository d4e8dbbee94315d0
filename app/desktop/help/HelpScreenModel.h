#pragma once
// What the help screens read and call: the help desk's operations, the support address, the
// service's site (for articles' links and images), an article image's fetch and the desktop's
// opening of outside addresses. The program answers it from AppModel's help desk (AppModelHelp),
// tests from a desk over a scripted help service whose calls they hold and release. The operations
// answer the model's outcome: a failure the screen shows next to what asked, a cancellation (the
// session ended) that shows nothing.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/async/Executor.h"
#include "app/async/Task.h"
#include "app/async/TimerSource.h"
#include "app/desktop/components/NotNull.h"
#include "app/help/HelpRecords.h"
#include "app/help/HelpText.h"
#include "app/help/HelpLinks.h"
#include "app/kit/http/Bytes.h"
#include "app/model/Failure.h"

namespace corvane::app::look {
class CurrentAppearance;
}

namespace corvane::app::desktop::help {

class HelpScreenModel {
 public:
  virtual ~HelpScreenModel() = default;

  // ---- The help desk
  virtual async::Task<model::Outcome<std::vector<app::help::HelpArticle>>> helpArticles(std::string query) = 0;
  virtual async::Task<model::Outcome<app::help::HelpArticlePage>> helpArticle(std::string slug) = 0;
  virtual async::Task<model::Outcome<app::help::HelpTicketPage>> helpTickets(bool org) = 0;
  virtual async::Task<model::Outcome<app::help::HelpThread>> helpTicket(std::string id) = 0;
  virtual async::Task<model::Outcome<app::help::HelpTicket>> createHelpTicket(app::help::HelpCategory category,
                                                                              std::string subject, std::string body,
                                                                              bool blocking) = 0;
  virtual async::Task<model::Done> replyToHelpTicket(std::string id, std::string body) = 0;
  virtual async::Task<model::Done> setHelpTicketResolved(std::string id, bool resolved) = 0;
  virtual async::Task<model::Done> rateHelpTicket(std::string id, bool good) = 0;

  virtual std::string supportEmail() const = 0;
  virtual app::help::HelpSite site() const = 0;
  // The bytes of an article's image at an absolute https address on the site, without
  // authorisation or redirects, at most 5 MiB; nothing on any failure.
  virtual async::Task<std::optional<kit::Bytes>> fetchImage(std::string url) = 0;
  // An http, https or mailto address for the desktop's browser or mail program.
  virtual void openExternal(const std::string& url) = 0;

 protected:
  HelpScreenModel() = default;
  HelpScreenModel(const HelpScreenModel&) = default;
  HelpScreenModel& operator=(const HelpScreenModel&) = default;
};

// What every help screen is built with; all of it outlives the screens.
struct HelpContext {
  std::shared_ptr<HelpScreenModel> model = {};
  NotNull<async::Executor> main;       // the main thread's executor
  NotNull<async::TimerSource> timers;  // the search's wait
  NotNull<const look::CurrentAppearance> appearance;
  NotNull<async::Executor> pool;  // articles read and pictures decoded
};

}  // namespace corvane::app::desktop::help
