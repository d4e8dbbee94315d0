#pragma once
// The message list's view of the application model: AppModel and the program's signed-in facts
// answer, and its sends and flag changes run as tasks on the main executor. The model must outlive
// the lists that hold this.
#include <memory>

#include "app/async/Executor.h"
#include "app/desktop/conversation/HistoryModel.h"
#include "app/model/AppModel.h"

namespace corvane::app::desktop {

class AppModelHistory final : public HistoryModel {
 public:
  AppModelHistory(model::AppModel& model, std::shared_ptr<const SignedInFacts> facts, async::Executor& main)
      : model_(&model), facts_(std::move(facts)), main_(&main) {}

  const SignedInFacts& facts() const override { return *facts_; }
  std::string modelLabel(const std::string& modelId) const override { return model::modelLabel(modelId); }
  bool isFlagged(const std::string& room, const std::string& msgId) const override {
    return model_->followUps().isFlagged(room, msgId);
  }
  bool isMemberHandle(const std::string& handle, const std::string& room) const override {
    return model_->membership().isMemberHandle(handle, room);
  }
  std::optional<model::Line> line(const std::string& room, const std::string& msgId) const override {
    return model_->lookup().line(room, msgId);
  }

  void send(const std::string& room, model::Payload payload) override;
  void discardQueued(const std::string& room, const model::Line& line) override {
    model_->sending().discardQueued(room, line);
  }
  void retryQueued() override { model_->sending().retryQueued(); }
  void setFlag(const std::string& room, const std::string& msgId, bool on) override;

 private:
  model::AppModel* model_;
  std::shared_ptr<const SignedInFacts> facts_;
  async::Executor* main_;
};

}  // namespace corvane::app::desktop
