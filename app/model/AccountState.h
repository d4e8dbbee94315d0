#pragma once
// The signed-in person's own settings and keys state: what the device still needs for its account
// keys, preferences and follow-up flags.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/bridge/SessionRecords.h"
#include "app/model/TrackedField.h"
#include "app/model/values/FollowUpFlag.h"
#include "app/model/values/UserPrefs.h"

namespace corvane::app::model {

class AccountState {
 public:
  explicit AccountState(FieldObserver& observer)
      : keys(AppField::keys, observer, bridge::KeysNeed::ready),
        prefs(AppField::prefs, observer),
        flags(AppField::flags, observer) {}

  TrackedField<bridge::KeysNeed> keys;
  TrackedField<UserPrefs> prefs;
  TrackedField<std::vector<FollowUpFlag>> flags;

  void clearAccountState() {
    keys.set(bridge::KeysNeed::ready);
    prefs.set(UserPrefs{});
    flags.set({});
  }
};

}  // namespace corvane::app::model
