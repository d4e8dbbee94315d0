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
#include <memory>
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
#include "app/model/Failure.h"
#include "app/model/values/Hook.h"
#include "app/model/values/MemberRole.h"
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
  virtual std::optional<std::string> dmPartner(const std::string& roomId) const = 0;
  virtual std::string mentionHandle(const std::string& user) const = 0;

  virtual const model::UserPrefs& prefs() const = 0;
  // The room's shared settings; none until they are loaded.
  virtual const model::RoomSettings* roomSettings(const std::string& roomId) const = 0;
  // The user's role in the room; none while its members are not loaded or the user is not among them.
  virtual std::optional<model::MemberRole> myRole(const std::string& roomId) const = 0;
  // The key text the user marked as verified for the person. Marking changes no observed field.
  virtual std::optional<std::string> verifiedCode(const std::string& user) const = 0;
  virtual void setVerifiedCode(const std::string& user, std::optional<std::string> keyText) = 0;

  // The room's summary while it is in the room list.
  const model::RoomSummary* room(const std::string& roomId) const;

  // Shows the failure in the window's error banner, unless it is a cancellation.
  virtual void showFailure(const model::Failure& failure) = 0;

  // ---- Operations. Each leaves its failure to the sheet that asked (to show inline, in the banner
  // through showFailure, or both); without a session they answer a cancellation.
  // The new room's id, once the rooms were refreshed and it was opened.
  virtual async::Task<model::Outcome<std::string>> createRoom(RoomToCreate room) = 0;
  virtual async::Task<model::Done> addMembers(std::string roomId, std::vector<std::string> users) = 0;
  // Uploads the JPEG and announces it as the room's picture.
  virtual async::Task<model::Done> setRoomPhoto(std::string roomId, std::vector<std::uint8_t> jpeg) = 0;
  // Sends the payload as a message of the room through the outbox, as every message goes; fails
  // when the core refused to queue it.
  virtual async::Task<model::Done> sendNow(std::string roomId, model::Payload payload) = 0;
  // Brings the room's log up to date; a log that could not be read is left to the room's loader.
  virtual async::Task<model::Done> openRoom(std::string roomId) = 0;
  // The picked photo file read and decoded off the main thread (PhotoFile.h).
  virtual async::Task<std::optional<QImage>> readPhoto(QString path) = 0;

  // ---- A room's details and its pages
  // A failed load keeps what was held.
  virtual async::Task<model::Done> loadMembers(std::string roomId) = 0;
  virtual async::Task<model::Done> loadRoomSettings(std::string roomId) = 0;
  // Shown at once, then saved; a refused save is undone.
  virtual async::Task<model::Done> updateRoomPrefs(std::string roomId,
                                                   std::function<void(model::UserPrefs::Room&)> change) = 0;
  // Saves the given fields and holds the settings the service answers.
  virtual async::Task<model::Done> saveRoomSettings(std::string roomId, kit::JSONValue::Object body) = 0;
  virtual async::Task<model::Done> hideRoom(std::string roomId) = 0;
  virtual async::Task<model::Done> leaveRoom(std::string roomId) = 0;
  virtual async::Task<model::Done> deleteRoom(std::string roomId) = 0;
  virtual async::Task<model::Done> setRole(std::string roomId, std::string user, std::string role) = 0;
  virtual async::Task<model::Done> removeMember(std::string roomId, std::string user) = 0;
  virtual async::Task<model::Outcome<std::vector<model::Hook>>> loadHooks(std::string roomId) = 0;
  // The new hook's whole address.
  virtual async::Task<model::Outcome<std::string>> createHook(std::string roomId, std::string name) = 0;
  virtual async::Task<model::Done> deleteHook(std::string roomId, std::string hookId) = 0;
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
