/*
 * Lets the message list ask about lines, flags and handles and pass on sends, retries and flag
 * changes, each forwarded to the matching part of AppModel. No line or flag is cached here, so an
 * answer reflects the model at the time of the call.
 */
#pragma once
// The message list's view of the application model: AppModel and the program's signed-in facts
// answer. The model must outlive the lists that hold this.
#include <memory>

#include "app/desktop/conversation/HistoryModel.h"
#include "app/model/AppModel.h"

namespace corvane::app::desktop {

class AppModelHistory final : public HistoryModel {
 public:
  // The facts must not be null, since facts() dereferences them unchecked.
  AppModelHistory(model::AppModel& model, std::shared_ptr<const SignedInFacts> facts)
      : model_(&model), facts_(std::move(facts)) {}

  const SignedInFacts& facts() const override { return *facts_; }
  // The namespace is needed: an unqualified modelLabel would find this method first and call
  // itself without end.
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

  // An error travels in the task's result; this method does not pass it to showFailure.
  async::Task<model::Done> send(const std::string& room, model::Payload payload) override {
    return model_->sending().send(room, std::move(payload));
  }
  void discardQueued(const std::string& room, const model::Line& line) override {
    model_->sending().discardQueued(room, line);
  }
  void retryQueued() override { model_->sending().retryQueued(); }
  async::Task<model::Done> setFlag(const std::string& room, const std::string& msgId, bool on) override {
    return model_->followUps().set(room, msgId, on);
  }
  void showFailure(const model::Failure& failure) override { model_->showFailure(failure); }

 private:
  model::AppModel* model_;
  std::shared_ptr<const SignedInFacts> facts_;
};

}  // namespace corvane::app::desktop
