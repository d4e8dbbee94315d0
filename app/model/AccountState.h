#pragma once
// The signed-in person's own settings and keys state: what the device still needs for its account
// keys, preferences, follow-up flags, and the caches of decrypted images and people's photos.
#include <QImage>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/bridge/SessionRecords.h"
#include "app/model/FollowUpFlag.h"
#include "app/model/PictureCache.h"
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
  // Untracked caches, bounded by bytes: decrypted attachment pictures by (file id, sha256), and
  // people's photos under "<user>:<version>".
  PictureCache<std::pair<std::string, std::string>> images{kAttachmentPictureBytes};
  PictureCache<std::string> photos{kAvatarPictureBytes};

  void clearAccountState() {
    keys.set(bridge::KeysNeed::ready);
    prefs.set(UserPrefs{});
    flags.set({});
    images.clear();
    photos.clear();
  }
};

}  // namespace corvane::app::model
