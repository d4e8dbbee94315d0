/*
 * Joins the help screens' interface to the running model. Questions about articles and tickets
 * pass straight through to the model's help desk, and nothing they return is kept here. The
 * support address and the site are settled once in the constructor, while pictures and outside
 * links are checked on each call.
 */
#pragma once
// The program's answer to the help screens: the model's help desk, the deployment's support address
// and service host, images fetched without authorisation or redirects (awaited through the session's
// scope), and outside addresses handed to the desktop.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/desktop/help/HelpScreenModel.h"
#include "app/kit/http/HTTPTransport.h"
#include "app/kit/signin/AuthConfiguration.h"
#include "app/model/AppModel.h"

namespace corvane::app::desktop::help {

// Holds no state that changes after construction.
class AppModelHelp final : public HelpScreenModel {
 public:
  // `model` outlives this object and every request it sends.
  AppModelHelp(model::AppModel& model, const kit::AuthDeployment& deployment, std::shared_ptr<kit::HTTPTransport> http);

  // Like the forwarders below, asks the model for its help desk on each call instead of keeping a
  // reference, and returns the desk's task as it is, so failures reach the screen in the desk's
  // own form.
  async::Task<model::Outcome<std::vector<app::help::HelpArticle>>> helpArticles(std::string query) override {
    return model_->helpDesk().helpArticles(std::move(query));
  }
  async::Task<model::Outcome<app::help::HelpArticlePage>> helpArticle(std::string slug) override {
    return model_->helpDesk().helpArticle(std::move(slug));
  }
  async::Task<model::Outcome<app::help::HelpTicketPage>> helpTickets(bool org) override {
    return model_->helpDesk().helpTickets(org);
  }
  async::Task<model::Outcome<app::help::HelpThread>> helpTicket(std::string id) override {
    return model_->helpDesk().helpTicket(std::move(id));
  }
  async::Task<model::Outcome<app::help::HelpTicket>> createHelpTicket(app::help::HelpCategory category,
                                                                      std::string subject, std::string body,
                                                                      bool blocking) override {
    return model_->helpDesk().createHelpTicket(category, std::move(subject), std::move(body), blocking);
  }
  async::Task<model::Done> replyToHelpTicket(std::string id, std::string body) override {
    return model_->helpDesk().replyToHelpTicket(std::move(id), std::move(body));
  }
  async::Task<model::Done> setHelpTicketResolved(std::string id, bool resolved) override {
    return model_->helpDesk().setHelpTicketResolved(std::move(id), resolved);
  }
  async::Task<model::Done> rateHelpTicket(std::string id, bool good) override {
    return model_->helpDesk().rateHelpTicket(std::move(id), good);
  }
  std::string supportEmail() const override { return supportEmail_; }
  app::help::HelpSite site() const override { return site_; }
  // Gives an empty optional for a refused address as well as for a failed download.
  async::Task<std::optional<kit::Bytes>> fetchImage(std::string url) override;
  void openExternal(const std::string& url) override;

 private:
  // Not owned.
  model::AppModel* model_;
  std::string supportEmail_;
  app::help::HelpSite site_;
  // May be null, in which case fetchImage() yields nothing. It's shared because each running
  // request keeps its own hold on the transport.
  std::shared_ptr<kit::HTTPTransport> http_;
};

}  // namespace corvane::app::desktop::help
