#pragma once
// The one observable model of the application, on the main thread: it starts, signs in, opens the
// chat session of the signed-in person and tears it down, and holds what the screens show. A thin
// facade: each group of fields lives in a part of its own (RoomDirectory, RoomHistories,
// PendingOutbox, PresenceBoard, Notices, AccountState); observers hear `changed(field)` once per
// real change.
//
// Operations are tasks to run on the main executor. They hold the model only weakly across their
// waits, and each re-checks the session generation after every wait: an answer that belongs to an
// earlier opening, or to one that a reset ended, is dropped.
#include <QImage>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/async/Cancellation.h"
#include "app/async/Task.h"
#include "app/kit/http/JSONValue.h"
#include "app/kit/http/ClientIdentity.h"
#include "app/model/AccountDevices.h"
#include "app/model/AccountState.h"
#include "app/model/AppModelServices.h"
#include "app/model/Assistant.h"
#include "app/model/Audience.h"
#include "app/model/DraftStore.h"
#include "app/model/EventSink.h"
#include "app/model/FileRef.h"
#include "app/model/Hook.h"
#include "app/model/Line.h"
#include "app/model/MessageExtras.h"
#include "app/model/MessageSearch.h"
#include "app/model/ModelChanges.h"
#include "app/model/Notices.h"
#include "app/model/Payload.h"
#include "app/model/PendingOutbox.h"
#include "app/model/PresenceBoard.h"
#include "app/model/RoomDirectory.h"
#include "app/model/RoomFilter.h"
#include "app/model/RoomHistories.h"
#include "app/model/SecurityCode.h"

namespace corvane::app::model {

class AppModel final : public QObject, private FieldObserver {
  Q_OBJECT

 public:
  enum class Phase { starting, signedOut, opening, ready };

  // Phase `starting`, nothing opened and nothing sent: the audience comes from the "audience"
  // setting, and its sign-in session is made.
  explicit AppModel(AppModelServices services, QObject* parent = nullptr);
  ~AppModel() override;
  AppModel(const AppModel&) = delete;
  AppModel& operator=(const AppModel&) = delete;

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
  const std::optional<std::string>& openRoomRequest() const { return directory_.openRoomRequest.get(); }
  const std::optional<SecurityAlert>& securityAlert() const { return notices_.securityAlert.get(); }
  const PendingOutbox::Lines& outbox() const { return outbox_.outbox.get(); }
  const std::map<std::string, std::string>& presence() const { return presence_.presence.get(); }
  const std::string& myStatus() const { return presence_.myStatus.get(); }
  const UserPrefs& prefs() const { return account_.prefs.get(); }
  const std::vector<FollowUpFlag>& flags() const { return account_.flags.get(); }
  const std::map<std::string, RoomSettings>& roomSettings() const { return directory_.roomSettings.get(); }
  const std::map<std::string, std::vector<RoomMember>>& members() const { return directory_.members.get(); }
  const std::map<std::string, RoomLoad>& loads() const { return histories_.loads.get(); }

  // The parts, for the operations of the next features and for views that read one group.
  RoomDirectory& directory() { return directory_; }
  RoomHistories& histories() { return histories_; }
  PendingOutbox& pendingOutbox() { return outbox_; }
  PresenceBoard& presenceBoard() { return presence_; }
  Notices& notices() { return notices_; }
  AccountState& account() { return account_; }

  // What changed, by room and by person, coalesced per event-loop turn; beside `changed(field)`.
  ModelChanges& changes() { return changes_; }
  const ModelChanges& changes() const { return changes_; }

  // ---- Untracked fields
  ChatLock& lock() const { return *services_.lock; }
  // Where pictures are read, and the screens' pixels per point.
  async::Executor* pool() const { return services_.pool; }
  double devicePixelRatio() const { return services_.devicePixelRatio; }
  Audience audience() const { return audience_; }
  const std::shared_ptr<SignInSession>& auth() const { return auth_; }
  const std::shared_ptr<kit::ChatTransport>& transport() const { return transport_; }
  const std::shared_ptr<bridge::ChatSessionProtocol>& session() const { return session_; }
  const std::shared_ptr<SessionSocket>& socket() const { return socket_; }
  const std::shared_ptr<EventSink>& sink() const { return sink_; }
  const std::optional<std::string>& owner() const { return owner_; }
  std::optional<Instant> backgroundedAt;
  // Raised by every opening and every reset.
  std::uint64_t sessionGeneration() const { return sessionGeneration_; }
  // How much background work began, for the diagnostics.
  struct StartedWork {
    std::uint64_t refreshes = 0;
    std::uint64_t roomOpenings = 0;
  };
  const StartedWork& started() const { return started_; }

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
  // The answers to the shown link prompt. Approving needs its digits (`code`): both screens show
  // them. A failed approval shows its sentence and keeps the prompt; a denial closes it always.
  async::Task<void> approveLink();
  async::Task<void> denyLink();

  // ---- History loader
  void resetLoader() { histories_.resetLoader(); }
  // A forced load of the room.
  void enqueueLoad(const std::string& room);
  // Every failed load, from its first attempt again.
  void retryFailedLoads();
  // Starts queued loads while slots are free.
  void pumpLoads();
  // The room list's heads: each room's record raised, new and behind rooms queued; then pumps.
  void noteRoomHeads(const std::vector<RoomSummary>& rooms);

  // ---- Rooms
  // Re-reads the keys state, the room list, people, preferences and flags; seeds a log from the
  // device's cache for each room without one; hands the heads to the loader; loads the members of
  // direct-message rooms not loaded yet. Never fails: a failing read ends it with one line.
  async::Task<void> refresh();
  // Re-reads the keys state and refreshes unless the device still has to be linked.
  async::Task<void> checkKeys();
  // The application became active: the socket is started again (replaced and the state refreshed
  // after more than 20 s away), and the flags are reloaded. Only while `ready`.
  void didBecomeActive();
  // "This wasn't me": cancels the alert's recovery request (a failure dropped), locks the account
  // down and returns the new recovery key. Throws NativeError state "Not open" without a session,
  // and the lockdown's failure.
  async::Task<std::string> respondToSecurityAlert(SecurityAlert alert);
  // Records the device's push token with the service; a failure prints one line.
  async::Task<void> registerPush(std::string token);
  // Brings the room's log up to what the service holds beyond the loader's position; a room whose
  // load is not finished is handed to the loader instead.
  async::Task<void> openRoom(std::string room);
  // The next older page of the device's history cache before the log's first line.
  async::Task<void> loadOlder(std::string room);
  // The person's non-empty name, else the id.
  std::string personName(const std::string& user) const;
  // The room's name from its log; a direct message's other party, its assistant or "Direct
  // message"; else "Channel" or "Group".
  std::string roomTitle(const RoomSummary& room) const;
  // The room list's sections under a filter (RoomFilter.h).
  RoomSections filteredRooms(RoomFilter filter) const;
  // The direct-message room with the person, made (with full history) when there is none; none
  // when making it failed. Direct rooms whose members are unknown get them loaded first.
  async::Task<std::optional<std::string>> directRoom(std::string user);

  // ---- Application endpoints
  // A JSON request through the chat transport: the body written compactly and sent as
  // "application/json"; the answer's bytes for a status from 200 to 299. Any other status throws
  // NativeError refused with the service's "message" (first letter upper-cased) or "That didn't
  // work (STATUS)."; the transport's own failures are thrown unchanged.
  async::Task<kit::Bytes> apiRequest(std::string method, std::string path,
                                     std::optional<kit::JSONValue> body = std::nullopt);
  // The service's copy replaces `prefs` / `flags`; a failure keeps what is shown, silently.
  async::Task<void> loadPrefs();
  async::Task<void> loadFlags();

  // ---- Diagnostics
  // "<short version> (<build>)", "?" for a part the bundle lacks.
  static std::string appVersionText(
      const kit::ClientIdentity::Bundle& bundle = kit::ClientIdentity::Bundle::application());
  // The support report: build, device, connection, keys, the store's events, one line per room.
  std::string diagnosticsText(
      const kit::ClientIdentity::Bundle& bundle = kit::ClientIdentity::Bundle::application()) const;

  // ---- Sending and message actions
  // Queues the payload in the core's outbox: a "message" shows as a pending line, an edit, deletion
  // or reaction changes the log at once; the outbox is flushed in the background. True when the core
  // queued the payload; false without a session or when the core refused it (the reason is in `error`).
  async::Task<bool> send(std::string room, Payload payload);
  // Takes back a message that has not gone yet.
  void discardQueued(const std::string& room, const Line& line);
  // Uploads the first ten photos one after the other, then sends them in one message.
  async::Task<void> sendPhotos(std::string room, std::vector<bridge::Bytes> photos, std::optional<std::string> text,
                               std::optional<std::string> threadRoot);
  // The attachment's decrypted bytes; throws, NativeError State "Not open" without a session.
  async::Task<bridge::Bytes> openFile(std::string room, FileRef file);
  // Turns the user's reaction with `emoji` on the line on or off.
  async::Task<void> react(std::string room, Line line, std::string emoji);
  void markRead(const std::string& room);
  // The new room's id; absent when it failed (the reason is in `error`).
  async::Task<std::optional<std::string>> createRoom(std::string kind, std::vector<std::string> members,
                                                     std::optional<std::string> name,
                                                     std::optional<std::string> historyMode);

  // ---- Room tools
  // Replaces the room's member list from the service; failures are only printed.
  async::Task<void> loadMembers(std::string room);
  std::optional<std::string> dmPartner(const std::string& room) const;
  std::optional<std::string> aiMember(const std::string& room) const;
  // The handle without the at sign, in the case it was found.
  std::string mentionHandle(const std::string& user) const;
  bool isMemberHandle(const std::string& handle, const std::string& room) const;
  // The members the text mentions, in the order of their first mention.
  std::vector<std::string> mentionsIn(const std::string& text, const std::string& room) const;
  std::vector<std::string> mentionCandidates(const std::string& room, const std::string& prefix) const;
  std::optional<Line> line(const std::string& room, const std::string& msgId) const;
  using SearchHit = model::SearchHit;
  // The newest 100 loaded lines whose text contains the query, ignoring case.
  std::vector<SearchHit> searchMessages(const std::string& query) const;
  // True when the service let the user leave; otherwise the reason is in `error`.
  async::Task<bool> leaveRoom(std::string room);

  // ---- Preferences, folders and follow-up flags
  // A change shows at once and is then saved as the whole document, one save at a time: changes
  // made while a save is in flight go out together in one more save after its answer (their own
  // tasks end at once). A failed save puts the previous document back while nothing else changed
  // the preferences meanwhile, and shows "Your settings could not be saved.".
  async::Task<void> updatePrefs(std::function<void(UserPrefs&)> change);
  // The change applies to the room's entry, made with the defaults when there is none.
  async::Task<void> updateRoomPrefs(std::string room, std::function<void(UserPrefs::Room&)> change);
  async::Task<void> setNotify(std::optional<std::string> level, std::optional<bool> preview);
  async::Task<void> setQuiet(std::optional<UserPrefs::Quiet> quiet);
  // Names are trimmed and cut to 60 user-perceived characters; one of only white space makes or
  // renames nothing (none returned, nothing sent).
  async::Task<std::optional<std::string>> createFolder(std::string name);
  async::Task<void> renameFolder(std::string id, std::string name);
  // Also takes every room out of the folder.
  async::Task<void> deleteFolder(std::string id);
  // Hidden until something after the room's current last message comes.
  async::Task<void> hideRoom(std::string room);
  // Any flag of the room, on the room or one of its messages / exactly this message's flag.
  bool isFlagged(const std::string& room) const;
  bool isFlagged(const std::string& room, const std::string& msgId) const;
  // Shown at once; the service's answer replaces the list. A failure shows its sentence and puts
  // the list back while no other flag change was made meanwhile.
  async::Task<void> setFlag(std::string room, std::optional<std::string> msgId, bool on, bool allInRoom = false);
  // Read up to the room's last message, from the room list.
  void markRoomRead(const std::string& room);

  // ---- Photos, avatars and GIFs
  // The picture goes up encrypted and is announced in the room; false when that failed.
  async::Task<bool> setRoomPhoto(std::string room, kit::Bytes jpeg);
  // Decrypted once per file and digest, read on the pool at the size a thumbnail is drawn, then
  // from the cache; none when it is no picture that is read (remembered, so it is not fetched
  // again), or when its bytes are not the size the sender declared.
  async::Task<std::optional<QImage>> image(std::string room, FileRef file);
  std::optional<std::int64_t> avatarVersion(const std::string& user) const;
  // Fetched once per user and photo version, read on the pool at the size an avatar is drawn;
  // none without a photo.
  async::Task<std::optional<QImage>> avatarImage(std::string user);
  // An opened file's picture for its preview, read on the pool; none when it is no picture read.
  async::Task<std::optional<QImage>> previewPicture(kit::Bytes bytes);
  async::Task<bool> setProfilePhoto(kit::Bytes jpeg);
  async::Task<bool> removeProfilePhoto();
  // The service's people replace `people`; a failure keeps them, silently.
  async::Task<void> reloadPeople();
  // Throws the request's or the answer's failure.
  async::Task<std::vector<GifRef>> searchGifs(std::string query);
  // The bytes of a GIF of an https address, fetched through the service; none otherwise. A
  // search gives at most kMaxGifResults.
  async::Task<std::optional<kit::Bytes>> gifData(std::string url);

  // ---- Account features
  // Reported actions answer true (or their value) when every step held; a failure shows its
  // sentence in `error`, a cancellation shows nothing. Ids go into request paths as one segment.
  // Room settings, hooks, members and deletion (AppModelRoomAdmin.cpp).
  async::Task<void> loadRoomSettings(std::string room);        // failures keep the record, silently
  async::Task<void> saveRoomSettings(std::string room, kit::JSONValue::Object body);  // throws
  async::Task<std::vector<Hook>> loadHooks(std::string room);  // empty after any failure
  // The service's API root followed by the answer's "path", exactly.
  async::Task<std::optional<std::string>> createHook(std::string room, std::string name);
  async::Task<bool> deleteHook(std::string room, std::string id);
  async::Task<bool> deleteRoom(std::string room);
  async::Task<bool> addMembers(std::string room, std::vector<std::string> users);
  async::Task<bool> removeMember(std::string room, std::string user);
  async::Task<bool> setRole(std::string room, std::string user, std::string role);
  std::optional<std::string> myRole(const std::string& room) const;
  // The security code and verified marks (AppModelSecurityCode.cpp).
  using Key = MemberKey;
  async::Task<std::optional<Key>> memberKey(std::string user);  // nothing after any failure
  async::Task<std::optional<SecurityCode>> securityCode(std::string otherUser);
  std::optional<std::string> verifiedCode(const std::string& user) const;
  void setVerifiedCode(const std::string& user, std::optional<std::string> keyText);
  // The account's devices and security activity, through the chat session (AppModelDevices.cpp).
  async::Task<std::vector<MyDevice>> myDevices();            // empty after any failure
  async::Task<bool> removeDevice(std::string device);
  async::Task<std::vector<SecurityEvent>> securityEvents();  // empty after any failure
  // Assistants and AI connections (AppModelAssistants.cpp).
  async::Task<AssistantList> loadAssistants();  // empty, not managing, after any failure
  // PUT "/assistants/<id>" with an id, else POST "/assistants"; then the people. Throws.
  async::Task<void> saveAssistant(std::optional<std::string> id, kit::JSONValue::Object body);
  async::Task<bool> deleteAssistant(std::string id);
  async::Task<std::vector<AiConnection>> loadAiConnections();  // empty after any failure
  // "baseUrl" is sent only when not empty. The key is never written anywhere but the request.
  async::Task<bool> addAiConnection(std::string provider, std::string label, std::string apiKey, std::string baseUrl);
  async::Task<bool> deleteAiConnection(std::string id);
  static std::string providerLabel(std::string_view id) { return model::providerLabel(id); }
  static std::string modelLabel(std::string_view id) { return model::modelLabel(id); }

  // An event from the sink: dropped when it belongs to an earlier session generation.
  void deliverEvent(const bridge::ChatEvent& event, std::optional<std::uint64_t> generation);

 signals:
  void changed(corvane::app::model::AppField field);

 private:
  friend class FeatureAccess;
  void fieldChanged(AppField field) override { emit changed(field); }
  void setPhase(Phase phase) { phase_.set(phase); }
  // Stops the socket and shuts the session down, if any, and drops both.
  void closeSession();
  void startWatcher();
  void replaceAudience(Audience audience);
  // Per-account state back to its creation values, when a session opens for another owner.
  void clearAccountState();
  // The chat transport for `principal`: the current one when it serves that person.
  std::shared_ptr<kit::ChatTransport> transportFor(const kit::Principal& principal);

  static async::Task<void> runStart(std::weak_ptr<ModelAnchor> anchor, std::shared_ptr<SignInSession> auth);
  static async::Task<void> watchAuthEvents(std::weak_ptr<ModelAnchor> anchor, std::shared_ptr<SignInSession> auth);
  static async::Task<void> runSignIn(std::weak_ptr<ModelAnchor> anchor, std::string email);
  static async::Task<void> runOpenSignedIn(std::weak_ptr<ModelAnchor> anchor, std::shared_ptr<SignInSession> auth);
  static async::Task<void> runOpenSession(std::weak_ptr<ModelAnchor> anchor, std::string owner);
  static async::Task<void> failOpening(std::weak_ptr<ModelAnchor> anchor, std::uint64_t generation,
                                       std::exception_ptr failure, std::shared_ptr<SignInSession> auth);
  static async::Task<void> runLoadPrefs(std::weak_ptr<ModelAnchor> anchor);
  static async::Task<void> runLoadFlags(std::weak_ptr<ModelAnchor> anchor);
  static async::Task<void> runRefresh(std::weak_ptr<ModelAnchor> anchor);
  static async::Task<void> runOpenRoom(std::weak_ptr<ModelAnchor> anchor, std::string room);
  static async::Task<void> runLoadOlder(std::weak_ptr<ModelAnchor> anchor, std::string room);
  static async::Task<bool> runSend(std::weak_ptr<ModelAnchor> anchor, std::string room, Payload payload);
  static async::Task<void> runSendPhotos(std::weak_ptr<ModelAnchor> anchor, std::string room,
                                         std::vector<bridge::Bytes> photos, std::optional<std::string> text,
                                         std::optional<std::string> threadRoot);
  static async::Task<std::optional<std::string>> runCreateRoom(std::weak_ptr<ModelAnchor> anchor, std::string kind,
                                                               std::vector<std::string> members,
                                                               std::optional<std::string> name,
                                                               std::optional<std::string> historyMode);
  static async::Task<void> runLoadMembers(std::weak_ptr<ModelAnchor> anchor, std::string room);
  static async::Task<bool> runLeaveRoom(std::weak_ptr<ModelAnchor> anchor, std::string room);
  // The user's own id, empty without a session.
  std::string ownUserId() const;
  // The member ids of the room, else the authors of its log's lines.
  std::vector<std::string> memberCandidates(const std::string& room) const;
  static async::Task<void> runRecheck(std::weak_ptr<ModelAnchor> anchor, std::uint64_t generation, std::string room,
                                      std::uint64_t afterMs);
  static async::Task<void> runCheckKeys(std::weak_ptr<ModelAnchor> anchor);
  static async::Task<std::string> runSecurityAnswer(std::weak_ptr<ModelAnchor> anchor, SecurityAlert alert);
  static async::Task<void> runRegisterPush(std::weak_ptr<ModelAnchor> anchor, std::string token);
  static async::Task<void> runLoad(std::weak_ptr<ModelAnchor> anchor, std::string room,
                                   std::shared_ptr<bridge::ChatSessionProtocol> session, std::uint64_t generation,
                                   std::uint64_t sessionGeneration);
  static async::Task<void> retryLoadLater(std::weak_ptr<ModelAnchor> anchor, std::string room, std::uint64_t generation,
                                          std::int64_t attempts);
  void loadFailed(const std::string& room, const std::exception_ptr& failure, std::uint64_t generation);
  void completeLoad(const std::string& room, std::uint64_t generation, bool sessionChanged);
  static async::Task<void> runKeysCheck(std::weak_ptr<ModelAnchor> anchor, std::uint64_t generation);
  void handleMessage(const bridge::ChatMessage& message);
  void handleRoomChange(const std::string& room);
  void handleRoomDevices(const bridge::ChatEvent::RoomDevices& change);
  void handleOutbox(const bridge::ChatEvent::Outbox& settled);
  static async::Task<void> runLinkPrompt(std::weak_ptr<ModelAnchor> anchor, std::uint64_t generation,
                                         std::string linkSession);
  static async::Task<void> runLinkAnswer(std::weak_ptr<ModelAnchor> anchor, bool approve);
  void closeLinkSession(const std::string& linkSession);
  Instant now() const;
  static async::Task<void> runSignOut(std::weak_ptr<ModelAnchor> anchor, bool removeKeys);
  static async::Task<std::optional<std::string>> runDraft(std::weak_ptr<ModelAnchor> anchor, std::string key);
  static AppModel* alive(const std::weak_ptr<ModelAnchor>& anchor);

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
  std::optional<async::CancellationSource> watcher_;
  // Cancelled when the model goes: its timed waits (load retries) end then instead of outliving it.
  async::CancellationSource background_;
  StartedWork started_;
  // Link sessions answered here or closed by a result frame, for this session's life: a prompt
  // fetched late for one of them is not shown again.
  std::set<std::string> closedLinkSessions_;
};

}  // namespace corvane::app::model
