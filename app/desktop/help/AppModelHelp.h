#pragma once
// The program's answer to the help screens: the help desk over the model's authorised request,
// awaited through the session's scope, and its version text, the deployment's support address and
// service host, images fetched without authorisation or redirects (awaited through the scope too),
// and outside addresses handed to the desktop.
#include <memory>

#include "app/desktop/help/HelpScreenModel.h"
#include "app/kit/http/HTTPTransport.h"
#include "app/kit/signin/AuthConfiguration.h"

namespace corvane::app::model {
class AppModel;
}

namespace corvane::app::desktop::help {

class AppModelHelp final : public HelpScreenModel {
 public:
  // `model` outlives this object and every request it sends.
  AppModelHelp(model::AppModel& model, const kit::AuthDeployment& deployment, std::shared_ptr<kit::HTTPTransport> http);

  const app::help::HelpDesk& desk() const override { return desk_; }
  std::string supportEmail() const override { return supportEmail_; }
  app::help::HelpSite site() const override { return site_; }
  async::Task<std::optional<kit::Bytes>> fetchImage(std::string url) override;
  void openExternal(const std::string& url) override;

 private:
  model::AppModel* model_;
  app::help::HelpDesk desk_;
  std::string supportEmail_;
  app::help::HelpSite site_;
  std::shared_ptr<kit::HTTPTransport> http_;
};

}  // namespace corvane::app::desktop::help
