#pragma once
// The application model's tracked fields: observers are told which one changed.
#include <string_view>

namespace corvane::app::model {

enum class AppField {
  phase,
  rooms,
  logs,
  people,
  keys,
  connected,
  typing,
  linkPrompt,
  alert,
  error,
  busy,
  securityAlert,
  outbox,
  presence,
  myStatus,
  prefs,
  flags,
  roomSettings,
  members,
  loads,
  openingRetry,
  storeUnreadable,
  storeInUse,
  roomsUnread,
  roomListFailure,
};

std::string_view fieldName(AppField field);

// Where the model's parts report a change of one of their tracked fields.
class FieldObserver {
 public:
  virtual ~FieldObserver() = default;
  virtual void fieldChanged(AppField field) = 0;
};

}  // namespace corvane::app::model
