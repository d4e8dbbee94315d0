#pragma once
// The composer's view of the application model, answered by AppModel and its session, and the
// factory that makes composers over it. The model must outlive the composers.
#include "app/desktop/conversation/Composer.h"
#include "app/desktop/conversation/ComposerModel.h"
#include "app/model/AppModel.h"

namespace corvane::app::desktop {

class AppModelComposer final : public ComposerModel {
 public:
  explicit AppModelComposer(model::AppModel& model) : model_(&model) {}

  std::optional<std::string> userId() const override;
  bridge::KeysNeed keys() const override { return model_->keys(); }
  std::optional<std::string> roomTitle(const std::string& room) const override;
  std::string personName(const std::string& user) const override { return model_->personName(user); }
  std::string mentionHandle(const std::string& user) const override { return model_->mentionHandle(user); }
  std::vector<std::string> mentionsIn(const std::string& text, const std::string& room) const override {
    return model_->mentionsIn(text, room);
  }
  std::vector<std::string> mentionCandidates(const std::string& room, const std::string& prefix) const override {
    return model_->mentionCandidates(room, prefix);
  }
  async::Task<std::optional<std::string>> draft(std::string key) override { return model_->draft(std::move(key)); }
  void keepDraft(const std::string& key, const std::optional<std::string>& text) override {
    model_->setDraft(key, text);
  }
  void typing(const std::string& room) override;
  async::Task<bool> send(std::string room, model::Payload payload) override {
    return model_->send(std::move(room), std::move(payload));
  }
  async::Task<void> sendPhotos(std::string room, std::vector<bridge::Bytes> photos, std::optional<std::string> text,
                               std::optional<std::string> threadRoot) override {
    return model_->sendPhotos(std::move(room), std::move(photos), std::move(text), std::move(threadRoot));
  }
  async::Task<std::string> uploadFile(std::string room, bridge::Bytes bytes, std::string name,
                                      std::string mime) override;
  void showError(const std::string& sentence) override { model_->showError(sentence); }

 private:
  model::AppModel* model_;
};

// Composers over the model (`context.model` is set to an AppModelComposer when empty), each
// brought up to date when the room list, keys, session or people change.
ComposerFactory appModelComposerFactory(model::AppModel& model, ComposerContext context);

}  // namespace corvane::app::desktop
