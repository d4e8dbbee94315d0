#pragma once
// The keys screens' view of the application model, answered by AppModel and the program's signed-in
// facts. The model must outlive this object; a save that outlives its sheet holds this object.
#include <memory>

#include "app/desktop/lock/KeysScreenModel.h"
#include "app/model/AppModel.h"

namespace corvane::app::desktop {

class AppModelKeys final : public KeysScreenModel {
  Q_OBJECT

 public:
  AppModelKeys(model::AppModel& model, std::shared_ptr<const SignedInFacts> facts, QObject* parent = nullptr);

  const SignedInFacts& facts() const override { return *facts_; }
  bridge::KeysNeed keys() const override { return model_->keys(); }
  const std::optional<bridge::LinkPrompt>& linkPrompt() const override { return model_->linkPrompt(); }
  std::shared_ptr<bridge::ChatSessionProtocol> session() const override { return model_->session(); }
  async::Task<void> checkKeys() override { return model_->checkKeys(); }
  async::Task<void> approveLink(std::string session, std::string code) override {
    return model_->approveLink(std::move(session), std::move(code));
  }
  async::Task<void> denyLink() override { return model_->denyLink(); }

 private:
  model::AppModel* model_;
  std::shared_ptr<const SignedInFacts> facts_;
};

}  // namespace corvane::app::desktop
