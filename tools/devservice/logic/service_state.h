#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "account/link_record.h"
#include "account/link_records.h"
#include "account/records_account.h"
#include "account/records_status.h"
#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "devservice/logic/account_features.h"
#include "devservice/logic/authority.h"
#include "devservice/logic/chat_service.h"
#include "devservice/logic/http.h"
#include "groupbase/certificate_json.h"
#include "json/value.h"

// What ChatService keeps behind its lock, and the handlers that work on it. Private to the
// service's own files.
namespace corvane::devservice {

struct StoredDeviceEntry {
  std::string id;
  std::string user;
  crypto::Bytes signature_key;
  groupbase::SignedCertificate certificate;
  std::deque<crypto::Bytes> key_packages;
  std::optional<account::Link> link;  // the device's link to its user, as last posted
  std::optional<std::string> push{};  // the push registration's body, as last put
  // When and as which the device was registered: its certificate's issue time moves with each
  // renewal, these never do.
  std::string added_at{};
  std::uint64_t registration = 0;
};

// A device its person removed: what it signed while it was a device (records, commits, their key
// material) is still checked by others, so its certificate and link stay readable.
struct RemovedDeviceEntry {
  groupbase::SignedCertificate certificate;
  std::optional<account::Link> link;
};

// One person's account keys as they published them.
struct AccountEntry {
  std::optional<account::PersonalStatus> personal;
  std::optional<account::MembershipStatus> membership;
  std::map<std::uint64_t, account::PublishedKey> member_keys;  // by version
  std::vector<account::MembershipRecord> memberships;          // one per version, oldest first
};

// One entry of a room's log.
struct LogEntry {
  std::uint64_t seq = 0;
  std::string kind;
  std::uint64_t epoch = 0;  // the epoch the entry was made in
  std::string sender;
  std::string user;
  std::string data;  // base64url
  std::string at;
  std::vector<std::string> key_records;
  std::optional<std::string> msg_id;  // a message's id; commits have none
};

struct RoomEntry {
  std::string id;
  std::string history_mode;
  std::vector<std::string> members;  // user ids, in the order the room lists them
  std::optional<std::string> founder;
  // The roles given at creation or by an "add"; without one the founder is "owner", anyone else
  // "member".
  std::map<std::string, std::string, std::less<>> roles;
  std::optional<crypto::Bytes> group;  // the saved ServiceGroup of the current epoch
  std::string group_info;              // base64url of the GroupInfo posted with the last commit
  std::string ratchet_tree;            // base64url of the current tree
  std::uint64_t epoch_base = 0;
  std::uint64_t epoch = 0;               // epoch_base plus the group's epoch; 0 without a group
  std::vector<crypto::Bytes> proposals;  // the service's proposals for the current epoch
  std::vector<LogEntry> log;
  // (device, msgId) → the seq of the message the device's "send" logged: a repeated send (its
  // answer was lost) gets that seq again and logs nothing.
  std::map<std::pair<std::string, std::string>, std::uint64_t> sent;
  std::map<std::string, json::Value, std::less<>> welcomes;  // device → its welcome record

  [[nodiscard]] bool has_member(std::string_view user) const {
    return std::find(members.begin(), members.end(), user) != members.end();
  }
  [[nodiscard]] std::string role_of(std::string_view user) const {
    const auto given = roles.find(user);
    if (given != roles.end()) return given->second;
    return founder && *founder == user ? "owner" : "member";
  }
};

struct Connection {
  std::string device;
  bool open = true;
  std::deque<std::string> outgoing;
  std::vector<std::string> received;  // every frame the client sent while open, in order
  std::function<void()> wake;
};

struct PathFault {
  enum class Kind { Status, Cut, Hold };
  Kind kind = Kind::Status;
  std::string path;
  HttpResponse response;  // for Status
};

struct FrameRefusal {
  std::string type;
  std::string code;
  std::optional<std::string> message;
};

// An answer that waits for release_held(): to a request, or a frame for a connection.
struct HeldHttp {
  HttpResponse response;
  Respond respond;
};
struct HeldFrame {
  ConnectionId connection = 0;
  std::string frame;
};
using HeldAnswer = std::variant<HeldHttp, HeldFrame>;

// Work to do once the lock is released: answers and wakes.
using Deferred = std::vector<std::move_only_function<void()>>;

// A security event as GET "/security/events" lists it.
struct SecurityEvent {
  std::uint64_t id = 0;
  std::string at;
  std::string type;
  std::string user;
  std::optional<std::string> device;
};

// What the application endpoints of room administration and assistants keep
// (app_admin_routes.cpp). Ids come from counters, so a replay rebuilds the same ones.
struct HookEntry {
  std::string id;
  std::string room;
  std::string name;
  std::string created_by;
  std::string created_at;
};
struct AssistantEntry {
  std::string id;
  json::Value::Object fields;  // name, handle, provider, model, connection, enabled, dailyLimit
};
struct AiConnectionEntry {
  std::string id;
  std::string provider;
  std::string label;
  std::optional<std::string> base_url;
  std::string key_hint;  // the key's last characters: the service keeps no more of it
  std::string created_at;
  std::string created_by;  // the user who added it: they, and the admins, may delete it
};
struct AppAdminState {
  std::map<std::string, json::Value::Object, std::less<>> room_settings;  // by room
  std::map<std::string, HookEntry, std::less<>> hooks;                     // by id
  std::uint64_t next_hook = 1;
  std::map<std::string, AssistantEntry, std::less<>> assistants;  // by id, the built-in one aside
  std::uint64_t next_assistant = 1;
  std::map<std::string, AiConnectionEntry, std::less<>> ai_connections;  // by id
  std::uint64_t next_ai_connection = 1;
};

// Device linking and key recovery.
// One link session: what GET "/link-sessions/{id}" shows the person's devices, and what only the
// result tells the new device.
struct LinkSessionEntry {
  std::string user;
  account::LinkSession shown;
  bool revealed = false;
  std::optional<std::string> sealed;
  std::optional<std::string> pins;
};
// A person's personal key locked with their recovery key, as last published with the key.
struct RecoveryCopyEntry {
  std::uint64_t version = 0;
  std::string locked;
};
// An administrator's request to recover a person's account: "waiting" until cancelled.
struct RecoveryRequestEntry {
  std::string user;
  std::string state;
};

// What a broken or hostile service does, for the client's tests and benchmarks, in one place.
struct HostileFaults {
  // By room: how many more of its record pages come back empty, each with a "nextSeq" one past the
  // cursor (UINT64_MAX: for ever).
  std::map<std::string, std::uint64_t, std::less<>> empty_pages;
  // Added to the "at" of every commit logged from now on (a service clock running ahead or behind).
  std::int64_t commit_at_offset_ms = 0;
  // Every key-package upload is refused with this status while set.
  std::optional<std::uint16_t> refuse_stocking;
};

// A presigned upload: who asked for it and, once put, its bytes.
struct UploadEntry {
  std::string owner;
  std::optional<std::string> bytes;
};

struct ServiceState {
  explicit ServiceState(Authority ca);
  ServiceState(Authority ca, crypto::SecretBytes sender);

  Authority authority;
  crypto::SecretBytes sender_seed;
  crypto::Bytes sender_public_key;
  // The key a webhook's posting address is made with (hook_address.h); random unless a service
  // whose hooks outlive one process hands in its kept one.
  crypto::SecretBytes hook_key;

  std::map<std::string, std::string, std::less<>> tokens;  // bearer token -> user
  std::map<std::string, StoredDeviceEntry, std::less<>> devices;
  std::map<std::string, RemovedDeviceEntry, std::less<>> removed_devices;
  std::uint64_t next_device = 1;
  std::map<std::string, AccountEntry, std::less<>> accounts;  // by user
  std::map<std::string, RoomEntry, std::less<>> rooms;
  bool welcome_trees = true;  // welcome frames carry the ratchet tree
  std::map<ConnectionId, Connection> connections;
  ConnectionId next_connection = 1;
  std::vector<SeenRequest> seen;

  HostileFaults hostile;
  std::vector<PathFault> path_faults;
  std::vector<std::string> frame_holds;
  std::vector<FrameRefusal> frame_refusals;
  std::deque<HeldAnswer> held;
  std::int64_t certificate_lifetime_ms = 0;
  std::optional<std::string> certificate_expiry;
  std::optional<std::string> next_device_id;
  std::function<void(groupbase::SignedCertificate&)> edit_certificate;

  // Socket opening: the device-link requests that "/link-sessions" lists, by user.
  std::map<std::string, std::vector<json::Value>, std::less<>> link_requests;
  // Messages: room → the ids of files whose sending was noted.
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> sent_files;
  // Record pages: how many records one page of "/rooms/{id}/records" holds, and the "oldestSeq"
  // a test set for a room.
  std::size_t record_page_size = 100;
  std::map<std::string, std::uint64_t, std::less<>> oldest_seqs;
  // Room key envelopes and pending adds: by room id, the envelopes kept and a "missing" answer a
  // test set; the (room, device) pairs another member is about to add.
  std::map<std::string, std::vector<KeptEnvelope>, std::less<>> envelopes;
  std::map<std::string, std::string, std::less<>> missing_answers;
  std::set<std::pair<std::string, std::string>> awaiting_adds;
  // Room creation, files, device removal and security activity: the next room and file numbers,
  // each created room's type, the history mode a room gets when its creator names none, the
  // stored ciphertexts by room and file id, the largest upload taken (none: any), the security
  // events in order, and the wakes an HTTP request leaves for after the lock (proposal frames).
  std::uint64_t next_room = 1;
  std::uint64_t next_file = 1;
  std::map<std::string, std::string, std::less<>> room_types;
  std::string default_history_mode = "full";
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> files;
  std::optional<std::size_t> upload_limit;
  // Presigned uploads by id, the ids in the order they were made, and the next number.
  std::map<std::string, UploadEntry, std::less<>> uploads;
  std::vector<std::string> upload_order;
  std::uint64_t next_upload = 1;
  std::vector<SecurityEvent> security_events;
  AppAdminState app_admin;
  Deferred after_request;
  // Device linking and key recovery: link sessions by id, each person's recovery copy, the
  // administrator recovery requests by id.
  std::map<std::string, LinkSessionEntry, std::less<>> link_session_entries;
  std::uint64_t next_link_session = 1;
  std::map<std::string, RecoveryCopyEntry, std::less<>> recovery_copies;  // by user
  std::map<std::string, RecoveryRequestEntry, std::less<>> recovery_requests;
  // The application endpoints' preferences, flags and profile photos, by user.
  AccountFeatures account_features;
  // Read marks: user → room → the highest sequence number a device of the user read up to.
  std::map<std::string, std::map<std::string, std::uint64_t, std::less<>>, std::less<>> read_marks;
  // Presence: the status each user last set with a "status" frame ("auto" until then).
  std::map<std::string, std::string, std::less<>> presence_statuses;
  // Push registrations: user → (platform, token) → the record as posted (five text members).
  std::map<std::string, std::map<std::pair<std::string, std::string>, json::Value::Object>, std::less<>>
      push_registrations;

  [[nodiscard]] groupbase::CertificateAuthority authority_view(const ServiceOptions& options) const {
    return {options.product, options.org, authority.public_key()};
  }
  // Takes the first fault of `kind` for `path`.
  std::optional<PathFault> take_fault(PathFault::Kind kind, std::string_view path);
  // A certificate for `device`, signed now, with the faults for certificates applied.
  groupbase::SignedCertificate issue(const ServiceOptions& options, std::int64_t now, const std::string& user,
                                     const std::string& device, const crypto::Bytes& signature_key);
};

// The part of a path before its query string.
std::string_view path_only(std::string_view path);

// A refusal body {"error": reason} with its status.
HttpResponse refused(std::uint16_t status, std::string_view reason);
// A refusal the application shows as it stands: {"error": reason, "message": reason}.
HttpResponse refused_saying(std::uint16_t status, std::string_view sentence);
// The room's type as made; "group" for rooms that tests put in place.
std::string room_type(const ServiceState& state, const RoomEntry& room);
// The role that decides what the user may change in the room: in a room that tests put in place
// (made without a type) every member acts as its owner.
std::string authority_of(const ServiceState& state, const RoomEntry& room, std::string_view user);
// Owners and moderators manage the room: people, webhooks, alert subscriptions.
bool manages(const ServiceState& state, const RoomEntry& room, std::string_view user);

// The answer {"error": "not found"} with 404.
HttpResponse not_found();
HttpResponse wrong_method();

// The path split at "/" after its leading one, without the query string's part.
std::vector<std::string_view> segments(std::string_view path);
// The percent-decoded value of `name` in the path's query string, or nothing.
std::optional<std::string> query_value(std::string_view path, std::string_view name);
// A path segment with its %XX escapes decoded; nothing for a malformed escape.
std::optional<std::string> percent_decoded(std::string_view text);

struct RouteContext {
  ServiceState& state;
  const ServiceOptions& options;
  std::int64_t now;
  const std::string& user;
};

// The answer {} with 200.
HttpResponse done();
// A JSON object as the answer's body, with its status.
HttpResponse object_answer(std::uint16_t status, json::Value::Object object);
// The request's body; empty when it has none.
std::string_view body_of(const HttpRequest& request);
// Whether `device` is registered and belongs to the caller.
bool is_callers_device(const RouteContext& context, std::string_view device);

// The account API ("/account…", a device's link) and the rooms API ("/rooms…").
HttpResponse route_account(const RouteContext& context, const HttpRequest& request,
                           const std::vector<std::string_view>& parts);
HttpResponse device_link(const RouteContext& context, const HttpRequest& request, StoredDeviceEntry& device,
                         std::string_view action);
HttpResponse route_rooms(const RouteContext& context, const HttpRequest& request,
                         const std::vector<std::string_view>& parts);
// GET "/rooms/{id}/records?after={seq}": one page of the room's log after the cursor.
HttpResponse record_page(const RouteContext& context, const HttpRequest& request, const RoomEntry& room);

// The answer to a "commit" frame from `device` (ack or error), with the frames it sends to the
// room's other devices queued on their connections.
std::string commit_frame(ServiceState& state, const ServiceOptions& options, std::int64_t now,
                         const std::string& device, const std::optional<std::string>& id, const json::Value& frame,
                         Deferred& deferred);
// A log entry as the frame that carries it to a member's device: a "commit" or a "record".
std::string log_frame(const RoomEntry& room, const LogEntry& entry);
// The answer to a "hello" frame (an ack) and, in `replay`, the frames of each room the hello
// names, from the entry after its cursor on: commits as "commit" frames, the others as "record".
std::string hello_frame(const ServiceState& state, const std::string& device, const std::string& id,
                        const json::Value& frame, std::vector<std::string>& replay);
// "/link-sessions" and its sub-paths: starting, claiming, revealing, approving and denying a link.
// The listing names the caller's test-set requests, then each pending session of theirs.
HttpResponse route_link_sessions(const RouteContext& context, const HttpRequest& request,
                                 const std::vector<std::string_view>& parts);
// The account's recovery paths ("/account/recovery-copy", "/account/lockdown",
// "/account/retire-recovery"), nothing for another account path; and "/recovery-requests/{id}/cancel".
std::optional<HttpResponse> route_account_recovery(const RouteContext& context, const HttpRequest& request,
                                                   const std::vector<std::string_view>& parts);
HttpResponse route_recovery_requests(const RouteContext& context, const HttpRequest& request,
                                     const std::vector<std::string_view>& parts);
// Keeps or drops `user`'s recovery copy as a PUT "/account/personal" publishes the key.
void keep_recovery_copy(ServiceState& state, const std::string& user, std::uint64_t version,
                        const std::optional<std::string>& locked);
// Queues `frame` on `connection` when it is open, and schedules its wake.
void queue_frame(Connection& connection, std::string frame, Deferred& deferred);

// Queues `frame` on every open connection of `device`.
void send_to_device(ServiceState& state, std::string_view device, const std::string& frame, Deferred& deferred);

// Queues `frame` on every open connection of `user`'s devices but `except`'s.
void send_to_user(ServiceState& state, std::string_view user, const std::string& frame, Deferred& deferred,
                  std::string_view except = {});

// Ends `user`'s link sessions that `device` started and that still wait ("cancelled"), telling the
// person's devices with a "link-result" frame: a device that starts again, or is linked another way,
// leaves no request for others to answer.
void end_pending_links(ServiceState& state, std::string_view user, std::string_view device);

// Presence. A device that connects gets a "presence-list" (the other connected users with their
// statuses, "me" its user's) and every other connection a "presence" about its user; a close (with
// the user whose connection it was) and a "status" frame likewise send "presence".
void note_presence_connect(ServiceState& state, ConnectionId connection, Deferred& deferred);
void note_presence_close(ServiceState& state, const std::string& user, Deferred& deferred);
void note_presence_status(ServiceState& state, ConnectionId from, const json::Value& frame, Deferred& deferred);

// Room key envelopes: "/rooms/{id}/envelopes" and "…/envelopes/missing" of a room the caller
// belongs to; the envelopes a commit body carries, kept; whether `device` awaits an add.
HttpResponse route_envelopes(const RouteContext& context, const HttpRequest& request,
                             const std::vector<std::string_view>& parts, RoomEntry& room);
void keep_commit_envelopes(ServiceState& state, const std::string& room, const json::Value* body);
[[nodiscard]] bool awaiting_add(const ServiceState& state, std::string_view room, std::string_view device);

// The application endpoints: "/me/prefs", "/me/flags", "/me/flags/clear", "/me/avatar",
// "/avatars/{user}", "/people", "/gifs" and "/gifs/media"; nothing for any other path.
std::optional<HttpResponse> route_account_features(const RouteContext& context, const HttpRequest& request,
                                                   const std::vector<std::string_view>& parts);
// The application endpoints of room administration and assistants: a room's "settings" and
// "hooks" and its deletion (a room the caller belongs to), "/assistants…" and "/ai-connections…".
HttpResponse route_room_admin(const RouteContext& context, const HttpRequest& request,
                              const std::vector<std::string_view>& parts, RoomEntry& room);
HttpResponse route_assistants(const RouteContext& context, const HttpRequest& request,
                              const std::vector<std::string_view>& parts);

// "/push/registrations": POST keeps a registration (platform, token, environment, appVersion,
// bundleId, all text), DELETE {"platform", "token"} forgets one (204 also when none was kept), GET
// lists the caller's.
HttpResponse route_push_registrations(const RouteContext& context, const HttpRequest& request,
                                      const std::vector<std::string_view>& parts);

// The device API: the answer to a signed-in user's request (`user` empty when none).
HttpResponse route_request(ServiceState& state, const ServiceOptions& options, std::int64_t now,
                           const std::string& user, const HttpRequest& request);

// Messages.
// The answer to a "send" frame from `device` (an "ack" with the message's "seq", or an error), with
// the "record" frame it makes queued for the room's other member devices.
std::string send_frame(ServiceState& state, std::int64_t now, const std::string& device,
                       const std::optional<std::string>& id, const json::Value& frame, Deferred& deferred);
// POST and GET "/rooms/{room}/files/{file}/sent": notes that a message's file was sent, and tells
// whether it was.
HttpResponse file_sent(const RouteContext& context, const HttpRequest& request, const std::string& room,
                       std::string_view file_segment);

// Room creation, member changes, files, the caller's devices and security activity.
// POST "/rooms": a new room of the caller with the listed members (201 {"roomId"}), or the direct
// room the two already share (200 {"existing": true, "roomId"}).
HttpResponse create_room(const RouteContext& context, const HttpRequest& request);
// POST "/rooms/{id}/members" {"add": [{"userId", "role"}], "remove": [user]}: the member list
// changes at once; the removed people's devices get the service's Remove proposals.
HttpResponse change_members(const RouteContext& context, const HttpRequest& request, RoomEntry& room);
// POST "/rooms/{id}/leave": the caller leaves as a removed member would (its devices get the
// service's Remove proposals), without a security event; 200 "{}".
HttpResponse leave_room(const RouteContext& context, RoomEntry& room);
// "/uploads": POST "presign" for an address and key, PUT the bytes there once, GET one upload's
// bytes or the caller's upload ids.
HttpResponse route_uploads(const RouteContext& context, const HttpRequest& request,
                           const std::vector<std::string_view>& parts);

// "/rooms/{id}/files": POST an upload, GET and DELETE "/rooms/{id}/files/{file}".
HttpResponse route_files(const RouteContext& context, const HttpRequest& request,
                         const std::vector<std::string_view>& parts, const std::string& room);
// GET "/devices" (the caller's devices) and DELETE "/devices/{id}" (one of them).
HttpResponse list_devices(const RouteContext& context);
HttpResponse remove_device(const RouteContext& context, std::string_view id);
// GET "/security/events?scope=me|org".
HttpResponse security_events(const RouteContext& context, const HttpRequest& request);
void note_security_event(ServiceState& state, std::int64_t now, const std::string& user, std::string type,
                         std::optional<std::string> device);
// The service proposes removing every leaf of the room's group that holds one of `devices`, keeps
// the proposals for the current epoch and sends them to the room's devices (after the request);
// how many it made.
std::size_t propose_removes(ServiceState& state, const ServiceOptions& options, std::int64_t now, RoomEntry& room,
                            const std::vector<std::string>& devices);

}  // namespace corvane::devservice
