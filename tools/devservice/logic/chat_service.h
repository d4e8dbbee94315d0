#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "devservice/logic/authority.h"
#include "devservice/logic/http.h"
#include "groupbase/certificate_authority.h"
#include "groupbase/certificate_json.h"
#include "groupbase/suite.h"
#include "json/value.h"

// The chat service for development and tests: its state and behaviour, with no network and no
// clock of its own. Requests come in as text (method, path, headers, body) and socket frames as
// text; answers and outgoing frames go back as text. A server puts it on HTTPS and WebSocket;
// tests call it in-process.
//
// Every request needs "Authorization: Bearer {token}" with a token from sign_in(). It serves:
//   GET  /org                       the organisation: id, authority key, external sender key
//   POST /devices                   registers the caller's new device: 201 with a certificate
//   GET  /devices/{id}              the caller's device and its unclaimed key-package count
//   GET  /devices/{id}/certificate  any device's signed certificate
//   POST /devices/{id}/renew        a fresh certificate for a device that proves its key
//   POST /devices/{id}/key-packages stocks the caller's key packages that pass the service check
//   GET  /devices/{id}/link         a device's link to its person; POST …/links posts the caller's
//   GET  /account?device={id}       the caller's account status; PUT /account/personal and
//        /account/membership publish keys, GET /account/memberships and POST
//        /account/membership/relock keep the membership list, GET /account/member-key?user=&version=
//        gives anyone's published member key
//   GET  /devices                   the caller's devices; DELETE /devices/{id} removes one of them
//   GET  /security/events?scope=    the caller's ("me") or the organisation's ("org") activity: devices
//        registered, linked, refused and removed, recovery keys saved, used and retired, admin
//        recovery requested and cancelled, lockdown
//   GET  /rooms                     the caller's rooms, each with its type as made and the
//        caller's role ("owner" for its maker); POST /rooms makes one (a "dm" the two
//        share already is answered 200 "existing"); under /rooms/{id}, for its members:
//        group-info (404 with "founder" while it has no group), welcome?device={id}, members
//        (each with its role: the founder "owner", a role given at creation or by an "add", else
//        "member"), member-keys, POST members/{user}/key-packages (one claimed per device of the
//        user), POST members (add and remove people), POST leave (the caller leaves as a removed
//        member would), and files: POST an upload, GET and DELETE one; GET and PUT settings, GET
//        and POST hooks, DELETE hooks/{id}; DELETE the room (its founder)
//   POST /uploads/presign          an upload address and its file key; PUT the bytes there once,
//        GET /uploads/{id} gives them back, GET /uploads the caller's upload ids
//   GET, POST /assistants, PUT and DELETE /assistants/{id}; GET, POST /ai-connections, DELETE one
// and the socket: connect() with a signed query, then "hello" is acknowledged ("ack") and followed
// by each named room's log after the cursor it gives (hello_frames.cpp), frames that
// need no answer ("status", "typing", "read") are taken, "commit" frames are checked and applied
// (commit_frames.cpp), and anything else with an id is refused with an "error" frame.
// The service sends frames of its own too: "presence-list" to a device that connects and
// "presence" to every other connected device on a connect, a close or a "status" frame
// (presence_frames.cpp); a member's "typing" frame as {"room", "type": "typing", "user"} to the
// connected devices of the room's other members; "link-request" to the person's other devices when a link session starts
// and "link-result" to all of them when it changes; "security-alert" when a recovery copy is
// fetched (to the person's other devices) or a recovery request is made (to all of them).
//
// Faults for tests: a status for the next request to a path, a request that gets no answer, an
// answer held until released, a socket the service drops, an "error" answer to the next frame of
// a type, and certificates with a chosen expiry or edited before they are sent.
//
// All methods may be called from any thread. Callbacks (an answer's Respond, a connection's wake)
// run on the calling thread after the service's lock is released, so they may call back in.
namespace corvane::devservice {

struct ServiceState;

// Unix milliseconds.
using Clock = std::function<std::int64_t()>;

struct ServiceOptions {
  std::string product = "corvane";
  std::string org = "org-1";
  groupbase::Suite suite = groupbase::Suite::PostQuantum;    // key packages must use it
  std::int64_t certificate_lifetime_ms = 90LL * 86'400'000;  // from issue to expiry
  // How far the time a device signs (socket query, renewal) may lie from the service's clock.
  std::int64_t proof_window_ms = 300'000;
  // The people who manage the organisation's assistants and AI connections; empty: everyone.
  std::vector<std::string> admins;
  // The operations platform's projects (slug, name); none: the platform is not offered.
  std::vector<std::pair<std::string, std::string>> trellan_projects;
  // The path in front of "/uploads/{id}" in a presign answer's upload address: the chat API's
  // path on the server, so that the address resolves on the client's base.
  std::string upload_base = "/api/chat/v1";
};

using ConnectionId = std::uint64_t;

struct ConnectRefusal {
  std::uint16_t status = 401;
  std::string reason;
  friend bool operator==(const ConnectRefusal&, const ConnectRefusal&) = default;
};

// A request as the service saw it.
struct SeenRequest {
  std::string user;  // the signed-in user; empty without a valid token
  std::string method;
  std::string path;
  std::optional<std::string> body;
  friend bool operator==(const SeenRequest&, const SeenRequest&) = default;
};

// A room as a test makes it: its id, its members' user ids and its history mode. Rooms have no
// group until a member posts the first commit.
struct RoomSpec {
  std::string id;
  std::vector<std::string> members;
  std::string history_mode = "from-join";
  // The "founder" of the 404 answer to "/rooms/{id}/group-info" while the room has no group.
  std::optional<std::string> founder = "member";
};

// A message record as a test logs it.
struct LoggedMessage {
  std::uint64_t epoch = 0;
  std::string sender;  // device
  std::string user;
  std::string msg_id;
  std::string data;  // base64url of the sealed record
};

// A room as the service holds it.
struct RoomView {
  std::string id;
  std::vector<std::string> members;
  bool has_group = false;
  std::uint64_t epoch = 0;
  std::uint64_t epoch_base = 0;
  std::string group_info;            // base64url, as last posted with a commit
  std::size_t log_size = 0;          // entries of its log (commits so far)
  std::size_t proposals = 0;         // the service's proposals for the current epoch
  std::vector<std::string> devices;  // the group's member devices, in leaf order
};

// A registered device as the service keeps it.
struct DeviceView {
  std::string id;
  std::string user;
  crypto::Bytes signature_key;
  groupbase::SignedCertificate certificate;  // the last one issued
  std::size_t key_packages = 0;              // stocked and not yet claimed
  std::optional<std::string> push{};         // the push registration as put, if any
};

// Room key envelopes: one room key generation sealed to one person's membership key, as the
// service keeps it.
struct KeptEnvelope {
  std::string user;
  std::uint64_t version = 0;
  std::uint64_t generation = 0;
  std::string sealed;  // base64url
  friend bool operator==(const KeptEnvelope&, const KeptEnvelope&) = default;
};

// The most characters (code points) of a webhook's name: a longer one is refused at creation,
// and a post carries no more of a kept one as its sender's name.
inline constexpr std::size_t kMaxHookNameCharacters = 100;

// A webhook as its posting address finds it.
struct HookTarget {
  std::string id;
  std::string room;
  std::string user;  // who its posts come from: "hook:{id}", a member of the room
  std::string name;
  friend bool operator==(const HookTarget&, const HookTarget&) = default;
};

class ChatService {
 public:
  // Refused requests are answered {"error": reason}; this is the reason of a status set with
  // fail_next() without a body of its own.
  static constexpr const char* kInjectedError = "injected failure";

  explicit ChatService(Clock clock, ServiceOptions options = {});
  ChatService(Clock clock, ServiceOptions options, Authority authority);
  // With the seed of the key the service signs its own proposals with, for a service whose rooms
  // outlive one process.
  ChatService(Clock clock, ServiceOptions options, Authority authority, crypto::SecretBytes sender_seed);
  ChatService(const ChatService&) = delete;
  ChatService& operator=(const ChatService&) = delete;
  ~ChatService();

  [[nodiscard]] const ServiceOptions& options() const noexcept { return options_; }
  // The admins from now on: a journal's replay applies each request under those of its time.
  void set_admins(std::vector<std::string> admins) { options_.admins = std::move(admins); }
  // The suite new groups and key packages must use from now on. A service whose organisation moved
  // to post-quantum rooms ran on Classic before: a test sets Classic, has rooms made, and sets
  // PostQuantum again; the rooms made meanwhile keep their suite.
  void set_suite(groupbase::Suite suite) { options_.suite = suite; }
  // The authority that rooms of this organisation trust.
  [[nodiscard]] groupbase::CertificateAuthority authority() const;
  [[nodiscard]] crypto::Bytes sender_public_key() const;

  // A bearer token for `user`, or nothing when the user id is not 1 to 128 of A-Z a-z 0-9 "-"
  // "." ":" "_". Each call gives a new token; all stay valid.
  std::optional<std::string> sign_in(std::string_view user);

  // ---- HTTP
  // The answer to one request, at once. Statuses set with fail_next() apply; held and unanswered
  // requests (hold_next, cut_next) only through serve().
  HttpResponse handle(std::string_view method, std::string_view path, const Headers& headers,
                      std::optional<std::string_view> body);
  // A room's settings as stored (without what the service adds to its answers), as JSON text, and
  // that text put back as it was kept: what a journal replays, past the checks of a save.
  [[nodiscard]] std::string room_settings_document(std::string_view room) const;
  void restore_room_settings(std::string_view room, std::string_view document);
  // Answers through `respond`: at once, when released (hold_next), or never (cut_next: it is
  // dropped unanswered).
  void serve(HttpRequest request, Respond respond);

  // ---- Socket
  // Opens a connection for the device that signed the query "device={}&ts={}&sig={}": it must be
  // registered, the time within the proof window, and the signature its key's over the connect
  // text. Refusals: 400 for a query that does not read, 401 otherwise.
  std::expected<ConnectionId, ConnectRefusal> connect(std::string_view query);
  // One text frame from the client. Ignored on a connection that is not open.
  void receive(ConnectionId connection, std::string_view frame);
  // The frames queued for the client, oldest first; the queue is emptied.
  std::vector<std::string> take_frames(ConnectionId connection);
  // Called, after the lock is released, whenever a frame is queued for the connection or the
  // service drops it. Replaces any earlier one.
  void set_wake(ConnectionId connection, std::function<void()> wake);
  // Whether the connection is open: made by connect() and neither dropped nor closed.
  [[nodiscard]] bool is_open(ConnectionId connection) const;
  // The client closed the connection; the service forgets it.
  void drop(ConnectionId connection);
  // Queues a frame for the client, as the service would send it.
  void push(ConnectionId connection, std::string frame);
  // Every frame the client sent on the connection while it was open, in order.
  [[nodiscard]] std::vector<std::string> frames_from(ConnectionId connection) const;
  // The open connections of a device, oldest first.
  [[nodiscard]] std::vector<ConnectionId> connections_of(std::string_view device) const;

  // ---- What the service holds
  [[nodiscard]] std::optional<DeviceView> device(std::string_view id) const;
  [[nodiscard]] std::vector<std::string> devices_of(std::string_view user) const;
  // The version of the user's profile photo; nothing without one.
  [[nodiscard]] std::optional<std::int64_t> avatar_version(std::string_view user) const;
  // Whether the user has published a membership key (PUT "/account/membership").
  [[nodiscard]] bool has_member_key(std::string_view user) const;
  // The stocked key packages of a device, as uploaded (MLSMessage bytes), oldest first.
  [[nodiscard]] std::vector<crypto::Bytes> key_packages(std::string_view device) const;
  // Takes the oldest stocked key package of a device out of the stock, as a claim does; nothing
  // when none is left.
  std::optional<crypto::Bytes> take_key_package(std::string_view device);
  // ---- Rooms
  // Makes a room (replacing one of the same id); false, changing nothing, for an id that could not
  // go into a path.
  bool add_room(RoomSpec spec);
  [[nodiscard]] std::optional<RoomView> room(std::string_view id) const;
  // The service proposes adding `device` to the room with the oldest of its stocked key packages
  // (which the claim takes out), keeps the proposal for the room's current epoch and sends it as a
  // "proposal" frame to the room's connected devices, with "delayMs" when `delay_ms` is given. The
  // proposal's bytes, or nothing when the room has no group or the device no key package.
  std::optional<crypto::Bytes> propose_add(std::string_view room, std::string_view device,
                                           std::optional<std::uint64_t> delay_ms = std::nullopt);
  // Whether "welcome" frames carry the ratchet tree (they do unless told otherwise); the Welcome
  // record of "/rooms/{id}/welcome?device={}" always does.
  void set_welcome_trees(bool with_tree);
  // Record pages: each page of "/rooms/{id}/records" holds at most `records` entries (at least 1);
  // a room's pages carry "oldestSeq" `oldest` (none when absent) and serve nothing below it.
  void set_record_page_size(std::size_t records);
  void set_oldest_seq(std::string_view room, std::optional<std::uint64_t> oldest);
  // Appends a message record to the room's log as a "send" would, logged at the service's clock:
  // its seq, or nothing for an unknown room.
  std::optional<std::uint64_t> log_message(std::string_view room, LoggedMessage message);

  // ---- Socket opening
  // A device-link request that GET "/link-sessions" lists for `user` (as {"requests": [...]}),
  // kept as given.
  void add_link_request(std::string user, json::Value request);
  // Sends a "devices" frame to every connected device of `user`: the person's devices changed.
  void devices_changed(std::string_view user);

  // ---- Linking and recovery
  // An administrator's request to recover `user`'s account, waiting until POST
  // "/recovery-requests/{id}/cancel" stops it; false, changing nothing, for an id that could not go
  // into a path.
  bool add_recovery_request(std::string user, std::string id);
  // "waiting" or "cancelled"; nothing for an unknown request.
  [[nodiscard]] std::optional<std::string> recovery_request_state(std::string_view id) const;

  [[nodiscard]] std::vector<SeenRequest> requests() const;
  [[nodiscard]] std::size_t count(std::string_view method, std::string_view path) const;

  // ---- Faults
  // The next request to `path` (compared without its query string, any method) is answered
  // `status` with `body` and does nothing else.
  void fail_next(std::string path, std::uint16_t status,
                 std::string body = std::string(R"({"error":")") + kInjectedError + "\"}");
  // The next request to `path` is carried out but gets no answer at all.
  void cut_next(std::string path);
  // The next request to `path` is carried out; its answer waits until release_held().
  void hold_next(std::string path);
  // The answer to the next frame of `type` waits until release_held().
  void hold_next_frame(std::string type);
  // Answers held so far and not released.
  [[nodiscard]] std::size_t held() const;
  // Sends the oldest held answer; false when none is held. An answer for a connection that has
  // since gone is dropped.
  bool release_held();
  // The next frame of `type` that carries an id is answered with an "error" frame with this code
  // and, when given, message.
  void refuse_next_frame(std::string type, std::string code, std::optional<std::string> message);
  // The service drops the connection: it is no longer open and its queued frames are lost.
  void close_connection(ConnectionId connection);
  // Certificates issued from now on expire this long after issue.
  void set_certificate_lifetime(std::int64_t ms);
  // Certificates issued from now on carry exactly this "expiresAt"; nothing goes back to the
  // lifetime.
  void set_certificate_expiry(std::optional<std::string> expires_at);
  // The next device registered gets this id, unchecked (to hand a client an id it must refuse).
  void name_next_device(std::string id);
  // The next certificate issued is edited after it is signed (to tamper with it) before it is kept
  // and sent.
  void edit_next_certificate(std::function<void(groupbase::SignedCertificate&)> edit);

  // ---- Faults of a broken or hostile service (kept together in the state's HostileFaults)
  // The room's next `pages` record pages come back empty, each with a "nextSeq" one past its
  // cursor (UINT64_MAX: for ever; 0: back to the log).
  void set_empty_pages(std::string_view room, std::uint64_t pages);
  // The "at" of commits logged from now on lies this far from the service's clock.
  void set_commit_at_offset(std::int64_t ms);
  // While set, every key-package upload is refused with this status and stocks nothing.
  void set_refuse_stocking(std::optional<std::uint16_t> status);

  // ---- Room key envelopes and pending adds
  // Rooms keep the envelopes posted to "/rooms/{id}/envelopes" and with commits (a later one for
  // the same person, key version and generation replaces the earlier); GET gives the caller's.
  // "/rooms/{id}/envelopes/missing" names each member whose current published key lacks an
  // envelope of a generation the room keeps one of, unless a test set the answer.
  [[nodiscard]] std::vector<KeptEnvelope> envelopes(std::string_view room) const;
  // The room's "missing" answer is `body` with 200 from now on; none goes back to working it out.
  void set_missing_answer(std::string_view room, std::optional<std::string> body);
  // Whether the room's Welcome answer for `device` says another member is about to add it.
  void set_awaiting_add(std::string_view room, std::string_view device, bool awaiting);

  // ---- Webhooks
  // The key posting addresses are made with from now on: a service whose hooks outlive one
  // process hands in its kept key before its journal is replayed. Without one, a random key.
  void set_hook_key(crypto::SecretBytes key);
  // The hook whose posting address is "/hooks/{token}"; nothing for none (a removed hook, or a
  // token that is no hook's).
  [[nodiscard]] std::optional<HookTarget> hook_at(std::string_view token) const;

  // ---- Room creation and files
  // The history mode a room made through POST "/rooms" gets when its creator names none.
  void set_default_history_mode(std::string mode);
  // The type a room was created with through POST "/rooms"; nothing for other rooms.
  [[nodiscard]] std::optional<std::string> room_type(std::string_view room) const;
  // Uploads larger than this are refused with 413 and a "message"; none lifts the limit.
  void set_upload_limit(std::optional<std::size_t> bytes);
  // The stored bytes of a room's file, or nothing.
  [[nodiscard]] std::optional<std::string> stored_file(std::string_view room, std::string_view file) const;

 private:
  Clock clock_;
  ServiceOptions options_;
  mutable std::mutex mutex_;
  std::unique_ptr<ServiceState> state_;
};

}  // namespace corvane::devservice
