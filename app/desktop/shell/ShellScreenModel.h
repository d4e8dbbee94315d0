#pragma once
// What the shell's screens and watches read of the application model and ask of it: the sign-in
// and root screens, the lock window, the rail, the room list with its search hits, the connection
// status, the error toast, the new-folder question and the unread and notification watches. The
// program answers it from AppModel (AppModelShell); a test may answer it with a fake.
//
// `changed` says which of the model's fields changed. The room list and the histories are said by
// room instead, as they change (`roomSummaryChanged`, `linesInserted`, `linesChanged`,
// `roomsCameOrWent`), as are a room's members, shared settings and history load
// (`membersChanged`, `roomSettingsChanged`, `loadChanged`), and `turnEnded` closes each turn that
// changed any; the people and their presence come with the signed-in facts, by person, before that
// turn's `turnEnded`.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "app/async/Task.h"
#include "app/bridge/SessionRecords.h"
#include "app/desktop/components/SignedInFacts.h"
#include "app/desktop/shell/RoomRowDisplay.h"
#include "app/model/AppField.h"
#include "app/model/AppPhase.h"
#include "app/model/Failure.h"
#include "app/model/OpeningRetry.h"
#include "app/model/RoomFilter.h"
#include "app/model/values/FollowUpFlag.h"
#include "app/model/values/MessageSearch.h"
#include "app/model/values/RoomLoad.h"
#include "app/model/values/RoomLog.h"
#include "app/model/values/RoomSummary.h"
#include "app/model/values/SecurityAlert.h"
#include "app/model/values/SeqRange.h"
#include "app/model/values/UserPrefs.h"

namespace corvane::app::model {
class SessionScope;
}

namespace corvane::app::desktop {

class ShellScreenModel : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The signed-in facts every area shares: the user, names, room titles, presence.
  virtual const SignedInFacts& facts() const = 0;

  // ---- The session and the window: read on each change of their field.
  virtual model::AppPhase phase() const = 0;
  // The app lock is locked (said by `lockedChanged`).
  virtual bool locked() const = 0;
  virtual bool connected() const = 0;
  // The open session's room list is still to be read: an empty list is not yet the account's.
  virtual bool roomsUnread() const = 0;
  // Why the room list could not be read, once its read failed for good.
  virtual const std::optional<std::string>& roomListFailure() const = 0;
  virtual std::string myStatus() const = 0;
  virtual bridge::KeysNeed keys() const = 0;
  // The sentence of the window's error banner, of the "Heads up" notice, and the open prompts.
  virtual const std::optional<std::string>& error() const = 0;
  virtual const std::optional<std::string>& alert() const = 0;
  virtual const std::optional<bridge::LinkPrompt>& linkPrompt() const = 0;
  virtual const std::optional<model::SecurityAlert>& securityAlert() const = 0;
  // How the opening stands when it did not open: waiting to try again after the service could not
  // be reached (while `opening`), or stopped on a device store that cannot be read (while
  // `signedOut`; the sign-in screen offers the reset) or that another program holds (while
  // `signedOut`; the sign-in screen offers to try again).
  virtual const std::optional<model::OpeningRetry>& openingRetry() const = 0;
  virtual bool storeUnreadable() const = 0;
  virtual bool storeInUse() const = 0;
  // The current opening of the session; another one is a new session. Null without a session.
  virtual std::shared_ptr<const model::SessionScope> sessionScope() const = 0;

  // ---- The rooms: references stay valid until the next change of their field.
  virtual const std::vector<model::RoomSummary>& rooms() const = 0;
  // The listed room's summary, or null; found without a scan.
  virtual const model::RoomSummary* findRoom(const std::string& roomId) const = 0;
  virtual const std::map<std::string, model::RoomLog>& logs() const = 0;
  virtual const std::map<std::string, model::RoomLoad>& loads() const = 0;
  virtual const model::UserPrefs& prefs() const = 0;
  virtual const std::vector<model::FollowUpFlag>& flags() const = 0;
  virtual std::optional<std::string> dmPartner(const std::string& roomId) const = 0;
  virtual std::optional<std::string> aiMember(const std::string& roomId) const = 0;
  // How a group's preview names its sender.
  virtual std::string mentionHandle(const std::string& user) const = 0;
  // The loaded messages that match, newest first (MessageSearch.h).
  virtual std::vector<model::SearchHit> searchMessages(const std::string& query) const = 0;

  // What the list's rules read, over the fields above.
  model::RoomListState roomListState() const { return {rooms(), prefs(), logs(), flags()}; }

  // ---- Operations; they report their own failures in the model unless said otherwise.
  virtual async::Task<void> signIn(std::string email) = 0;
  virtual void cancelSignIn() = 0;
  virtual void dismissError() = 0;
  virtual void dismissAlert() = 0;
  // Clears the link prompt while it is the one of `session`.
  virtual void dismissLinkPrompt(const std::string& session) = 0;
  // The link prompt of `session` is on screen: should its request end unanswered, that is said.
  virtual void linkPromptSeen(const std::string& session) = 0;
  virtual void dismissSecurityAlert(const std::string& identity) = 0;
  // An opening that waits to try again tries at once.
  virtual void retryOpeningNow() = 0;
  // Reads the room list again ("Try again" on a list whose read failed for good); its failure is
  // what the model then says of the list (roomListFailure), and the answer.
  virtual async::Task<model::Done> readRoomsAgain() = 0;
  // Erases this device's store and opens again as a new device, after the opening stopped on a
  // store that cannot be read (the screen asked the person first).
  virtual async::Task<void> resetDevice() = 0;
  // Opens again, after the opening stopped on a store another program held.
  virtual async::Task<void> openAgain() = 0;
  // ---- Operations that can fail answer their failure to the screen that asked, which shows it
  // with showFailure; without a session they answer a cancellation.
  // The direct-message room with the person, made when there is none.
  virtual async::Task<model::Outcome<std::string>> directRoom(std::string user) = 0;
  // The new folder's id; a cancellation for a name of only white space.
  virtual async::Task<model::Outcome<std::string>> createFolder(std::string name) = 0;
  virtual async::Task<model::Done> updateRoomPrefs(std::string roomId,
                                                   std::function<void(model::UserPrefs::Room&)> change) = 0;
  virtual async::Task<model::Done> setFlag(std::string roomId, std::optional<std::string> msgId, bool on,
                                           bool allInRoom) = 0;
  virtual void markRoomRead(const std::string& roomId) = 0;
  virtual async::Task<model::Done> hideRoom(std::string roomId) = 0;
  // Shows the failure in the window's error banner, unless it is a cancellation.
  virtual void showFailure(const model::Failure& failure) = 0;

 signals:
  void changed(corvane::app::model::AppField field);
  void lockedChanged();
  // Said as the model changes, within a turn.
  void roomSummaryChanged(const std::string& roomId);
  void linesInserted(const std::string& roomId, corvane::app::model::SeqRange range);
  void linesChanged(const std::string& roomId, const std::vector<std::string>& msgIds);
  void roomsCameOrWent(const std::vector<std::string>& roomIds);
  void membersChanged(const std::string& roomId);
  void roomSettingsChanged(const std::string& roomId);
  void loadChanged(const std::string& roomId);
  // The end of a turn that changed rooms, lines, people or presence: the model holds all of them.
  void turnEnded();
};

// What a row of the room list reads of the model for `room` (its `mentionHandle` reads `model`,
// which must outlive the sources).
RoomRowSources roomRowSources(const ShellScreenModel& model, const model::RoomSummary& room);

}  // namespace corvane::app::desktop
