#pragma once
// What the model shows the user apart from the conversations: a notice, the failure banner, a
// long operation running, the security alert sheet and the device-link prompt.
#include <optional>
#include <string>

#include "app/bridge/SessionRecords.h"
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
        linkPrompt(AppField::linkPrompt, observer) {}

  TrackedField<std::optional<std::string>> alert;
  TrackedField<std::optional<std::string>> error;
  TrackedField<bool> busy;
  TrackedField<std::optional<SecurityAlert>> securityAlert;
  TrackedField<std::optional<bridge::LinkPrompt>> linkPrompt;
};

}  // namespace corvane::app::model
