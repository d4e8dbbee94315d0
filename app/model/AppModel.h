#pragma once
// The one observable model of the application, on the main thread: it starts, signs in, opens the
// chat session of the signed-in person and tears it down, and holds what the screens show. A thin
// facade: each group of fields lives in a part of its own (RoomDirectory, RoomHistories,
// PendingOutbox, PresenceBoard, Notices, AccountState), each concern's operations in a feature
// object (Devices, Pictures, Preferences, …); observers hear `changed(field)` once per real change.
//
// Operations are tasks to run on the main executor. Each opening and each reset begins a session
// scope (SessionScope.h), and the one before ends. A task awaits through the scope it began in: it
// resumes only while that scope is current, and otherwise ends as cancelled, showing nothing, so an
// answer that belongs to an earlier opening, or to one that a reset ended, is dropped. Sign-in,
// sign-out and the watcher of sign-in events outlast sessions and wait through the model's lifetime.
#include <QImage>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/async/Cancellation.h"
#include "app/async/Task.h"
#include "app/kit/http/ClientIdentity.h"
#include "app/kit/http/JSONValue.h"
#include "app/model/AccountState.h"
#include "app/model/AppModelServices.h"
#include "app/model/AppPhase.h"
#include "app/model/Audience.h"
#include "app/model/Diagnostics.h"
#include "app/model/DraftStore.h"
#include "app/model/EventSink.h"
#include "app/model/ModelChanges.h"
#include "app/model/Notices.h"
#include "app/model/OutcomeForwards.h"
#include "app/model/PartsKey.h"
#include "app/model/PendingOutbox.h"
#include "app/model/PresenceBoard.h"
#include "app/model/RoomDirectory.h"
#include "app/model/RoomFilter.h"
#include "app/model/RoomHistories.h"
#include "app/model/ServiceRequest.h"
#include "app/model/SessionScope.h"
#include "app/model/features/Assistants.h"
#include "app/model/features/DeviceChecks.h"
#include "app/model/features/Devices.h"
#include "app/model/features/DirectRooms.h"
#include "app/model/features/FollowUps.h"
#include "app/model/features/Gifs.h"
#include "app/model/features/HistoryLoader.h"
#include "app/model/features/Keys.h"
#include "app/model/features/LinkPrompts.h"
#include "app/model/features/MessageLookup.h"
#include "app/model/features/PeopleRoster.h"
#include "app/model/features/Pictures.h"
#include "app/model/features/Preferences.h"
#include "app/model/features/Refresh.h"
#include "app/model/features/ReplacedDevices.h"
#include "app/model/features/RoomAdmin.h"
#include "app/model/features/RoomMembership.h"
#include "app/model/features/RoomOpening.h"
#include "app/model/features/RoomTitles.h"
#include "app/model/features/SecurityCodes.h"
#include "app/model/features/DiskSpace.h"
#include "app/model/features/Sending.h"
#include "app/model/values/AccountDevices.h"
#include "app/model/values/Assistant.h"
#include "app/model/values/FileRef.h"
#include "app/model/values/Hook.h"
#include "app/model/values/Line.h"
#include "app/model/values/MessageExtras.h"
#include "app/model/values/MessageSearch.h"
#include "app/model/values/Payload.h"
#include "app/model/values/SecurityCode.h"

namespace corvane::app::model {

class AppModel final : public QObject, private FieldObserver {
  Q_OBJECT

 public:
  using Phase = AppPhase;

  // Phase `starting`, nothing opened and nothing sent: the audience comes from the "audience"
  // setting, and its sign-in session is made.
  explicit AppModel(AppModelServices services, QObject* parent = nullptr);
  ~AppModel() override;
  AppModel(const AppModel&) = delete;
  AppModel& operator=(const AppModel&) = delete;

  // ---- Feature objects: each owns its operations (and the state only it changes)
  Devices& devices() { return devices_; }
  Pictures& pictures() { return pictures_; }
  PeopleRoster& peopleRoster() { return peopleRoster_; }
  Gifs& gifs() { return gifs_; }
  RoomAdmin& roomAdmin() { return roomAdmin_; }
  SecurityCodes& securityCodes() { return securityCodes_; }
  Assistants& assistants() { return assistants_; }
  Preferences& preferences() { return preferences_; }
  FollowUps& followUps() { return followUps_; }
  RoomMembership& membership() { return membership_; }
  const RoomMembership& membership() const { return membership_; }
  const MessageLookup& lookup() const { return lookup_; }
  DirectRooms& directRooms() { return directRooms_; }
  LinkPrompts& linkPrompts() { return linkPrompts_; }
  DeviceChecks& deviceChecks() { return deviceChecks_; }
  Sending& sending() { return sending_; }
  RoomOpening& roomOpening() { return roomOpening_; }
  const RoomTitles& titles() const { return titles_; }
  Refresh& refresher() { return refresher_; }
  HistoryLoader& loader() { return loader_; }
  Keys& accountKeys() { return keys_; }

  // ---- Tracked fields
  Phase phase() const { return phase_.get(); }
  const std::vector<RoomSummary>& rooms() const { return directory_.rooms.get(); }
  const std::map<std::string, RoomLog>& logs() const { return histories_.logs.get(); }
  const std::map<std::string, Person>& people() const { return directory_.people.get(); }
  bridge::KeysNeed keys() const { return account_.keys.get(); }
  bool connected() const { return presence_.connected.get(); }
  const PresenceBoard::Typing& typing() const { return presence_.typing.get(); }
  const std::optional<bridge::LinkPrompt>& linkPrompt() const { return notices_.linkPrompt.get(); }
  const std::optional<std::string>& alert() const { return notices_.alert.get(); }
  const std::optional<std::string>& error() const { return notices_.error.get(); }
  bool busy() const { return notices_.busy.get(); }
  const std::optional<SecurityAlert>& securityAlert() const { return notices_.securityAlert.get(); }
  const PendingOutbox::Lines& outbox() const { return outbox_.outbox.get(); }
  const std::map<std::string, std::string>& presence() const { return presence_.presence.get(); }
  const std::string& myStatus() const { return presence_.myStatus.get(); }
  // Sends the user's own status over the socket; it is kept, and true answered, only when sent.
  bool setMyStatus(const std::string& status) {
    if (!session_ || !session_->setStatus(status)) return false;
    presence_.myStatus.set(status);
    return true;
  }
  const UserPrefs& prefs() const { return account_.prefs.get(); }
  const std::vector<FollowUpFlag>& flags() const { return account_.flags.get(); }
  const std::map<std::string, RoomSettings>& roomSettings() const { return directory_.roomSettings.get(); }
  const std::map<std::string, std::vector<RoomMember>>& members() const { return directory_.members.get(); }
  const std::map<std::string, RoomLoad>& loads() const { return histories_.loads.get(); }

  // ---- The parts, for views that read one group; read-only here
  const RoomDirectory& directory() const { return directory_; }
  const RoomHistories& histories() const { return histories_; }
  const PendingOutbox& pendingOutbox() const { return outbox_; }
  const PresenceBoard& presenceBoard() const { return presence_; }
  const Notices& notices() const { return notices_; }
  const AccountState& account() const { return account_; }
  // The same parts to write, for the model's own layer only: the feature objects that change a part
  // and the tests' seeding helper (PartsKey.h).
  RoomDirectory& directory(PartsKey) { return directory_; }
  RoomHistories& histories(PartsKey) { return histories_; }
  PendingOutbox& pendingOutbox(PartsKey) { return outbox_; }
  PresenceBoard& presenceBoard(PartsKey) { return presence_; }
  Notices& notices(PartsKey) { return notices_; }
  AccountState& account(PartsKey) { return account_; }

  // What changed, by room and by person, coalesced per event-loop turn; beside `changed(field)`.
  ModelChanges& changes() { return changes_; }
  const ModelChanges& changes() const { return changes_; }

  // ---- Untracked fields
  AppLockState& lock() const { return *services_.lock; }
  // Where pictures are read, and the screens' pixels per point.
  async::Executor* pool() const { return services_.pool; }
  double devicePixelRatio() const { return services_.devicePixelRatio; }
  Audience audience() const { return audience_; }
  const std::shared_ptr<SignInSession>& auth() const { return auth_; }
  const std::shared_ptr<kit::ChatTransport>& transport() const { return transport_; }
  const std::shared_ptr<bridge::ChatSessionProtocol>& session() const { return session_; }
  // The user's own id, empty without a session.
  std::string ownUserId() const;
  // This device's id; none without a session.
  std::optional<std::string> thisDeviceId() const;
  // The session's organisation; empty without a session.
  std::string orgId() const;
  const std::shared_ptr<SessionSocket>& socket() const { return socket_; }
  const std::shared_ptr<EventSink>& sink() const { return sink_; }
  const std::optional<std::string>& owner() const { return owner_; }
  // Raised by every opening and every reset.
  std::uint64_t sessionGeneration() const { return sessionGeneration_; }
  // The session scope of the current opening (SessionScope.h); a new one begins with each opening
  // and each reset, and the one before ends.
  const std::shared_ptr<SessionScope>& scope() const { return scope_; }
  // How much background work began, for the diagnostics.
  struct StartedWork {
    std::uint64_t refreshes = 0;
    std::uint64_t roomOpenings = 0;
  };
  StartedWork started() const;

  // Starts a task of the model or of a feature object on the main executor, on its own; it does not
  // begin once the model went.
  void spawn(async::Task<void> task) { lifetime_->spawn(*services_.main, std::move(task), background_.token()); }

  // ---- What the screens change of the notices and requests
  // The failure in the banner, unless it is a cancellation; while the current scope lasts.
  void showFailure(const Failure& failure) const { scope_->show(failure); }
  // A sentence for the banner from a screen's own check, shown as it is.
  void showError(std::string sentence) { notices_.error.set(std::move(sentence)); }
  void dismissError() { notices_.error.set(std::nullopt); }
  void dismissAlert() { notices_.alert.set(std::nullopt); }
  void dismissLinkPrompt() { notices_.linkPrompt.set(std::nullopt); }
  // Closes the security alert when it is still the one with `identity`.
  void dismissSecurityAlert(const std::string& identity);

  // ---- Start-up, sign-in and the session's lifecycle
  // Watches the sign-in's events, then opens the signed-in person's session or shows sign-in.
  async::Task<void> start();
  // Never fails: failures end in `error`.
  async::Task<void> signIn(std::string email);
  // Ends a sign-in waiting in the browser as cancelled, which shows no error (AppModelSignInCancel.cpp).
  void cancelSignIn();
  // The DELETE of the push registration (at most 10 s), the push owner forgotten, the device store
  // erased when `removeKeys`, the sign-in signed out, the lock switched off, the session reset.
  async::Task<void> signOut(bool removeKeys);
  async::Task<void> openSignedInSession();
  async::Task<void> openSession(std::string owner);
  // Stops the socket, shuts the session down, resets the loader and clears the session's rooms.
  void resetSession();
  // How the opening stands when it did not open: waiting to try again after the service could not
  // be reached (phase `opening`), or stopped on a store that cannot be read or that another program
  // holds (phase `signedOut`).
  const std::optional<OpeningRetry>& openingRetry() const { return notices_.openingRetry.get(); }
  bool storeUnreadable() const { return notices_.storeUnreadable.get(); }
  bool storeInUse() const { return notices_.storeInUse.get(); }
  // The open session's room list has not been read yet (a failed read is tried again): an empty
  // list is not yet the account's.
  bool roomsUnread() const { return notices_.roomsUnread.get(); }
  // Why the open session's room list could not be read, when it failed for good (not tried again
  // until the next refresh); cleared by the next read that succeeds.
  const std::optional<std::string>& roomListFailure() const { return notices_.roomListFailure.get(); }
  // An opening that waits to try again tries at once.
  void retryOpeningNow() { retryWait_->wake(); }
  // After an opening stopped on a store that cannot be read: erases this device's store (its keys,
  // cached messages and unsent ones) and opens the session again, as a new device of the account
  // that is then linked like any other; the device the store held is removed from the account once
  // the new one is set up (ReplacedDevices.h). Nothing otherwise.
  async::Task<void> resetDevice();
  // After an opening stopped on a store another program held: opens the session again, the store
  // left as it was. Nothing otherwise.
  async::Task<void> openAgain();
  void restoreOutbox();

  // ---- The composers' drafts (DraftStore.h), in the open session's device store
  // The text kept under the "draft:" key; none without a session. Throws std::invalid_argument
  // for a key that is not a draft key.
  async::Task<std::optional<std::string>> draft(std::string key);
  void setDraft(const std::string& key, const std::optional<std::string>& text) { drafts_.setDraft(key, text); }
  const DraftStore& drafts() const { return drafts_; }

  // ---- Core events
  // One core event, handled completely; what must wait is started as tasks of its own.
  void handleEvent(const bridge::ChatEvent& event);
  // A service frame the core handed on: link prompts, presence, security alerts, read marks.
  void handleFrame(const std::string& json);
  // The answers to the shown link prompt. Approving names the prompt the person saw, its session
  // and its digits (both screens show them): a prompt replaced since is not approved. A failed
  // approval shows its sentence and keeps the prompt; a denial closes it always.
  async::Task<void> approveLink(std::string session, std::string code) {
    return ignoringAnswer(SessionScope::reported(scope_, linkPrompts_.approve(std::move(session), std::move(code))));
  }
  async::Task<void> denyLink() { return ignoringAnswer(linkPrompts_.deny()); }

  // The keys state as the core answered it. When it leaves `link` (this device was just linked,
  // by another device or the recovery key), every listed room is read again: what the new keys
  // open shows, lines read or cached as unreadable before included.
  void noteKeys(bridge::KeysNeed keys);

  // ---- Rooms
  // Re-reads the keys state, the room list, people, preferences and flags; seeds each room's log
  // from the device's cache once a session; hands the heads to the loader; loads the members of
  // direct-message rooms not loaded yet. Never fails: a failing read ends it with one line, and one
  // that passes (no answer, 5xx, 429) is tried again with the opening's backoff.
  async::Task<void> refresh() { return ignoringAnswer(refresher_.run()); }
  // Re-reads the keys state and refreshes unless the device still has to be linked.
  async::Task<void> checkKeys() { return ignoringAnswer(refresher_.checkKeys()); }
  // The application became active: the socket is started again and the flags are reloaded. Only
  // while `ready`.
  void didBecomeActive() { refresher_.becameActive(); }
  // The computer's network came back: the socket, when it waits to reconnect, connects now, and a
  // refresh that waits to try again tries now.
  void networkReturned() {
    if (socket_) socket_->networkChanged();
    refresher_.retryNow();
  }
  // "This wasn't me": cancels the alert's recovery request (a failure dropped), locks the account
  // down and returns the new recovery key. Throws NativeError state "Not open" without a session,
  // and the lockdown's failure.
  async::Task<std::string> respondToSecurityAlert(SecurityAlert alert) {
    return refresher_.answerSecurityAlert(std::move(alert));
  }
  // Records the device's push token with the service; a failure prints one line.
  async::Task<void> registerPush(std::string token) { return ignoringAnswer(refresher_.registerPush(std::move(token))); }
  // The person's non-empty name, else the id.
  std::string personName(const std::string& user) const { return titles_.personName(user); }
  // The room's name from its log; a direct message's other party, its assistant or "Direct
  // message"; else "Channel" or "Group".
  std::string roomTitle(const RoomSummary& room) const { return titles_.roomTitle(room); }

  // ---- Application endpoints
  // A JSON request through the chat transport: the body written compactly and sent as
  // "application/json"; the answer's bytes for a status from 200 to 299. Any other status throws
  // NativeError refused with the service's "message" (first letter upper-cased) or "That didn't
  // work (STATUS)."; the transport's own failures are thrown unchanged.
  async::Task<kit::Bytes> apiRequest(std::string method, std::string path,
                                     std::optional<kit::JSONValue> body = std::nullopt) {
    return jsonRequest(transport_, std::move(method), std::move(path), std::move(body));
  }
  // The service's copy replaces `prefs` / `flags`; a failure keeps what is shown, silently.
  async::Task<void> loadPrefs() { return ignoringAnswer(preferences_.load()); }
  async::Task<void> loadFlags() { return ignoringAnswer(followUps_.load()); }

  // ---- Diagnostics (Diagnostics.h)
  static std::string appVersionText(
      const kit::ClientIdentity::Bundle& bundle = kit::ClientIdentity::Bundle::application()) {
    return model::appVersionText(bundle);
  }
  std::string diagnosticsText(
      const kit::ClientIdentity::Bundle& bundle = kit::ClientIdentity::Bundle::application()) const;

  // ---- Preferences, folders and follow-up flags (Preferences.h, FollowUps.h)
  // A change shows at once and is then saved as the whole document, one save at a time; a failed
  // save shows "Your settings could not be saved.".
  async::Task<void> updatePrefs(std::function<void(UserPrefs&)> change) {
    return ignoringAnswer(SessionScope::reported(scope_, preferences_.update(std::move(change))));
  }
  async::Task<void> updateRoomPrefs(std::string room, std::function<void(UserPrefs::Room&)> change) {
    return ignoringAnswer(SessionScope::reported(scope_, preferences_.updateRoom(std::move(room), std::move(change))));
  }
  async::Task<void> setNotify(std::optional<std::string> level, std::optional<bool> preview) {
    return ignoringAnswer(SessionScope::reported(scope_, preferences_.setNotify(std::move(level), preview)));
  }
  async::Task<void> setQuiet(std::optional<UserPrefs::Quiet> quiet) {
    return ignoringAnswer(SessionScope::reported(scope_, preferences_.setQuiet(std::move(quiet))));
  }
  // Sets the pause end (written with milliseconds in UTC), or removes it for none, and saves.
  async::Task<void> pauseNotifications(std::optional<Instant> until) {
    return updatePrefs([until](UserPrefs& prefs) { prefs.setPausedUntil(until); });
  }
  // None for a name of only white space, or when the save failed.
  async::Task<std::optional<std::string>> createFolder(std::string name) {
    return SessionScope::reported(scope_, preferences_.createFolder(std::move(name)));
  }
  async::Task<void> renameFolder(std::string id, std::string name) {
    return ignoringAnswer(SessionScope::reported(scope_, preferences_.renameFolder(std::move(id), std::move(name))));
  }
  async::Task<void> deleteFolder(std::string id) {
    return ignoringAnswer(SessionScope::reported(scope_, preferences_.deleteFolder(std::move(id))));
  }
  async::Task<void> hideRoom(std::string room) {
    return ignoringAnswer(SessionScope::reported(scope_, preferences_.hideRoom(std::move(room))));
  }
  bool isFlagged(const std::string& room) const { return followUps_.isFlagged(room); }
  bool isFlagged(const std::string& room, const std::string& msgId) const { return followUps_.isFlagged(room, msgId); }
  // A failure shows its sentence.
  async::Task<void> setFlag(std::string room, std::optional<std::string> msgId, bool on, bool allInRoom = false) {
    return ignoringAnswer(
        SessionScope::reported(scope_, followUps_.set(std::move(room), std::move(msgId), on, allInRoom, now())));
  }
  void markRoomRead(const std::string& room) { followUps_.markRoomRead(room); }

  // ---- Photos, avatars and GIFs (Pictures.h, PeopleRoster.h, Gifs.h)
  // False when it failed, with the reason in `error`.
  async::Task<bool> setRoomPhoto(std::string room, kit::Bytes jpeg) {
    return SessionScope::reported(scope_, pictures_.setRoomPhoto(std::move(room), std::move(jpeg)));
  }
  async::Task<std::optional<QImage>> image(std::string room, FileRef file) {
    return pictures_.image(std::move(room), std::move(file));
  }
  std::optional<std::int64_t> avatarVersion(const std::string& user) const { return peopleRoster_.avatarVersion(user); }
  async::Task<std::optional<QImage>> avatarImage(std::string user) { return pictures_.avatarImage(std::move(user)); }
  async::Task<std::optional<QImage>> previewPicture(kit::Bytes bytes) {
    return pictures_.previewPicture(std::move(bytes));
  }
  async::Task<bool> setProfilePhoto(kit::Bytes jpeg) {
    return SessionScope::reported(scope_, pictures_.setProfilePhoto(std::move(jpeg)));
  }
  async::Task<bool> removeProfilePhoto() { return SessionScope::reported(scope_, pictures_.removeProfilePhoto()); }
  async::Task<void> reloadPeople() { return peopleRoster_.reload(); }
  // Throws the request's or the answer's failure.
  async::Task<std::vector<GifRef>> searchGifs(std::string query) {
    return Gifs::foundOrThrown(scope_, gifs_.search(std::move(query)));
  }
  async::Task<std::optional<kit::Bytes>> gifData(std::string url) { return gifs_.data(std::move(url)); }

  // ---- Account features
  // Reported actions answer true (or their value) when every step held; a failure shows its
  // sentence in `error`, a cancellation shows nothing. Ids go into request paths as one segment.
  // Room settings, hooks, members and deletion (RoomAdmin.h).
  // Failures keep the record, silently.
  async::Task<void> loadRoomSettings(std::string room) {
    return ignoringAnswer(roomAdmin_.loadSettings(std::move(room)));
  }
  // Throws.
  async::Task<void> saveRoomSettings(std::string room, kit::JSONValue::Object body) {
    return throwingFailure(roomAdmin_.saveSettings(std::move(room), std::move(body)));
  }
  // Empty after any failure.
  async::Task<std::vector<Hook>> loadHooks(std::string room) { return valueOrEmpty(roomAdmin_.hooks(std::move(room))); }
  // The service's API root followed by the answer's "path", exactly.
  async::Task<std::optional<std::string>> createHook(std::string room, std::string name) {
    return SessionScope::reported(scope_, roomAdmin_.createHook(std::move(room), std::move(name)));
  }
  async::Task<bool> deleteHook(std::string room, std::string id) {
    return SessionScope::reported(scope_, roomAdmin_.deleteHook(std::move(room), std::move(id)));
  }
  async::Task<bool> deleteRoom(std::string room) {
    return SessionScope::reported(scope_, roomAdmin_.deleteRoom(std::move(room)));
  }
  async::Task<bool> addMembers(std::string room, std::vector<std::string> users) {
    return SessionScope::reported(scope_, roomAdmin_.addMembers(std::move(room), std::move(users)));
  }
  async::Task<bool> removeMember(std::string room, std::string user) {
    return SessionScope::reported(scope_, roomAdmin_.removeMember(std::move(room), std::move(user)));
  }
  async::Task<bool> setRole(std::string room, std::string user, std::string role) {
    return SessionScope::reported(scope_, roomAdmin_.setRole(std::move(room), std::move(user), std::move(role)));
  }
  std::optional<MemberRole> myRole(const std::string& room) const { return roomAdmin_.myRole(room); }
  // The security code and verified marks (SecurityCodes.h).
  using Key = MemberKey;
  // Nothing after any failure.
  async::Task<std::optional<Key>> memberKey(std::string user) {
    return valueOrNone(securityCodes_.memberKey(std::move(user)));
  }
  async::Task<std::optional<SecurityCode>> securityCode(std::string otherUser) {
    return securityCodes_.code(std::move(otherUser));
  }
  std::optional<std::string> verifiedCode(const std::string& user) const { return securityCodes_.verifiedCode(user); }
  void setVerifiedCode(const std::string& user, std::optional<std::string> keyText) {
    securityCodes_.setVerifiedCode(user, std::move(keyText));
  }
  // The account's devices and security activity (Devices.h).
  async::Task<std::vector<MyDevice>> myDevices() { return valueOrEmpty(devices_.list()); }
  async::Task<bool> removeDevice(std::string device) {
    return SessionScope::reported(scope_, devices_.remove(std::move(device)));
  }
  async::Task<std::vector<SecurityEvent>> securityEvents() { return valueOrEmpty(devices_.securityEvents()); }
  // Assistants and AI connections (Assistants.h).
  // Empty, not managing, after any failure.
  async::Task<AssistantList> loadAssistants() { return valueOrEmpty(assistants_.list()); }
  // PUT "/assistants/<id>" with an id, else POST "/assistants"; then the people. Throws.
  async::Task<void> saveAssistant(std::optional<std::string> id, kit::JSONValue::Object body) {
    return throwingFailure(assistants_.save(std::move(id), std::move(body)));
  }
  async::Task<bool> deleteAssistant(std::string id) {
    return SessionScope::reported(scope_, assistants_.remove(std::move(id)));
  }
  // Empty after any failure.
  async::Task<std::vector<AiConnection>> loadAiConnections() { return valueOrEmpty(assistants_.connections()); }
  // "baseUrl" is sent only when not empty. The key is never written anywhere but the request.
  async::Task<bool> addAiConnection(std::string provider, std::string label, std::string apiKey, std::string baseUrl) {
    return SessionScope::reported(scope_, assistants_.addConnection(std::move(provider), std::move(label),
                                                                    std::move(apiKey), std::move(baseUrl)));
  }
  async::Task<bool> deleteAiConnection(std::string id) {
    return SessionScope::reported(scope_, assistants_.removeConnection(std::move(id)));
  }
  static std::string providerLabel(std::string_view id) { return model::providerLabel(id); }
  static std::string modelLabel(std::string_view id) { return model::modelLabel(id); }

 signals:
  void changed(corvane::app::model::AppField field);

 private:
  void fieldChanged(AppField field) override { emit changed(field); }
  void setPhase(Phase phase) { phase_.set(phase); }
  // Stops the socket and shuts the session down, if any, and drops both.
  void closeSession();
  // Ends the current scope and begins the next, with the next session generation; the new scope.
  std::shared_ptr<SessionScope> beginScope();
  void startWatcher();
  void replaceAudience(Audience audience);
  // Per-account state back to its creation values, when a session opens for another owner.
  void clearAccountState();
  // The chat transport for `principal`: the current one when it serves that person.
  std::shared_ptr<kit::ChatTransport> transportFor(const kit::Principal& principal);

  // The lifecycle's steps (AppModelSession.cpp). They throw async::CancelledError when their scope
  // ends; the public tasks above end quietly then.
  async::Task<void> starting();
  async::Task<void> watchAuthEvents(std::shared_ptr<SignInSession> auth);
  async::Task<void> signingIn(std::string email);
  async::Task<void> openingSignedIn(std::shared_ptr<const SessionScope> scope, std::shared_ptr<SignInSession> auth);
  async::Task<void> opening(std::string owner);
  async::Task<void> failOpening(std::shared_ptr<const SessionScope> scope, Failure failure,
                                std::shared_ptr<SignInSession> auth);
  async::Task<void> signingOut(bool removeKeys);
  async::Task<void> resettingDevice();
  async::Task<void> openingAgain();
  // The core's session over `store`, opened again after each failure `retriesOpening` while the
  // sign-in holds; the last failure otherwise.
  async::Task<Outcome<std::shared_ptr<bridge::ChatSessionProtocol>>> openCoreSession(
      std::shared_ptr<SessionScope> scope, std::shared_ptr<kit::ChatTransport> transport,
      std::shared_ptr<bridge::NativeStore> store, std::shared_ptr<SignInSession> auth);
  void handleMessage(const bridge::ChatMessage& message);
  void handleRoomChange(const std::string& room);
  void handleRoomDevices(const bridge::ChatEvent::RoomDevices& change);
  void handleOutbox(const bridge::ChatEvent::Outbox& settled);
  Instant now() const;

  AppModelServices services_;
  std::shared_ptr<ModelAnchor> anchor_;

  TrackedField<Phase> phase_;
  // Before the parts, which note into it.
  ModelChanges changes_;
  RoomDirectory directory_;
  RoomHistories histories_;
  PendingOutbox outbox_;
  PresenceBoard presence_;
  Notices notices_;
  AccountState account_;
  DraftStore drafts_;
  Devices devices_{SessionAccess{scope_, session_, transport_}};
  ReplacedDevices replacedDevices_{SessionAccess{scope_, session_, transport_}, devices_, *services_.defaults};
  Pictures pictures_{*this};
  PeopleRoster peopleRoster_{*this};
  Gifs gifs_{SessionAccess{scope_, session_, transport_}};
  RoomAdmin roomAdmin_{*this, services_.deployment.apiRoot};
  SecurityCodes securityCodes_{SessionAccess{scope_, session_, transport_}, *services_.defaults};
  Assistants assistants_{*this};
  Preferences preferences_{*this};
  FollowUps followUps_{*this};
  RoomMembership membership_{SessionAccess{scope_, session_, transport_}, directory_, histories_,
                             [this] { return refresher_.run(); }};
  MessageLookup lookup_{histories_};
  DirectRooms directRooms_{SessionAccess{scope_, session_, transport_}, directory_, histories_, membership_, sending_};
  LinkPrompts linkPrompts_{*this};
  DeviceChecks deviceChecks_{*this, services_.timers};
  Sending sending_{SessionAccess{scope_, session_, transport_},
                   {outbox_, histories_, directory_, notices_, changes_},
                   {[this] { return refresher_.run(); }, roomOpening_},
                   {services_.main, services_.pool, services_.timers, services_.monotonic, services_.sendingBound}};
  DiskSpace diskSpace_{*this, services_.main, services_.timers};
  RoomOpening roomOpening_{SessionAccess{scope_, session_, transport_}, histories_, loader_, services_.clock};
  RoomTitles titles_{*this};
  Refresh refresher_{*this};
  // It replaces the session's socket when the application comes back after a long absence.
  friend class Refresh;
  HistoryLoader loader_{SessionAccess{scope_, session_, transport_}, histories_, services_};
  // Bound to the session's fields below, which it reads only when an operation begins.
  Keys keys_{SessionAccess{scope_, session_, transport_}};

  Audience audience_;
  std::shared_ptr<SignInSession> auth_;
  std::shared_ptr<kit::ChatTransport> transport_;
  std::optional<kit::Principal> transportPrincipal_;
  std::shared_ptr<bridge::ChatSessionProtocol> session_;
  std::shared_ptr<SessionSocket> socket_;
  std::shared_ptr<EventSink> sink_;
  std::optional<std::string> owner_;
  // The browser of the sign-in that waits for it, while one does.
  kit::BrowserAuthenticating* signInBrowser_ = nullptr;
  std::uint64_t sessionGeneration_ = 0;
  std::shared_ptr<SessionScope> scope_;
  // The model's own scope, which ends only with the model: for the steps that outlast sessions.
  std::shared_ptr<SessionScope> lifetime_;
  std::optional<async::CancellationSource> watcher_;
  // The wait of an opening before its next attempt.
  std::shared_ptr<RetryWait> retryWait_ = std::make_shared<RetryWait>();
  // Cancelled when the model goes: its timed waits (load retries) end then instead of outliving it.
  async::CancellationSource background_;
};

}  // namespace corvane::app::model
