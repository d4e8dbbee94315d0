#pragma once
// What the settings pages read of the application model and ask of it. The application answers it
// from AppModel (AppModelSettings); the pages' tests from a fake. `changed` says which of the
// model's fields changed; the pages redraw for `prefs` and `keys`. Operations that can fail answer
// their failure to the page, which shows it with `showFailure`.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QObject>
#include <QString>

#include "app/async/Task.h"
#include "app/bridge/SessionRecords.h"
#include "app/desktop/components/SignedInFacts.h"
#include "app/kit/http/JSONValue.h"
#include "app/model/AppField.h"
#include "app/model/Audience.h"
#include "app/model/Failure.h"
#include "app/model/values/AccountDevices.h"
#include "app/model/values/Assistant.h"
#include "app/model/values/IsoDate.h"
#include "app/model/values/UserPrefs.h"

namespace corvane::app::desktop {

class SettingsScreenModel : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual const SignedInFacts& facts() const = 0;

  // ---- Read on every redraw.
  virtual const model::UserPrefs& prefs() const = 0;
  virtual bridge::KeysNeed keys() const = 0;
  // The open session's device; none without a session.
  virtual std::optional<std::string> thisDeviceId() const = 0;
  virtual model::Instant now() const = 0;

  // ---- Preferences: each change shows at once, then the whole document is saved.
  // A refused save puts the previous document back.
  virtual async::Task<model::Done> setNotify(std::optional<std::string> level, std::optional<bool> preview) = 0;
  virtual async::Task<model::Done> setQuiet(std::optional<model::UserPrefs::Quiet> quiet) = 0;
  // None resumes.
  virtual async::Task<model::Done> pauseNotifications(std::optional<model::Instant> until) = 0;
  // The new folder's id; a cancellation for a name of only white space.
  virtual async::Task<model::Outcome<std::string>> createFolder(std::string name) = 0;
  virtual async::Task<model::Done> renameFolder(std::string id, std::string name) = 0;
  virtual async::Task<model::Done> deleteFolder(std::string id) = 0;

  // ---- Devices and activity; a failed load is the page's to show.
  virtual async::Task<model::Outcome<std::vector<model::MyDevice>>> myDevices() = 0;
  virtual async::Task<model::Done> removeDevice(std::string device) = 0;
  virtual async::Task<model::Outcome<std::vector<model::SecurityEvent>>> securityEvents() = 0;

  // ---- Assistants and provider keys; a failed load is the page's to show.
  virtual async::Task<model::Outcome<model::AssistantList>> loadAssistants() = 0;
  virtual async::Task<model::Outcome<std::vector<model::AiConnection>>> loadAiConnections() = 0;
  virtual async::Task<model::Done> deleteAssistant(std::string id) = 0;
  virtual async::Task<model::Done> deleteAiConnection(std::string id) = 0;
  virtual async::Task<model::Done> saveAssistant(std::optional<std::string> id, kit::JSONValue::Object body) = 0;
  // The key goes into the request and nowhere else. "baseUrl" is sent only when not empty.
  virtual async::Task<model::Done> addAiConnection(std::string provider, std::string label, std::string apiKey,
                                                   std::string baseUrl) = 0;

  // ---- The sheet's home page and its profile card.
  // The user's own status as last set by this device ("auto" after start).
  virtual std::string myStatus() const = 0;
  // Sends the status over the socket; it is kept only when it was sent.
  virtual model::Done setMyStatus(const std::string& status) = 0;
  // The session's organisation; empty without a session.
  virtual std::string orgId() const = 0;
  // The address of the last sign-in ("lastEmail"); none when never stored.
  virtual std::optional<std::string> lastEmail() const = 0;
  // The person's photo version; none without a photo.
  virtual std::optional<std::int64_t> avatarVersion(const std::string& user) const = 0;
  virtual model::Audience audience() const = 0;
  virtual std::string appVersionText() const = 0;
  virtual std::string diagnosticsText() const = 0;
  // A picked photo file as readPhotoFile reads it (none for anything else), read on the pool.
  virtual async::Task<std::optional<QImage>> readPhoto(QString path) = 0;
  // Upload or delete the user's photo, then the people are loaded again.
  virtual async::Task<model::Done> setProfilePhoto(std::vector<std::uint8_t> jpeg) = 0;
  virtual async::Task<model::Done> removeProfilePhoto() = 0;
  // Never fails; the session has ended when it returns.
  virtual async::Task<void> signOut(bool removeKeys) = 0;

  // Shows the failure in the window's error banner, unless it is a cancellation.
  virtual void showFailure(const model::Failure& failure) = 0;

 signals:
  void changed(corvane::app::model::AppField field);
  // A failure put in the banner (showFailure), for the settings sheet to say too: the banner lies
  // in the window under it.
  void failureShown(const QString& sentence);
};

}  // namespace corvane::app::desktop
