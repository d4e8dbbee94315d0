#pragma once
// What the room sheets (a new conversation, adding people, customising a room) read of the
// application model and ask of it. The program answers it from AppModel (AppModelRoomSheets); the
// sheets' tests from a fake. `changed` says which of the model's fields changed; the people and
// their presence also come with the signed-in facts.
#include <cstdint>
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
#include "app/model/AppField.h"
#include "app/model/values/Payload.h"
#include "app/model/values/RoomLog.h"
#include "app/model/values/RoomSummary.h"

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

 signals:
  void changed(corvane::app::model::AppField field);
};

}  // namespace corvane::app::desktop
