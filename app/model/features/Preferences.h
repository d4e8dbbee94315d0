#pragma once
// The person's preferences, the "/me/prefs" document (AccountState's `prefs`): notify levels and
// quiet hours, folders, each room's entry and hiding. A change shows at once and is then saved as
// the whole document, one save at a time: changes made while a save is in flight go out together in
// one more save after its answer, and their own tasks end at once. A failed save puts the previous
// document back while nothing else changed the preferences meanwhile; its sentence is "Your settings
// could not be saved." followed by the cause's own sentence (offline, the service's refusal).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/async/Executor.h"
#include "app/async/Task.h"
#include "app/model/Failure.h"
#include "app/model/SessionAccess.h"
#include "app/model/values/UserPrefs.h"

namespace corvane::app::model {

class AccountState;
class RoomDirectory;
class SessionScope;

class Preferences {
 public:
  // The document is `account`'s `prefs`; the saves of changes made meanwhile run on `main`.
  Preferences(SessionAccess access, AccountState& account, const RoomDirectory& directory, async::Executor& main)
      : access_(access), account_(account), directory_(directory), main_(main) {}

  // The service's copy replaces the document; after a failure what is shown stays.
  async::Task<Done> load();

  // The change, then the save that carries it. A change that rides on the save after the one in
  // flight answers at once: a failure of that later save, which no one waits for, goes to the
  // banner.
  async::Task<Done> update(std::function<void(UserPrefs&)> change);
  // The change applies to the room's entry, made with the defaults when there is none.
  async::Task<Done> updateRoom(std::string room, std::function<void(UserPrefs::Room&)> change);
  async::Task<Done> setNotify(std::optional<std::string> level, std::optional<bool> preview);
  async::Task<Done> setQuiet(std::optional<UserPrefs::Quiet> quiet);
  // Sets the pause end (written with milliseconds in UTC), or removes it for none.
  async::Task<Done> pauseNotifications(std::optional<Instant> until);
  // Hidden until something after the room's current last message comes.
  async::Task<Done> hideRoom(std::string room);

  // Names are trimmed and cut to 60 user-perceived characters. A name of only white space makes
  // or renames nothing and sends nothing: creating answers it as a cancellation (nothing to show),
  // renaming as done. An unknown id renames nothing but still saves.
  async::Task<Outcome<std::string>> createFolder(std::string name);
  async::Task<Done> renameFolder(std::string id, std::string name);
  // Also takes every room out of the folder.
  async::Task<Done> deleteFolder(std::string id);

 private:
  // The save in flight, while its scope is current. `waitingOld` is the document before the first
  // change made meanwhile: the next save carries those changes and puts it back on failure.
  struct Save {
    std::shared_ptr<const SessionScope> scope;
    std::optional<UserPrefs> waitingOld;
  };

  // Sends the document as it is now; `old` comes back on failure while the document is unchanged.
  async::Task<Done> saveNewest(std::shared_ptr<const SessionScope> scope, UserPrefs old);
  // The saves for the changes made during an earlier one, until none waits.
  async::Task<void> saveWaiting(std::shared_ptr<const SessionScope> scope);

  SessionAccess access_;
  AccountState& account_;
  const RoomDirectory& directory_;
  async::Executor& main_;
  std::optional<Save> save_;
};

}  // namespace corvane::app::model
