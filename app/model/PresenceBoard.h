#pragma once
// Who is online and typing, the user's own presence setting, and whether the socket is connected.
#include <map>
#include <string>

#include "app/model/IsoDate.h"
#include "app/model/TrackedField.h"

namespace corvane::app::model {

class PresenceBoard {
 public:
  // Room id -> user id -> the local time the typing mark arrived.
  using Typing = std::map<std::string, std::map<std::string, Instant>>;

  static constexpr const char* defaultStatus = "auto";

  explicit PresenceBoard(FieldObserver& observer)
      : connected(AppField::connected, observer, false),
        typing(AppField::typing, observer),
        presence(AppField::presence, observer),
        myStatus(AppField::myStatus, observer, defaultStatus) {}

  TrackedField<bool> connected;
  TrackedField<Typing> typing;
  TrackedField<std::map<std::string, std::string>> presence;
  TrackedField<std::string> myStatus;

  void clearAccountState() {
    typing.set({});
    presence.set({});
    myStatus.set(defaultStatus);
  }
};

}  // namespace corvane::app::model
