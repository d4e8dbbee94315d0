#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What the application endpoints keep per person: the preferences document, the follow-up flags
// and the profile photo. Kept in the service's state, so the journal's replay makes it again.
namespace corvane::devservice {

struct FollowUpFlagEntry {
  std::string room;
  std::optional<std::string> msg_id;  // none: the flag is on the room
  std::string at;                     // the service's time when it was put
};

struct AccountFeatureEntry {
  std::optional<std::string> prefs;      // the document as last stored
  std::vector<FollowUpFlagEntry> flags;  // the latest first
  std::optional<std::string> avatar;     // the photo's JPEG bytes
  std::int64_t avatar_version = 0;       // raised by every photo stored
};

struct AccountFeatures {
  std::map<std::string, AccountFeatureEntry, std::less<>> by_user;
};

}  // namespace corvane::devservice
