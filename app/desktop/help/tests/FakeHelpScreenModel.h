#pragma once
// The help screens over a scripted help service: the test answers each request at once or holds it,
// and drains the main executor and moves the manual timer itself.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/async/ManualTimerSource.h"
#include "app/desktop/help/HelpScreenModel.h"
#include "app/help/testing/FakeHelpService.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop::help::testing {

class FakeHelpScreenModel final : public HelpScreenModel {
 public:
  // `pool` decodes the desk's answers; none: where they come.
  explicit FakeHelpScreenModel(app::help::testing::FakeHelpService& service, async::Executor* pool = nullptr)
      : desk_(service.desk(pool)), site_{"help.example", -1} {}

  async::Task<model::Outcome<std::vector<app::help::HelpArticle>>> helpArticles(std::string query) override {
    return desk_.helpArticles(std::move(query));
  }
  async::Task<model::Outcome<app::help::HelpArticlePage>> helpArticle(std::string slug) override {
    return desk_.helpArticle(std::move(slug));
  }
  async::Task<model::Outcome<app::help::HelpTicketPage>> helpTickets(bool org) override {
    return desk_.helpTickets(org);
  }
  async::Task<model::Outcome<app::help::HelpThread>> helpTicket(std::string id) override {
    return desk_.helpTicket(std::move(id));
  }
  async::Task<model::Outcome<app::help::HelpTicket>> createHelpTicket(app::help::HelpCategory category,
                                                                      std::string subject, std::string body,
                                                                      bool blocking) override {
    return desk_.createHelpTicket(category, std::move(subject), std::move(body), blocking);
  }
  async::Task<model::Done> replyToHelpTicket(std::string id, std::string body) override {
    return desk_.replyToHelpTicket(std::move(id), std::move(body));
  }
  async::Task<model::Done> setHelpTicketResolved(std::string id, bool resolved) override {
    return desk_.setHelpTicketResolved(std::move(id), resolved);
  }
  async::Task<model::Done> rateHelpTicket(std::string id, bool good) override {
    return desk_.rateHelpTicket(std::move(id), good);
  }
  std::string supportEmail() const override { return "support@corvane.com"; }
  app::help::HelpSite site() const override { return site_; }
  async::Task<std::optional<kit::Bytes>> fetchImage(std::string url) override;
  void openExternal(const std::string& url) override { opened.push_back(url); }

  std::map<std::string, QByteArray> images;  // by URL; others fail
  std::vector<std::string> fetched;
  std::vector<std::string> opened;

 private:
  model::HelpDesk desk_;
  app::help::HelpSite site_;
};

// One help world: the service, the screens' model and context, the main executor, the pool (run
// on this thread too, when the test drains) and the timer.
struct HelpHarness {
  // Held calls end unanswered (their tasks end as abandoned) while the executors still run them.
  ~HelpHarness() {
    service.dropHeld();
    drain();
  }

  app::help::testing::StepExecutor main;
  app::help::testing::StepExecutor pool;
  app::help::testing::FakeHelpService service;
  async::ManualTimerSource timers;
  std::shared_ptr<FakeHelpScreenModel> model = std::make_shared<FakeHelpScreenModel>(service, &pool);

  // Follows the application palette, which the screenshots switch between light and dark.
  look::CurrentAppearance appearance;
  HelpContext context() { return HelpContext{model, &main, &timers, &appearance, &pool}; }
  // Runs the main executor's and the pool's jobs until neither has any left.
  void drain() {
    while (!main.empty() || !pool.empty()) {
      main.drain();
      pool.drain();
    }
  }
  void wait(std::chrono::milliseconds by) {
    timers.advance(by);
    drain();
  }
  std::size_t callsTo(std::string_view prefix) const;
};

// Canned answers.
std::string articlesAnswer(const std::vector<app::help::HelpArticle>& articles);
std::string ticketJson(const app::help::HelpTicket& ticket);
std::string ticketsAnswer(const std::vector<app::help::HelpTicket>& tickets, std::optional<bool> canSeeOrg = {});
app::help::HelpTicket ticket(std::string id, std::string status, bool awaiting = false,
                             std::optional<std::string> rating = {});

}  // namespace corvane::app::desktop::help::testing
