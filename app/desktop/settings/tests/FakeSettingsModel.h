#pragma once
// The settings pages' world for widget tests: preferences that change at once (and come back when
// a save is made to fail, as the model's do), lists whose loads wait until the test answers them,
// every operation noted, on the components' harness and its drained executor.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/desktop/components/PhotoFile.h"
#include "app/desktop/components/tests/FakeComponentModel.h"
#include "app/desktop/settings/SettingsContext.h"
#include "app/desktop/settings/SettingsHomeRules.h"
#include "app/model/Failure.h"

namespace corvane::app::desktop::testing {

// Fails every waiting call of the loads.
template <class T>
void dropAll(PendingLoads<T>& loads) {
  while (loads.fail(std::make_exception_ptr(std::runtime_error("dropped")))) {
  }
}

// Answers the newest waiting call; false when none waits.
template <class T>
bool answerNewest(PendingLoads<T>& loads, T value) {
  if (loads.waiting.empty()) return false;
  auto call = std::move(loads.waiting.back());
  loads.waiting.pop_back();
  call.done.resolve(std::move(value));
  return true;
}

class FakeSettingsModel final : public SettingsScreenModel {
 public:
  explicit FakeSettingsModel(std::shared_ptr<FakeSignedInFacts> facts) : facts_(std::move(facts)) {}

  // The sentence of every failed preference save: what failed, then why.
  static constexpr std::string_view kSaveFailedSentence =
      "Your settings could not be saved. You're offline, or Corvane Chat can't be reached. Try again.";

  model::UserPrefs prefsValue;
  bridge::KeysNeed keysValue = bridge::KeysNeed::ready;
  std::optional<std::string> deviceId = std::string("d-this");
  model::Instant nowValue = std::chrono::sys_days{std::chrono::June / 5 / 2025} + std::chrono::hours(10);
  // While set, every preference save fails: the change shows, then the previous document returns.
  bool failSaves = false;
  bool removeDeviceAnswer = true;
  bool deleteAnswer = true;

  // Every operation, as "setNotify mentions -", "setQuiet 22:00 07:00 Europe/Berlin", "removeDevice d2".
  std::vector<std::string> calls;
  std::vector<std::string> errors;
  // The bodies saveAssistant was given, and the connections added (the key kept only to check it).
  std::vector<std::pair<std::optional<std::string>, kit::JSONValue::Object>> savedBodies;
  struct AddedKey {
    std::string provider, label, apiKey, baseUrl;
  };
  std::vector<AddedKey> addedKeys;

  // Loads that wait for the test's answer.
  PendingLoads<std::vector<model::MyDevice>> devices;
  PendingLoads<std::vector<model::SecurityEvent>> events;
  PendingLoads<model::AssistantList> assistants;
  PendingLoads<std::vector<model::AiConnection>> connections;
  // A save's answer: none succeeds, a sentence fails with it.
  PendingLoads<std::optional<std::string>> assistantSaves;
  PendingLoads<bool> keySaves;
  // While set, a new folder waits for the test's answer before it is made (and saved or not).
  bool holdSaves = false;
  PendingLoads<bool> folderSaves;

  void tell(model::AppField field) { emit changed(field); }
  void dropWaiting() {
    dropAll(devices);
    dropAll(events);
    dropAll(assistants);
    dropAll(connections);
    dropAll(assistantSaves);
    dropAll(keySaves);
    dropAll(folderSaves);
    dropAll(signOuts);
  }
  bool anyWaiting() const {
    return !devices.waiting.empty() || !events.waiting.empty() || !assistants.waiting.empty() ||
           !connections.waiting.empty() || !assistantSaves.waiting.empty() || !keySaves.waiting.empty() ||
           !folderSaves.waiting.empty() || !signOuts.waiting.empty();
  }

  const SignedInFacts& facts() const override { return *facts_; }
  const model::UserPrefs& prefs() const override { return prefsValue; }
  bridge::KeysNeed keys() const override { return keysValue; }
  std::optional<std::string> thisDeviceId() const override { return deviceId; }
  model::Instant now() const override { return nowValue; }

  async::Task<model::Done> setNotify(std::optional<std::string> level, std::optional<bool> preview) override {
    calls.push_back("setNotify " + level.value_or("-") + " " + (preview ? (*preview ? "on" : "off") : "-"));
    co_return change([&](model::UserPrefs& prefs) {
      if (level) prefs.notify.level = *level;
      if (preview) prefs.notify.preview = *preview;
    });
  }
  async::Task<model::Done> setQuiet(std::optional<model::UserPrefs::Quiet> quiet) override {
    calls.push_back(quiet ? "setQuiet " + quiet->from + " " + quiet->to + " " + quiet->tz : "setQuiet none");
    co_return change([&](model::UserPrefs& prefs) { prefs.notify.quiet = quiet; });
  }
  async::Task<model::Done> pauseNotifications(std::optional<model::Instant> until) override {
    model::UserPrefs probe;
    probe.setPausedUntil(until);
    calls.push_back("pause " + probe.notify.pausedUntil.value_or("none"));
    co_return change([&](model::UserPrefs& prefs) { prefs.setPausedUntil(until); });
  }
  async::Task<model::Outcome<std::string>> createFolder(std::string name) override {
    calls.push_back("createFolder " + name);
    const std::string trimmed = QString::fromStdString(name).trimmed().toStdString();
    if (trimmed.empty()) co_return std::unexpected(model::Failure::cancelled());
    if (holdSaves) (void)co_await folderSaves.ask(trimmed);
    const std::string id = "f" + std::to_string(++folderIds_);
    const model::Done saved = change([&](model::UserPrefs& prefs) { prefs.folders.push_back({id, trimmed}); });
    if (!saved) co_return std::unexpected(saved.error());
    co_return id;
  }
  async::Task<model::Done> renameFolder(std::string id, std::string name) override {
    calls.push_back("renameFolder " + id + " " + name);
    const std::string trimmed = QString::fromStdString(name).trimmed().toStdString();
    if (trimmed.empty()) co_return model::Done{};
    co_return change([&](model::UserPrefs& prefs) {
      for (auto& folder : prefs.folders) {
        if (folder.id == id) folder.name = trimmed;
      }
    });
  }
  async::Task<model::Done> deleteFolder(std::string id) override {
    calls.push_back("deleteFolder " + id);
    co_return change([&](model::UserPrefs& prefs) {
      std::erase_if(prefs.folders, [&](const model::UserPrefs::Folder& folder) { return folder.id == id; });
      for (auto& [room, entry] : prefs.rooms) {
        if (entry.folder == id) entry.folder.reset();
      }
    });
  }

  async::Task<model::Outcome<std::vector<model::MyDevice>>> myDevices() override {
    calls.push_back("myDevices");
    return outcomeOf(devices);
  }
  async::Task<model::Done> removeDevice(std::string device) override {
    calls.push_back("removeDevice " + device);
    co_return answered(removeDeviceAnswer);
  }
  async::Task<model::Outcome<std::vector<model::SecurityEvent>>> securityEvents() override {
    calls.push_back("securityEvents");
    return outcomeOf(events);
  }
  async::Task<model::Outcome<model::AssistantList>> loadAssistants() override {
    calls.push_back("loadAssistants");
    return outcomeOf(assistants);
  }
  async::Task<model::Outcome<std::vector<model::AiConnection>>> loadAiConnections() override {
    calls.push_back("loadAiConnections");
    return outcomeOf(connections);
  }
  async::Task<model::Done> deleteAssistant(std::string id) override {
    calls.push_back("deleteAssistant " + id);
    co_return answered(deleteAnswer);
  }
  async::Task<model::Done> deleteAiConnection(std::string id) override {
    calls.push_back("deleteAiConnection " + id);
    co_return answered(deleteAnswer);
  }
  async::Task<model::Done> saveAssistant(std::optional<std::string> id, kit::JSONValue::Object body) override {
    calls.push_back("saveAssistant " + id.value_or("new"));
    savedBodies.emplace_back(id, body);
    const std::optional<std::string> refusal = co_await assistantSaves.ask(id.value_or("new"));
    if (refusal) co_return std::unexpected(model::Failure{model::Failure::Kind::refused, *refusal, {}, {}});
    co_return model::Done{};
  }
  async::Task<model::Done> addAiConnection(std::string provider, std::string label, std::string apiKey,
                                           std::string baseUrl) override {
    calls.push_back("addAiConnection " + provider + " " + label);
    addedKeys.push_back({provider, label, apiKey, baseUrl});
    const bool added = co_await keySaves.ask(provider);
    co_return answered(added);
  }
  // ---- The sheet's home page.
  std::string status = "auto";
  bool socketConnected = true;
  std::string org = "org-1";
  std::optional<std::string> email = std::string("ada@example.com");
  std::map<std::string, std::int64_t> photoVersions;
  model::Audience audienceValue = model::Audience::customer;
  std::string versionText = "2.1 (40)";
  std::string diagnostics = "Corvane Chat diagnostics\nversion: 2.1 (40)";
  std::vector<std::vector<std::uint8_t>> uploadedPhotos;
  std::vector<QString> readPhotos;  // the picked files it read
  // Sign-outs wait for the test's answer.
  PendingLoads<bool> signOuts;

  std::string myStatus() const override { return status; }
  model::Done setMyStatus(const std::string& value) override {
    calls.push_back("setStatus " + value);
    if (!socketConnected)
      return std::unexpected(model::Failure{model::Failure::Kind::transport, kNotConnected, {}, {}});
    status = value;
    emit changed(model::AppField::myStatus);
    return {};
  }
  std::string orgId() const override { return org; }
  std::optional<std::string> lastEmail() const override { return email; }
  std::optional<std::int64_t> avatarVersion(const std::string& user) const override {
    const auto found = photoVersions.find(user);
    return found == photoVersions.end() ? std::nullopt : std::optional<std::int64_t>(found->second);
  }
  model::Audience audience() const override { return audienceValue; }
  std::string appVersionText() const override { return versionText; }
  std::string diagnosticsText() const override { return diagnostics; }
  async::Task<std::optional<QImage>> readPhoto(QString path) override {
    readPhotos.push_back(path);
    co_return readPhotoFile(path);
  }
  async::Task<model::Done> setProfilePhoto(std::vector<std::uint8_t> jpeg) override {
    calls.push_back("setProfilePhoto");
    uploadedPhotos.push_back(std::move(jpeg));
    co_return model::Done{};
  }
  async::Task<model::Done> removeProfilePhoto() override {
    calls.push_back("removeProfilePhoto");
    co_return model::Done{};
  }
  async::Task<void> signOut(bool removeKeys) override {
    calls.push_back(removeKeys ? "signOut remove" : "signOut keep");
    co_await signOuts.ask(removeKeys ? "remove" : "keep");
  }

  // As the banner shows them: a cancellation shows nothing.
  void showFailure(const model::Failure& failure) override {
    if (!failure.shown()) return;
    errors.push_back(failure.message);
    emit failureShown(QString::fromStdString(failure.message));
  }

 private:
  // Applied and said at once; a failing save puts the previous document back and answers its
  // failure, which the page that asked shows.
  model::Done change(const std::function<void(model::UserPrefs&)>& apply) {
    const model::UserPrefs old = prefsValue;
    apply(prefsValue);
    emit changed(model::AppField::prefs);
    if (!failSaves) return {};
    prefsValue = old;
    emit changed(model::AppField::prefs);
    return std::unexpected(saveFailure());
  }
  static model::Failure saveFailure() {
    return model::Failure{model::Failure::Kind::transport, std::string(kSaveFailedSentence), {}, {}};
  }
  // A refusal stands for every failure the service gives.
  static model::Done answered(bool succeeded) {
    if (succeeded) return {};
    return std::unexpected(model::Failure{model::Failure::Kind::refused, "That didn't work.", 500, {}});
  }

  std::shared_ptr<FakeSignedInFacts> facts_;
  int folderIds_ = 0;
};

// The rows of a list made with that object name and named `name`, in order.
inline QList<QWidget*> rowsNamed(QWidget* root, const QString& objectName, const QString& name) {
  QList<QWidget*> rows;
  for (QWidget* row : root->findChildren<QWidget*>(objectName)) {
    if (row->accessibleName() == name) rows.append(row);
  }
  return rows;
}

// The fake model, the components' harness (executor, appearance) and the context pages are made
// with: zone Europe/Berlin and locale en_US unless a test sets others.
struct SettingsHarness {
  ComponentHarness components;
  std::shared_ptr<FakeSettingsModel> model = std::make_shared<FakeSettingsModel>(components.facts);
  SettingsContext context{.model = model,
                          .components = components.context(),
                          .zone = QTimeZone("Europe/Berlin"),
                          .locale = QLocale(QLocale::English, QLocale::UnitedStates)};

  SettingsHarness() = default;
  SettingsHarness(const SettingsHarness&) = delete;
  SettingsHarness& operator=(const SettingsHarness&) = delete;
  ~SettingsHarness() {
    do {
      model->dropWaiting();
      drain();
    } while (model->anyWaiting());
  }
  void drain() { components.drain(); }
};

}  // namespace corvane::app::desktop::testing
