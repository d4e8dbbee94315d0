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
#include "app/model/FollowUpFlag.h"
#include "app/model/TrackedField.h"
#include "app/model/UserPrefs.h"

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

  // The one preferences save in flight, for the session generation that started it. When changes
  // were made meanwhile, `waitingOld` is the document before the first of them: they go out
  // together in one more save once the answer came, and that save restores it on failure.
  struct PrefsSave {
    std::uint64_t generation = 0;
    std::optional<UserPrefs> waitingOld;
  };
  std::optional<PrefsSave> prefsSave;

  void clearAccountState() {
    keys.set(bridge::KeysNeed::ready);
    prefs.set(UserPrefs{});
    flags.set({});
    prefsSave.reset();
  }
};

}  // namespace corvane::app::model
