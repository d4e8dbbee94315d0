#pragma once
// The signed-in facts for tests, shared by every area's fakes: the user, people's names, rooms'
// titles and who is online, as set. A test says a change by emitting `peopleChanged` or
// `presenceChanged` itself.
#include <map>
#include <optional>
#include <string>

#include "app/desktop/components/SignedInFacts.h"

namespace corvane::app::desktop::testing {

class FakeSignedInFacts final : public SignedInFacts {
 public:
  std::string me;                                  // empty: no session
  std::map<std::string, std::string> names;        // user -> name
  std::map<std::string, std::string> roomTitles;   // room id -> title; else the id
  std::map<std::string, std::string> presenceMap;  // user -> status, of the people online

  std::string myUserId() const override { return me; }
  std::string personName(const std::string& user) const override {
    const auto found = names.find(user);
    return found == names.end() || found->second.empty() ? user : found->second;
  }
  std::string roomTitle(const model::RoomSummary& room) const override {
    const auto found = roomTitles.find(room.roomId);
    return found == roomTitles.end() ? room.roomId : found->second;
  }
  std::optional<std::string> presence(const std::string& user) const override {
    const auto found = presenceMap.find(user);
    return found == presenceMap.end() ? std::nullopt : std::optional<std::string>(found->second);
  }
};

}  // namespace corvane::app::desktop::testing
