#pragma once
// The signed-in person's own settings and keys state: what the device still needs for its account
// keys, preferences, follow-up flags, and the caches of decrypted images and people's photos.
#include <map>
#include <string>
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
  // Untracked caches: image bytes by file id, and photos under "<user>:<version>".
  std::map<std::string, bridge::Bytes> images;
  std::map<std::string, bridge::Bytes> photos;

  void clearAccountState() {
    keys.set(bridge::KeysNeed::ready);
    prefs.set(UserPrefs{});
    flags.set({});
    images.clear();
    photos.clear();
  }
};

}  // namespace corvane::app::model
