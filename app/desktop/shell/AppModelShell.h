/*
 * Adapts AppModel to the ShellScreenModel interface, so that views can be written against the
 * interface alone. Apart from the facts, a question is answered at the moment of the call from the
 * model or one of its parts, such as the directory or the membership, and no answer is kept here
 * to go stale. Operations that take time return the model's task to the caller, and changes arrive
 * through the signals that the constructor connects.
 */
#pragma once
// The shell's view of the application model, answered by AppModel and the program's signed-in
// facts. The model must outlive this object. The facts must have been made before it over the same
// model, so that the people and presence of a turn are said before that turn's `turnEnded`.
#include <memory>

#include "app/desktop/shell/ShellScreenModel.h"
#include "app/model/AppModel.h"

namespace corvane::app::desktop {

// Holds no chat state of its own: a new accessor should ask the model, and a new signal needs its
// connection in the constructor.
class AppModelShell final : public ShellScreenModel {
  Q_OBJECT

 public:
  AppModelShell(model::AppModel& model, std::shared_ptr<const SignedInFacts> facts, QObject* parent = nullptr);

  // Dereferenced without a test, so the constructor must be given facts that are not null.
  const SignedInFacts& facts() const override { return *facts_; }

  model::AppPhase phase() const override { return model_->phase(); }
  bool locked() const override { return model_->lock().locked(); }
  bool connected() const override { return model_->connected(); }
  std::string myStatus() const override { return model_->myStatus(); }
  bridge::KeysNeed keys() const override { return model_->keys(); }
  // Here and below, optionals, lists and maps returned by reference are not copied for the caller;
  // one that needs a value across a later change of the model should take its own copy.
  const std::optional<std::string>& error() const override { return model_->error(); }
  const std::optional<std::string>& alert() const override { return model_->alert(); }
  const std::optional<bridge::LinkPrompt>& linkPrompt() const override { return model_->linkPrompt(); }
  const std::optional<model::SecurityAlert>& securityAlert() const override { return model_->securityAlert(); }
  const std::optional<model::OpeningRetry>& openingRetry() const override { return model_->openingRetry(); }
  bool storeUnreadable() const override { return model_->storeUnreadable(); }
  bool storeInUse() const override { return model_->storeInUse(); }
  bool roomsUnread() const override { return model_->roomsUnread(); }
  const std::optional<std::string>& roomListFailure() const override { return model_->roomListFailure(); }
  std::shared_ptr<const model::SessionScope> sessionScope() const override;

  const std::vector<model::RoomSummary>& rooms() const override { return model_->rooms(); }
  const model::RoomSummary* findRoom(const std::string& roomId) const override {
    return model_->directory().findRoom(roomId);
  }
  const std::map<std::string, model::RoomLog>& logs() const override { return model_->logs(); }
  const std::map<std::string, model::RoomLoad>& loads() const override { return model_->loads(); }
  const model::UserPrefs& prefs() const override { return model_->prefs(); }
  const std::vector<model::FollowUpFlag>& flags() const override { return model_->flags(); }
  std::optional<std::string> dmPartner(const std::string& roomId) const override {
    return model_->membership().dmPartner(roomId);
  }
  std::optional<std::string> aiMember(const std::string& roomId) const override {
    return model_->membership().aiMember(roomId);
  }
  std::string mentionHandle(const std::string& user) const override {
    return model_->membership().mentionHandle(user);
  }
  std::vector<model::SearchHit> searchMessages(const std::string& query) const override {
    return model_->lookup().search(query);
  }

  // Taken by value and moved on, so the task does not depend on the caller's string still being
  // there when it runs.
  async::Task<void> signIn(std::string email) override { return model_->signIn(std::move(email)); }
  void cancelSignIn() override { model_->cancelSignIn(); }
  void dismissError() override { model_->dismissError(); }
  void dismissAlert() override { model_->dismissAlert(); }
  void dismissLinkPrompt(const std::string& session) override;
  void linkPromptSeen(const std::string& session) override { model_->linkPrompts().seen(session); }
  void dismissSecurityAlert(const std::string& identity) override { model_->dismissSecurityAlert(identity); }
  void retryOpeningNow() override { model_->retryOpeningNow(); }
  async::Task<model::Done> readRoomsAgain() override { return model_->refresher().run(); }
  async::Task<void> resetDevice() override { return model_->resetDevice(); }
  async::Task<void> openAgain() override { return model_->openAgain(); }
  async::Task<model::Outcome<std::string>> directRoom(std::string user) override {
    return model_->directRooms().find(std::move(user));
  }
  async::Task<model::Outcome<std::string>> createFolder(std::string name) override {
    return model_->preferences().createFolder(std::move(name));
  }
  // The caller hands in an edit of the room's preferences rather than a whole new value, so it
  // names just the fields it means to change. Whatever the function captures must still be valid
  // when the task runs it.
  async::Task<model::Done> updateRoomPrefs(std::string roomId,
                                           std::function<void(model::UserPrefs::Room&)> change) override {
    return model_->preferences().updateRoom(std::move(roomId), std::move(change));
  }
  async::Task<model::Done> setFlag(std::string roomId, std::optional<std::string> msgId, bool on,
                                   bool allInRoom) override {
    return model_->followUps().set(std::move(roomId), std::move(msgId), on, allInRoom);
  }
  // Gives no task back, unlike setFlag over the same followUps(): the caller has nothing to await
  // and learns of no failure from this call.
  void markRoomRead(const std::string& roomId) override { model_->followUps().markRoomRead(roomId); }
  async::Task<model::Done> hideRoom(std::string roomId) override {
    return model_->preferences().hideRoom(std::move(roomId));
  }
  void showFailure(const model::Failure& failure) override { model_->showFailure(failure); }

 private:
  // Not owned, and never null: it is set from the constructor's reference and not reassigned.
  model::AppModel* model_;
  // Shared ownership keeps the facts alive as long as this object, and with them the reference
  // that facts() gives out.
  std::shared_ptr<const SignedInFacts> facts_;
};

}  // namespace corvane::app::desktop
