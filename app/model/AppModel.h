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
#include "app/model/NotConnected.h"
#include "app/model/Notices.h"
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
#include "app/model/features/HelpDesk.h"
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
  HelpDesk& helpDesk() { return helpDesk_; }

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
  // Sends the user's own status over the socket; it is kept only when sent. Not sent (no session,
  // or a socket not connected now) it fails with kNotConnected.
  Done setMyStatus(const std::string& status) {
    if (!session_ || !session_->setStatus(status)) {
      return std::unexpected(Failure{Failure::Kind::transport, kNotConnected, {}, {}});
    }
    presence_.myStatus.set(status);
    return {};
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

  // The keys state as the core answered it. When it leaves `link` (this device was just linked,
  // by another device or the recovery key), every listed room is read again: what the new keys
  // open shows, lines read or cached as unreadable before included.
  void noteKeys(bridge::KeysNeed keys);

  // ---- Rooms
  // The computer's network came back: the socket, when it waits to reconnect, connects now, and a
  // refresh that waits to try again tries now.
  void networkReturned() {
    if (socket_) socket_->networkChanged();
    refresher_.retryNow();
  }

  // ---- Application endpoints
  // A JSON request through the chat transport: the body written compactly and sent as
  // "application/json"; the answer's bytes for a status from 200 to 299. Any other status throws
  // NativeError refused with the service's "message" (first letter upper-cased) or "That didn't
  // work (STATUS)."; the transport's own failures are thrown unchanged.
  async::Task<kit::Bytes> apiRequest(std::string method, std::string path,
                                     std::optional<kit::JSONValue> body = std::nullopt) {
    return jsonRequest(transport_, std::move(method), std::move(path), std::move(body));
  }

  // ---- Diagnostics (Diagnostics.h)
  static std::string appVersionText(
      const kit::ClientIdentity::Bundle& bundle = kit::ClientIdentity::Bundle::application()) {
    return model::appVersionText(bundle);
  }
  std::string diagnosticsText(
      const kit::ClientIdentity::Bundle& bundle = kit::ClientIdentity::Bundle::application()) const;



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
  PeopleRoster peopleRoster_{SessionAccess{scope_, session_, transport_}, directory_, presence_};
  Pictures pictures_{SessionAccess{scope_, session_, transport_}, peopleRoster_,
                     [this](std::string room) { return roomOpening_.open(std::move(room)); }, services_.pool,
                     services_.devicePixelRatio};
  Gifs gifs_{SessionAccess{scope_, session_, transport_}};
  RoomAdmin roomAdmin_{SessionAccess{scope_, session_, transport_}, directory_, membership_,
                      services_.deployment.apiRoot};
  SecurityCodes securityCodes_{SessionAccess{scope_, session_, transport_}, *services_.defaults};
  Assistants assistants_{SessionAccess{scope_, session_, transport_}, peopleRoster_};
  Preferences preferences_{SessionAccess{scope_, session_, transport_}, account_, directory_, *services_.main};
  FollowUps followUps_{SessionAccess{scope_, session_, transport_}, account_, directory_, services_.clock};
  RoomMembership membership_{SessionAccess{scope_, session_, transport_}, directory_, histories_,
                             [this] { return refresher_.run(); }};
  MessageLookup lookup_{histories_};
  DirectRooms directRooms_{SessionAccess{scope_, session_, transport_}, directory_, histories_, membership_, sending_};
  LinkPrompts linkPrompts_{SessionAccess{scope_, session_, transport_}, notices_, account_};
  DeviceChecks deviceChecks_{SessionAccess{scope_, session_, transport_}, services_.timers,
                             [this](bridge::KeysNeed keys) { noteKeys(keys); }};
  Sending sending_{SessionAccess{scope_, session_, transport_},
                   {outbox_, histories_, directory_, notices_, changes_},
                   {[this] { return refresher_.run(); }, roomOpening_},
                   {services_.main, services_.pool, services_.timers, services_.monotonic, services_.sendingBound}};
  DiskSpace diskSpace_{SessionAccess{scope_, session_, transport_}, notices_, socket_, services_.main, services_.pool,
                       services_.timers};
  RoomOpening roomOpening_{SessionAccess{scope_, session_, transport_}, histories_, loader_, services_.clock};
  RoomTitles titles_{SessionAccess{scope_, session_, transport_}, directory_, histories_, membership_};
  Refresh refresher_{SessionAccess{scope_, session_, transport_},
                     Refresh::Parts{directory_, histories_, presence_, notices_, account_, phase_, socket_},
                     Refresh::Reloads{loader_, preferences_, followUps_, membership_,
                                      [this](bridge::KeysNeed keys) { noteKeys(keys); }},
                     services_};
  HistoryLoader loader_{SessionAccess{scope_, session_, transport_}, histories_, services_};
  // Bound to the session's fields below, which it reads only when an operation begins.
  Keys keys_{SessionAccess{scope_, session_, transport_}};
  HelpDesk helpDesk_{SessionAccess{scope_, session_, transport_}, services_.pool, appVersionText()};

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
