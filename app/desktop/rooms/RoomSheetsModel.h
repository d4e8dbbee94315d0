#pragma once
// What the room sheets (a new conversation, adding people, customising a room, a room's details
// and its pages) read of the application model and ask of it. The program answers it from AppModel (AppModelRoomSheets); the
// sheets' tests from a fake. `changed` says which of the model's fields changed; a room's summary
// (with what its log says of the room), its members and its shared settings are said by room
// instead, so that a sheet of one room redraws only for its own; the people and their presence
// come with the signed-in facts, by person.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QObject>
#include <QString>

#include "app/async/Task.h"
#include "app/desktop/components/SignedInFacts.h"
#include "app/desktop/rooms/NewRoomRules.h"
#include "app/kit/http/JSONValue.h"
#include "app/model/AppField.h"
#include "app/model/values/Hook.h"
#include "app/model/values/Payload.h"
#include "app/model/values/RoomLog.h"
#include "app/model/values/RoomSettings.h"
#include "app/model/values/RoomSummary.h"
#include "app/model/values/SecurityCode.h"
#include "app/model/values/UserPrefs.h"

namespace corvane::app::desktop {

class RoomSheetsModel : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual const SignedInFacts& facts() const = 0;

  // ---- Read on every redraw; references and pointers stay valid until the next change of their field.
  virtual const std::map<std::string, model::Person>& people() const = 0;
  virtual const std::vector<model::RoomSummary>& rooms() const = 0;
  virtual const model::RoomLog* roomLog(const std::string& roomId) const = 0;
  // The room's members; none while they are not loaded.
  virtual const std::vector<model::RoomMember>* members(const std::string& roomId) const = 0;
  virtual bool busy() const = 0;
  // The sentence the window's error banner shows; none while it shows nothing.
  virtual std::optional<std::string> error() const = 0;
  virtual std::optional<std::string> dmPartner(const std::string& roomId) const = 0;
  virtual std::string mentionHandle(const std::string& user) const = 0;

  virtual const model::UserPrefs& prefs() const = 0;
  // The room's shared settings; none until they are loaded.
  virtual const model::RoomSettings* roomSettings(const std::string& roomId) const = 0;
  // The user's role in the room; none while its members are not loaded or the user is not among them.
  virtual std::optional<std::string> myRole(const std::string& roomId) const = 0;
  // The key text the user marked as verified for the person. Marking changes no observed field.
  virtual std::optional<std::string> verifiedCode(const std::string& user) const = 0;
  virtual void setVerifiedCode(const std::string& user, std::optional<std::string> keyText) = 0;

  // The room's summary while it is in the room list.
  const model::RoomSummary* room(const std::string& roomId) const;

  // ---- Operations; they report their own failures in the model.
  // The new room's id; none when it failed or no session is open.
  virtual async::Task<std::optional<std::string>> createRoom(RoomToCreate room) = 0;
  virtual async::Task<bool> addMembers(std::string roomId, std::vector<std::string> users) = 0;
  // Uploads the JPEG and announces it as the room's picture.
  virtual async::Task<bool> setRoomPhoto(std::string roomId, std::vector<std::uint8_t> jpeg) = 0;
  enum class SendResult { sent, noSession, failed };
  // Sends the payload at once as a message of the room; a failure shows its sentence unless it
  // was a cancellation, no session says nothing.
  virtual async::Task<SendResult> sendNow(std::string roomId, model::Payload payload) = 0;
  // Brings the room's log up to date.
  virtual async::Task<void> openRoom(std::string roomId) = 0;
  // The picked photo file read and decoded off the main thread (PhotoFile.h).
  virtual async::Task<std::optional<QImage>> readPhoto(QString path) = 0;

  // ---- A room's details and its pages
  // Loading fails silently and keeps what was held.
  virtual async::Task<void> loadMembers(std::string roomId) = 0;
  virtual async::Task<void> loadRoomSettings(std::string roomId) = 0;
  // Shown at once, then saved; a refused save is undone with its sentence.
  virtual async::Task<void> updateRoomPrefs(std::string roomId, std::function<void(model::UserPrefs::Room&)> change) = 0;
  // Saves the given fields and holds the settings the service answers. False when it failed: the
  // sentence shows unless it was a cancellation.
  virtual async::Task<bool> saveRoomSettings(std::string roomId, kit::JSONValue::Object body) = 0;
  virtual async::Task<void> hideRoom(std::string roomId) = 0;
  virtual async::Task<bool> leaveRoom(std::string roomId) = 0;
  virtual async::Task<bool> deleteRoom(std::string roomId) = 0;
  virtual async::Task<bool> setRole(std::string roomId, std::string user, std::string role) = 0;
  virtual async::Task<bool> removeMember(std::string roomId, std::string user) = 0;
  // Empty after any failure.
  virtual async::Task<std::vector<model::Hook>> loadHooks(std::string roomId) = 0;
  // The new hook's whole address; none after a failure.
  virtual async::Task<std::optional<std::string>> createHook(std::string roomId, std::string name) = 0;
  virtual async::Task<bool> deleteHook(std::string roomId, std::string hookId) = 0;
  // None while it cannot be had (no session, a key that cannot be fetched).
  virtual async::Task<std::optional<model::SecurityCode>> securityCode(std::string otherUser) = 0;

 signals:
  void changed(corvane::app::model::AppField field);
  // The room's summary, name, topic, picture or colour changed, or the room came or went; its
  // members; its shared settings. At most once per room, kind and turn.
  void roomChanged(const std::string& roomId);
  void membersChanged(const std::string& roomId);
  void roomSettingsChanged(const std::string& roomId);
};

}  // namespace corvane::app::desktop
