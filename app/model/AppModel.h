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
#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/async/Cancellation.h"
#include "app/async/Task.h"
#include "app/kit/http/JSONValue.h"
#include "app/model/AccountDevices.h"
#include "app/model/AccountState.h"
#include "app/model/AppModelServices.h"
#include "app/model/Assistant.h"
#include "app/model/Audience.h"
#include "app/model/EventSink.h"
#include "app/model/Hook.h"
#include "app/model/Notices.h"
#include "app/model/PendingOutbox.h"
#include "app/model/PresenceBoard.h"
#include "app/model/RoomDirectory.h"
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

  // ---- Untracked fields
  ChatLock& lock() const { return *services_.lock; }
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
  // The DELETE of the push registration (at most 10 s), the push owner forgotten, the device store
  // erased when `removeKeys`, the sign-in signed out, the lock switched off, the session reset.
  async::Task<void> signOut(bool removeKeys);
  async::Task<void> openSignedInSession();
  async::Task<void> openSession(std::string owner);
  // Stops the socket, shuts the session down, resets the loader and clears the session's rooms.
  void resetSession();
  void restoreOutbox();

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

  // ---- Rooms
  async::Task<void> refresh();
  async::Task<void> openRoom(std::string room);
  // The room's name from its log, else "Channel" or "Group".
  std::string roomTitle(const RoomSummary& room) const;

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

  // ---- Room members and people (loaders)
  async::Task<void> loadMembers(std::string room);
  async::Task<void> reloadPeople();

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
  static async::Task<void> runRecheck(std::weak_ptr<ModelAnchor> anchor, std::uint64_t generation, std::string room,
                                      std::uint64_t afterMs);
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
  static AppModel* alive(const std::weak_ptr<ModelAnchor>& anchor);

  AppModelServices services_;
  std::shared_ptr<ModelAnchor> anchor_;

  TrackedField<Phase> phase_;
  RoomDirectory directory_;
  RoomHistories histories_;
  PendingOutbox outbox_;
  PresenceBoard presence_;
  Notices notices_;
  AccountState account_;

  Audience audience_;
  std::shared_ptr<SignInSession> auth_;
  std::shared_ptr<kit::ChatTransport> transport_;
  std::optional<kit::Principal> transportPrincipal_;
  std::shared_ptr<bridge::ChatSessionProtocol> session_;
  std::shared_ptr<SessionSocket> socket_;
  std::shared_ptr<EventSink> sink_;
  std::optional<std::string> owner_;
  std::uint64_t sessionGeneration_ = 0;
  std::optional<async::CancellationSource> watcher_;
  StartedWork started_;
  // Link sessions answered here or closed by a result frame, for this session's life: a prompt
  // fetched late for one of them is not shown again.
  std::set<std::string> closedLinkSessions_;
};

}  // namespace corvane::app::model
