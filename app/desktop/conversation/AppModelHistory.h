#pragma once
// The message list's view of the application model: AppModel answers, and its sends and flag
// changes run as tasks on the main executor. The model must outlive the lists that hold this.
#include "app/async/Executor.h"
#include "app/desktop/conversation/HistoryModel.h"
#include "app/model/AppModel.h"

namespace corvane::app::desktop {

class AppModelHistory final : public HistoryModel {
 public:
  AppModelHistory(model::AppModel& model, async::Executor& main) : model_(&model), main_(&main) {}

  std::string me() const override;
  std::string personName(const std::string& user) const override { return model_->personName(user); }
  std::string modelLabel(const std::string& modelId) const override { return model::AppModel::modelLabel(modelId); }
  bool isFlagged(const std::string& room, const std::string& msgId) const override {
    return model_->isFlagged(room, msgId);
  }
  bool isMemberHandle(const std::string& handle, const std::string& room) const override {
    return model_->isMemberHandle(handle, room);
  }
  std::optional<model::Line> line(const std::string& room, const std::string& msgId) const override {
    return model_->line(room, msgId);
  }

  void send(const std::string& room, model::Payload payload) override;
  void discardQueued(const std::string& room, const model::Line& line) override { model_->discardQueued(room, line); }
  void setFlag(const std::string& room, const std::string& msgId, bool on) override;

 private:
  model::AppModel* model_;
  async::Executor* main_;
};

}  // namespace corvane::app::desktop
