#pragma once
// The conversation screens' view of the application model, answered by AppModel. The model must
// outlive this object. The model's keyed changes of one turn become one `roomChanged` per room,
// then one `peopleChanged` and one `presenceChanged` with the people they named.
#include "app/desktop/conversation/ConversationScreenModel.h"
#include <set>
#include <string>

#include "app/model/AppModel.h"

namespace corvane::app::desktop {

class AppModelConversation final : public ConversationScreenModel {
  Q_OBJECT

 public:
  explicit AppModelConversation(model::AppModel& model, QObject* parent = nullptr);

  const model::RoomSummary* room(const std::string& roomId) const override;
  const model::RoomLog* roomLog(const std::string& roomId) const override;
  const std::vector<model::Line>* outbox(const std::string& roomId) const override;
  const std::vector<model::RoomMember>* members(const std::string& roomId) const override;
  const std::map<std::string, std::string>& presence() const override { return model_->presence(); }
  std::map<std::string, model::Instant> typing(const std::string& roomId) const override;
  std::string myUserId() const override;
  std::optional<model::Line> line(const std::string& roomId, const std::string& msgId) const override {
    return model_->line(roomId, msgId);
  }
  std::string roomTitle(const model::RoomSummary& room) const override { return model_->roomTitle(room); }
  std::optional<std::string> dmPartner(const std::string& roomId) const override { return model_->dmPartner(roomId); }
  std::string personName(const std::string& user) const override { return model_->personName(user); }

  async::Task<void> openRoom(std::string roomId) override { return model_->openRoom(std::move(roomId)); }
  void markRead(const std::string& roomId) override { model_->markRead(roomId); }
  async::Task<void> loadMembers(std::string roomId) override { return model_->loadMembers(std::move(roomId)); }
  async::Task<void> loadOlder(std::string roomId) override { return model_->loadOlder(std::move(roomId)); }
  async::Task<void> react(std::string roomId, model::Line line, std::string emoji) override {
    return model_->react(std::move(roomId), std::move(line), std::move(emoji));
  }
  async::Task<std::vector<std::uint8_t>> openFile(std::string roomId, model::FileRef file) override {
    return model_->openFile(std::move(roomId), std::move(file));
  }
  async::Task<std::optional<QImage>> previewPicture(std::vector<std::uint8_t> bytes) override {
    return model_->previewPicture(std::move(bytes));
  }
  void reportError(const std::string& sentence) override;
  bool saysLineChanges() const override { return true; }

 private:
  model::AppModel* model_;
  // The rooms and the people the model's changes named in this turn, said together when it ends.
  std::set<std::string> changedRooms_;
  std::set<std::string> changedPeople_;
  std::set<std::string> changedPresence_;
};

}  // namespace corvane::app::desktop
