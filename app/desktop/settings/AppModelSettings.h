/*
 * Adapts the application model to the interface the settings pages work with. Reads come straight
 * from the model or from the facts, clock and defaults given at construction, while changes go to
 * the model's part for that subject: preferences, devices, assistants or pictures. Nothing is
 * cached here, so a page sees the model's current values each time it asks, and the model's
 * changed signal is relayed to tell it when to ask again.
 */
#pragma once
// The settings pages' view of the application model. The model must outlive this object.
#include <functional>
#include <memory>

#include "app/desktop/settings/SettingsScreenModel.h"
#include "app/kit/secrets/UserDefaults.h"
#include "app/model/AppModel.h"
#include "app/model/Diagnostics.h"

namespace corvane::app::desktop {

class AppModelSettings final : public SettingsScreenModel {
  Q_OBJECT

 public:
  // facts must not be null, because facts() dereferences it unchecked. now and defaults may be
  // empty: an empty clock becomes the system clock, and without defaults lastEmail() answers none.
  AppModelSettings(model::AppModel& model, std::shared_ptr<const SignedInFacts> facts,
                   std::function<model::Instant()> now, std::shared_ptr<const kit::UserDefaults> defaults = {});

  const SignedInFacts& facts() const override { return *facts_; }
  // The reference points into the model, so it's good only as long as the model lives.
  const model::UserPrefs& prefs() const override { return model_->prefs(); }
  bridge::KeysNeed keys() const override { return model_->keys(); }
  std::optional<std::string> thisDeviceId() const override { return model_->thisDeviceId(); }
  model::Instant now() const override { return now_(); }

  // Like the other forwarding methods here, this is no coroutine: it returns the model's own task,
  // so the result and any failure reach the caller unaltered. Arguments come by value and are
  // moved on, so this layer keeps no reference to the caller's strings.
  async::Task<model::Done> setNotify(std::optional<std::string> level, std::optional<bool> preview) override {
    return model_->preferences().setNotify(std::move(level), preview);
  }
  async::Task<model::Done> setQuiet(std::optional<model::UserPrefs::Quiet> quiet) override {
    return model_->preferences().setQuiet(std::move(quiet));
  }
  async::Task<model::Done> pauseNotifications(std::optional<model::Instant> until) override {
    return model_->preferences().pauseNotifications(until);
  }
  async::Task<model::Outcome<std::string>> createFolder(std::string name) override {
    return model_->preferences().createFolder(std::move(name));
  }
  async::Task<model::Done> renameFolder(std::string id, std::string name) override {
    return model_->preferences().renameFolder(std::move(id), std::move(name));
  }
  async::Task<model::Done> deleteFolder(std::string id) override {
    return model_->preferences().deleteFolder(std::move(id));
  }

  async::Task<model::Outcome<std::vector<model::MyDevice>>> myDevices() override {
    return model_->devices().list();
  }
  async::Task<model::Done> removeDevice(std::string device) override {
    return model_->devices().remove(std::move(device));
  }
  async::Task<model::Outcome<std::vector<model::SecurityEvent>>> securityEvents() override {
    return model_->devices().securityEvents();
  }

  async::Task<model::Outcome<model::AssistantList>> loadAssistants() override { return model_->assistants().list(); }
  async::Task<model::Outcome<std::vector<model::AiConnection>>> loadAiConnections() override {
    return model_->assistants().connections();
  }
  async::Task<model::Done> deleteAssistant(std::string id) override {
    return model_->assistants().remove(std::move(id));
  }
  async::Task<model::Done> deleteAiConnection(std::string id) override {
    return model_->assistants().removeConnection(std::move(id));
  }
  // An assistant not yet made has no id. The editor builds the body with assistantBody(), and it's
  // passed on unchecked, so completeness has to be tested before this call, as
  // AssistantEditor::save() does.
  async::Task<model::Done> saveAssistant(std::optional<std::string> id, kit::JSONValue::Object body) override {
    return model_->assistants().save(std::move(id), std::move(body));
  }
  async::Task<model::Done> addAiConnection(std::string provider, std::string label, std::string apiKey,
                                           std::string baseUrl) override {
    return model_->assistants().addConnection(std::move(provider), std::move(label), std::move(apiKey),
                                              std::move(baseUrl));
  }

  std::string myStatus() const override { return model_->myStatus(); }
  // Unlike the preference changes this answers at once, with a result rather than a task.
  model::Done setMyStatus(const std::string& status) override { return model_->setMyStatus(status); }
  std::string orgId() const override { return model_->orgId(); }
  std::optional<std::string> lastEmail() const override;
  std::optional<std::int64_t> avatarVersion(const std::string& user) const override {
    return model_->peopleRoster().avatarVersion(user);
  }
  model::Audience audience() const override { return model_->audience(); }
  // Taken from the application's bundle, not from the model, so it doesn't vary with the model's
  // state.
  std::string appVersionText() const override {
    return model::appVersionText(kit::ClientIdentity::Bundle::application());
  }
  std::string diagnosticsText() const override { return model_->diagnosticsText(); }
  async::Task<std::optional<QImage>> readPhoto(QString path) override;
  async::Task<model::Done> setProfilePhoto(std::vector<std::uint8_t> jpeg) override {
    return model_->pictures().setProfilePhoto(std::move(jpeg));
  }
  async::Task<model::Done> removeProfilePhoto() override { return model_->pictures().removeProfilePhoto(); }
  async::Task<void> signOut(bool removeKeys) override { return model_->signOut(removeKeys); }

  // The model is told of each failure, but the signal goes out only for one that counts as shown,
  // so a page listening to failureShown gets no message for the others. The message is converted
  // from UTF-8 for Qt.
  void showFailure(const model::Failure& failure) override {
    model_->showFailure(failure);
    if (failure.shown()) emit failureShown(QString::fromStdString(failure.message));
  }

 private:
  // Not owned. The constructor takes a reference, so it's never null.
  model::AppModel* model_;
  std::shared_ptr<const SignedInFacts> facts_;
  std::function<model::Instant()> now_;
  // May be null; lastEmail() checks for that.
  std::shared_ptr<const kit::UserDefaults> defaults_;
};

}  // namespace corvane::app::desktop
