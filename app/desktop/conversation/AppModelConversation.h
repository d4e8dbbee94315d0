/*
 * Answers the screen by forwarding each question or action to the part of AppModel that handles
 * it: lookup, membership, roomOpening, sending or pictures. Reads give pointers into the model or
 * values, and actions hand back the model's own task without wrapping it. Beyond the model pointer
 * and the facts, the only state is the set of rooms waiting for the next `roomChanged`.
 */
#pragma once
// The conversation screens' view of the application model, answered by AppModel and the program's
// signed-in facts. The model must outlive this object. The model's keyed changes of one turn become
// one `roomChanged` per room.
#include "app/desktop/conversation/ConversationScreenModel.h"
#include <memory>
#include <set>
#include <string>

#include "app/model/AppModel.h"

namespace corvane::app::desktop {

class AppModelConversation final : public ConversationScreenModel {
  Q_OBJECT

 public:
  AppModelConversation(model::AppModel& model, std::shared_ptr<const SignedInFacts> facts, QObject* parent = nullptr);

  // Dereferenced without a check, so the constructor must be given facts that are not null.
  const SignedInFacts& facts() const override { return *facts_; }

  const model::RoomSummary* room(const std::string& roomId) const override;
  const model::RoomLog* roomLog(const std::string& roomId) const override;
  const std::vector<model::Line>* outbox(const std::string& roomId) const override;
  const std::vector<model::RoomMember>* members(const std::string& roomId) const override;
  std::map<std::string, kit::MonotonicInstant> typing(const std::string& roomId) const override;
  // The answer is a value of its own, so it stays valid but does not follow later changes to the
  // line.
  std::optional<model::Line> line(const std::string& roomId, const std::string& msgId) const override {
    return model_->lookup().line(roomId, msgId);
  }
  std::optional<std::string> dmPartner(const std::string& roomId) const override {
    return model_->membership().dmPartner(roomId);
  }

  // Not a coroutine itself: the id is moved into the model's call and the resulting task returned,
  // so awaiting it and handling its outcome are up to the caller.
  async::Task<model::Done> openRoom(std::string roomId) override {
    return model_->roomOpening().open(std::move(roomId));
  }
  void markRead(const std::string& roomId) override { model_->sending().markRead(roomId); }
  async::Task<model::Done> loadMembers(std::string roomId) override {
    return model_->membership().load(std::move(roomId));
  }
  async::Task<model::Done> loadOlder(std::string roomId) override {
    return model_->roomOpening().loadOlder(std::move(roomId));
  }
  async::Task<model::Done> react(std::string roomId, model::Line line, std::string emoji) override {
    return model_->sending().react(std::move(roomId), std::move(line), std::move(emoji));
  }
  async::Task<model::Outcome<std::vector<std::uint8_t>>> openFile(std::string roomId, model::FileRef file) override {
    return model_->sending().openFile(std::move(roomId), std::move(file));
  }
  async::Task<std::optional<QImage>> previewPicture(std::vector<std::uint8_t> bytes) override {
    return model_->pictures().previewPicture(std::move(bytes));
  }
  void showFailure(const model::Failure& failure) override { model_->showFailure(failure); }
  // Holds because the constructor passes on both linesInserted and linesChanged; removing either
  // connection would make this answer wrong.
  bool saysLineChanges() const override { return true; }

 private:
  // Not owned; set from a reference, so it is not null.
  model::AppModel* model_;
  std::shared_ptr<const SignedInFacts> facts_;
  // The rooms the model's changes named in this turn, said together when it ends.
  std::set<std::string> changedRooms_;
};

}  // namespace corvane::app::desktop
