#pragma once
// The administration of one room: its shared settings, its webhooks, its members and their roles,
// its deletion, and the user's own role in it, over the service's application endpoints. Ids go
// into request paths as one segment each; one that cannot (empty, ".", "..") fails before anything
// is sent. Nothing is written once the operation's session has ended.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/async/Task.h"
#include "app/kit/http/JSONValue.h"
#include "app/model/Failure.h"
#include "app/model/RoomDirectory.h"
#include "app/model/SessionAccess.h"
#include "app/model/features/RoomMembership.h"
#include "app/model/values/Hook.h"
#include "app/model/values/MemberRole.h"
#include "app/model/values/RoomSettings.h"

namespace corvane::app::model {

class RoomAdmin {
 public:
  // Hooks post to `apiRoot`, the service's API root itself, not to the chat base beneath it. A
  // change of members reloads them through `membership`.
  RoomAdmin(SessionAccess access, RoomDirectory& directory, RoomMembership& membership, std::string apiRoot)
      : access_(access), directory_(directory), membership_(membership), apiRoot_(std::move(apiRoot)) {}

  // The answer replaces the room's entry of `roomSettings`; a record that does not decode is a
  // decoding failure and stores nothing. Requests of one room may be answered out of order: an
  // answer older than one already stored (asked for earlier) stores nothing.
  async::Task<Done> loadSettings(std::string room);
  async::Task<Done> saveSettings(std::string room, kit::JSONValue::Object body);

  async::Task<Outcome<std::vector<Hook>>> hooks(std::string room);
  // The API root followed by the answer's "path", exactly.
  async::Task<Outcome<std::string>> createHook(std::string room, std::string name);
  async::Task<Done> deleteHook(std::string room, std::string hook);

  // Only the room list loses the room: its log, members and settings stay until they are refreshed.
  async::Task<Done> deleteRoom(std::string room);

  // Each change has reloaded the room's members before it answers. Nobody to add sends nothing.
  async::Task<Done> addMembers(std::string room, std::vector<std::string> users);
  async::Task<Done> removeMember(std::string room, std::string user);
  // A role change is an "add" of someone already there, with the new role.
  async::Task<Done> setRole(std::string room, std::string user, std::string role);
  // From the loaded members; none before they are loaded.
  std::optional<MemberRole> myRole(const std::string& room) const;

 private:
  async::Task<Done> storeSettings(std::string method, std::string room, std::optional<kit::JSONValue> body);
  void store(const std::string& room, RoomSettings settings);
  async::Task<Done> changeMembers(std::string room, kit::JSONValue body);

  SessionAccess access_;
  RoomDirectory& directory_;
  RoomMembership& membership_;
  std::string apiRoot_;
  // Per room, the settings requests under way. The service may take two of them in either order
  // (each can travel on its own connection), so no answer of overlapping requests tells the
  // state they left: once the last of them ends, the settings are read again.
  struct SettingsRequests {
    const SessionScope* scope = nullptr;
    int inFlight = 0;
    bool overlapped = false;
  };
  std::map<std::string, SettingsRequests> settingsRequests_;
};

}  // namespace corvane::app::model
