#pragma once
// The composer's view of the application model, answered by AppModel, its session and the
// program's signed-in facts, and the factory that makes composers over it. The model must outlive
// the composers.
#include <memory>

#include "app/desktop/conversation/Composer.h"
#include "app/desktop/conversation/ComposerModel.h"
#include "app/model/AppModel.h"

namespace corvane::app::desktop {

class AppModelComposer final : public ComposerModel {
 public:
  AppModelComposer(model::AppModel& model, std::shared_ptr<const SignedInFacts> facts)
      : model_(&model), facts_(std::move(facts)) {}

  const SignedInFacts& facts() const override { return *facts_; }
  bridge::KeysNeed keys() const override { return model_->keys(); }
  const model::RoomSummary* room(const std::string& room) const override;
  std::string mentionHandle(const std::string& user) const override {
    return model_->membership().mentionHandle(user);
  }
  std::vector<std::string> mentionsIn(const std::string& text, const std::string& room) const override {
    return model_->membership().mentionsIn(text, room);
  }
  std::vector<std::string> mentionCandidates(const std::string& room, const std::string& prefix) const override {
    return model_->membership().mentionCandidates(room, prefix);
  }
  async::Task<std::optional<std::string>> draft(std::string key) override { return model_->draft(std::move(key)); }
  void keepDraft(const std::string& key, const std::optional<std::string>& text) override {
    model_->setDraft(key, text);
  }
  void typing(const std::string& room) override;
  async::Task<model::Done> send(std::string room, model::Payload payload) override {
    return model_->sending().send(std::move(room), std::move(payload));
  }
  async::Task<model::Done> sendPhotos(std::string room, std::vector<bridge::Bytes> photos,
                                      std::optional<std::string> text,
                                      std::optional<std::string> threadRoot) override {
    return model_->sending().sendPhotos(std::move(room), std::move(photos), std::move(text), std::move(threadRoot));
  }
  async::Task<model::Outcome<std::string>> uploadFile(std::string room, bridge::Bytes bytes, std::string name,
                                                      std::string mime) override;
  void showFailure(const model::Failure& failure) override { model_->showFailure(failure); }

 private:
  model::AppModel* model_;
  std::shared_ptr<const SignedInFacts> facts_;
};

// Composers over the model (`context.model` is set to an AppModelComposer over `facts` when
// empty), each brought up to date when the room list, keys, session or people change.
ComposerFactory appModelComposerFactory(model::AppModel& model, std::shared_ptr<const SignedInFacts> facts,
                                        ComposerContext context);

}  // namespace corvane::app::desktop
