#pragma once
// What the model shows the user apart from the conversations: a notice, the failure banner, a
// long operation running, the security alert sheet, the device-link prompt, how the session's
// opening stands when it did not open (waiting to try again, or stopped on a store that cannot be
// read or that another program holds), and whether the open session's room list is still to be
// read, or why it could not be.
#include <optional>
#include <string>

#include "app/bridge/SessionRecords.h"
#include "app/model/OpeningRetry.h"
#include "app/model/TrackedField.h"
#include "app/model/values/SecurityAlert.h"

namespace corvane::app::model {

class Notices {
 public:
  explicit Notices(FieldObserver& observer)
      : alert(AppField::alert, observer),
        error(AppField::error, observer),
        busy(AppField::busy, observer, false),
        securityAlert(AppField::securityAlert, observer),
        linkPrompt(AppField::linkPrompt, observer),
        openingRetry(AppField::openingRetry, observer),
        storeUnreadable(AppField::storeUnreadable, observer, false),
        storeInUse(AppField::storeInUse, observer, false),
        roomsUnread(AppField::roomsUnread, observer, false),
        roomListFailure(AppField::roomListFailure, observer) {}

  TrackedField<std::optional<std::string>> alert;
  TrackedField<std::optional<std::string>> error;
  TrackedField<bool> busy;
  TrackedField<std::optional<SecurityAlert>> securityAlert;
  TrackedField<std::optional<bridge::LinkPrompt>> linkPrompt;
  // The opening waits to try again after the service could not be reached.
  TrackedField<std::optional<OpeningRetry>> openingRetry;
  // The opening stopped because the device's store cannot be read: only resetting the device goes
  // on (AppModel::resetDevice).
  TrackedField<bool> storeUnreadable;
  // The opening stopped because another program holds the device's store: opening again goes on
  // once it let go (AppModel::openAgain).
  TrackedField<bool> storeInUse;
  // The open session's room list has not been read yet: the rooms shown are not the account's.
  TrackedField<bool> roomsUnread;
  // The sentence of the failure that stopped the reading of the open session's room list for good,
  // until a later read succeeds: the list shown is not the account's, and nobody reads it again
  // by themselves.
  TrackedField<std::optional<std::string>> roomListFailure;
};

}  // namespace corvane::app::model
