#pragma once
// The facts every screen area reads of the signed-in session: the user's id, a person's name, a
// room's title and a person's presence, with the keyed signals that say which people changed. One
// adapter answers it from AppModel (AppModelFacts); each area's model interface hands out the same
// object, so the areas agree on what they show and a test fakes these facts once.
#include <optional>
#include <set>
#include <string>

#include <QObject>

#include "app/model/values/RoomSummary.h"

namespace corvane::app::desktop {

class SignedInFacts : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The signed-in user's id; empty without a session.
  virtual std::string myUserId() const = 0;
  // The person's name when known and not empty, else the id.
  virtual std::string personName(const std::string& user) const = 0;
  // The room's name from its log; a direct message's other party, its assistant or "Direct
  // message"; else "Channel" or "Group".
  virtual std::string roomTitle(const model::RoomSummary& room) const = 0;
  // The presence status while the person is online; none while offline or not connected.
  virtual std::optional<std::string> presence(const std::string& user) const = 0;

 signals:
  // The people whose name, photo or role changed in one turn, and those whose presence did: each
  // at most once per turn, at its end, when the model already holds all of the turn's changes.
  void peopleChanged(const std::set<std::string>& users);
  void presenceChanged(const std::set<std::string>& users);
};

}  // namespace corvane::app::desktop
