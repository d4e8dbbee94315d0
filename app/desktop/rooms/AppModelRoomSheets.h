/*
 * Adapts AppModel to the interface that the room sheets are written against. Plain reads answer at
 * once from what the model holds, while operations hand back the task of the model part in charge,
 * such as membership, room administration or preferences. Results that change the model's data
 * reach the sheets through the signals connected in the constructor, after which the getters are
 * read again.
 */
#pragma once
// The room sheets' view of the application model, answered by AppModel and the program's signed-in
// facts. The model must outlive this object; a save that outlives its sheet holds this object.
#include <memory>

#include "app/desktop/rooms/RoomSheetsModel.h"
#include "app/model/AppModel.h"

namespace corvane::app::desktop {

class AppModelRoomSheets final : public RoomSheetsModel {
  Q_OBJECT

 public:
  AppModelRoomSheets(model::AppModel& model, std::shared_ptr<const SignedInFacts> facts, QObject* parent = nullptr);

  // Dereferenced without a check, so the constructor must be given a non-null pointer.
  const SignedInFacts& facts() const override { return *facts_; }
  const std::map<std::string, model::Person>& people() const override { return model_->people(); }
  const std::vector<model::RoomSummary>& rooms() const override { return model_->rooms(); }
  const model::RoomLog* roomLog(const std::string& roomId) const override;
  // Null says that the model holds no member list for the room, which is not the same as an empty
  // list; loadMembers is the request for one.
  const std::vector<model::RoomMember>* members(const std::string& roomId) const override;
  bool busy() const override { return model_->busy(); }
  std::optional<std::string> dmPartner(const std::string& roomId) const override {
    return model_->membership().dmPartner(roomId);
  }
  std::string mentionHandle(const std::string& user) const override {
    return model_->membership().mentionHandle(user);
  }

  void showFailure(const model::Failure& failure) override { model_->showFailure(failure); }

  async::Task<model::Outcome<std::string>> createRoom(RoomToCreate room) override;
  // The ids are taken by value, so the caller may change its own selection while the request runs.
  async::Task<model::Done> addMembers(std::string roomId, std::vector<std::string> users) override {
    return model_->roomAdmin().addMembers(std::move(roomId), std::move(users));
  }
  async::Task<model::Done> setRoomPhoto(std::string roomId, std::vector<std::uint8_t> jpeg) override {
    return model_->pictures().setRoomPhoto(std::move(roomId), std::move(jpeg));
  }
  // The payload goes on exactly as given: nothing here fills in or checks its fields.
  async::Task<model::Done> sendNow(std::string roomId, model::Payload payload) override {
    return model_->sending().send(std::move(roomId), std::move(payload));
  }
  async::Task<model::Done> openRoom(std::string roomId) override {
    return model_->roomOpening().open(std::move(roomId));
  }
  async::Task<std::optional<QImage>> readPhoto(QString path) override;

  const model::UserPrefs& prefs() const override { return model_->prefs(); }
  const model::RoomSettings* roomSettings(const std::string& roomId) const override;
  std::optional<model::MemberRole> myRole(const std::string& roomId) const override { return model_->roomAdmin().myRole(roomId); }
  std::optional<std::string> verifiedCode(const std::string& user) const override {
    return model_->securityCodes().verifiedCode(user);
  }
  // An empty `keyText` is passed on as it is, the counterpart of verifiedCode answering with no
  // value.
  void setVerifiedCode(const std::string& user, std::optional<std::string> keyText) override {
    model_->securityCodes().setVerifiedCode(user, std::move(keyText));
  }
  // The task brings no list back. The members are read through members(), and membersChanged tells
  // when to read them.
  async::Task<model::Done> loadMembers(std::string roomId) override {
    return model_->membership().load(std::move(roomId));
  }
  // Works in the same pair as loadMembers: the settings are read through roomSettings() and
  // announced by roomSettingsChanged.
  async::Task<model::Done> loadRoomSettings(std::string roomId) override {
    return model_->roomAdmin().loadSettings(std::move(roomId));
  }
  // Takes an edit to apply to the room's preferences, not a finished value, so the caller touches
  // only the fields it means to change. Whatever `change` captures must stay valid until the
  // preferences part has run it.
  async::Task<model::Done> updateRoomPrefs(std::string roomId,
                                           std::function<void(model::UserPrefs::Room&)> change) override {
    return model_->preferences().updateRoom(std::move(roomId), std::move(change));
  }
  async::Task<model::Done> saveRoomSettings(std::string roomId, kit::JSONValue::Object body) override {
    return model_->roomAdmin().saveSettings(std::move(roomId), std::move(body));
  }
  // Hiding is a matter of the user's preferences, leaving one of membership and deleting one of
  // room administration, so these three go to different parts of the model.
  async::Task<model::Done> hideRoom(std::string roomId) override {
    return model_->preferences().hideRoom(std::move(roomId));
  }
  async::Task<model::Done> leaveRoom(std::string roomId) override {
    return model_->membership().leave(std::move(roomId));
  }
  async::Task<model::Done> deleteRoom(std::string roomId) override {
    return model_->roomAdmin().deleteRoom(std::move(roomId));
  }
  // The role is text here, although myRole answers with a MemberRole; no conversion is made, so
  // the caller supplies the text form.
  async::Task<model::Done> setRole(std::string roomId, std::string user, std::string role) override {
    return model_->roomAdmin().setRole(std::move(roomId), std::move(user), std::move(role));
  }
  async::Task<model::Done> removeMember(std::string roomId, std::string user) override {
    return model_->roomAdmin().removeMember(std::move(roomId), std::move(user));
  }
  // Hooks have no getter here and the constructor connects no signal for them, so a caller that
  // wants the list after createHook or deleteHook has to ask again.
  async::Task<model::Outcome<std::vector<model::Hook>>> loadHooks(std::string roomId) override {
    return model_->roomAdmin().hooks(std::move(roomId));
  }
  async::Task<model::Outcome<std::string>> createHook(std::string roomId, std::string name) override {
    return model_->roomAdmin().createHook(std::move(roomId), std::move(name));
  }
  async::Task<model::Done> deleteHook(std::string roomId, std::string hookId) override {
    return model_->roomAdmin().deleteHook(std::move(roomId), std::move(hookId));
  }
  // The result may be empty, so a caller has to handle having no code to show.
  async::Task<std::optional<model::SecurityCode>> securityCode(std::string otherUser) override {
    return model_->securityCodes().code(std::move(otherUser));
  }

 private:
  // Taken from a reference, so it is not null at construction; it is not owned.
  model::AppModel* model_;
  // Shared, so the facts live at least as long as this object.
  std::shared_ptr<const SignedInFacts> facts_;
};

}  // namespace corvane::app::desktop
