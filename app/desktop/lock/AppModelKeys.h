/*
 * Forwards the screens' calls to the application model or to its account keys, refresher and link
 * prompts. The model's state isn't cached here, so a getter asks for it again at each call. The
 * operations return the model's own tasks, and their outcomes and failures reach the screen
 * unchanged.
 */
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

  // Dereferenced without a check: the constructor must be given facts that aren't null.
  const SignedInFacts& facts() const override { return *facts_; }
  bridge::KeysNeed keys() const override { return model_->keys(); }
  // A reference, not a copy: a screen that needs the prompt beyond the next change of the model
  // copies it, as LinkPromptView does.
  const std::optional<bridge::LinkPrompt>& linkPrompt() const override { return model_->linkPrompt(); }
  async::Task<model::Outcome<bridge::LinkStart>> startLink() override { return model_->accountKeys().startLink(); }
  async::Task<model::Outcome<bridge::LinkState>> checkLink() override { return model_->accountKeys().checkLink(); }
  std::optional<std::string> linkDigits() const override { return model_->accountKeys().linkDigits(); }
  async::Task<model::Done> linkWithRecoveryKey(std::string code) override {
    return model_->accountKeys().linkWithRecoveryKey(std::move(code));
  }
  model::Outcome<std::string> newRecoveryCode() const override { return model_->accountKeys().newRecoveryCode(); }
  async::Task<model::Done> saveRecoveryKey(std::string code) override {
    return model_->accountKeys().saveRecoveryKey(std::move(code));
  }
  async::Task<model::Done> upgrade(std::string code) override { return model_->accountKeys().upgrade(std::move(code)); }
  async::Task<model::Done> checkKeys() override { return model_->refresher().checkKeys(); }
  async::Task<model::Done> approveLink(std::string session, std::string code) override {
    return model_->linkPrompts().approve(std::move(session), std::move(code));
  }
  async::Task<model::Done> denyLink() override { return model_->linkPrompts().deny(); }
  void showFailure(const model::Failure& failure) override { model_->showFailure(failure); }

 private:
  model::AppModel* model_;
  // Shared, so the facts live at least as long as this object.
  std::shared_ptr<const SignedInFacts> facts_;
};

}  // namespace corvane::app::desktop
