#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/account.h"
#include "account/response.h"
#include "account/store.h"
#include "account/transport.h"
#include "async/async_mutex.h"
#include "async/oneshot.h"
#include "async/task.h"
#include "chat/client_event.h"
#include "chat/envelope_retries.h"
#include "chat/error.h"
#include "chat/frames.h"
#include "chat/history.h"
#include "chat/history_cache.h"
#include "chat/key_package_stock.h"
#include "chat/membership_state.h"
#include "chat/outbox.h"
#include "chat/peer_directory.h"
#include "chat/host.h"
#include "chat/records_outgoing.h"
#include "chat/records_room.h"
#include "chat/records_store.h"
#include "chat/room_engine.h"
#include "chat/room_engines.h"
#include "chat/room_hooks.h"
#include "chat/room_queues.h"
#include "chat/socket_requests.h"
#include "chat/this_device.h"
#include "crypto/bytes.h"
#include "groupbase/certificate_authority.h"
#include "groupbase/suite.h"
#include "json/value.h"
#include "room/device.h"
#include "room/key_packages.h"

namespace corvane::chat {

// A room's engine with its lock held: the room is this operation's until the lock is dropped.
struct RoomLock {
  std::shared_ptr<LockedEngine> room;
  async::AsyncMutex::Guard guard;

  [[nodiscard]] RoomEngine& engine() const noexcept { return room->engine; }
};

// A room's lock held without its engine: for what only reads the room's stored keys beside the
// engine's (its history cache), so that no room state is loaded for it.
struct RoomCacheLock {
  std::shared_ptr<async::AsyncMutex> lock;
  async::AsyncMutex::Guard guard;
};

// The chat service client of one device, held in shared ownership. It keeps the device's identity
// and account, the host interfaces, and the in-memory state that its operations share.
//
// The asynchronous operations are member coroutines: whoever runs one keeps the client alive until
// it has finished (the session holds it in shared ownership). Every plain lock is held only for a
// map operation or a copy, never across an await; the core reads no clock of its own: time is
// the transport's now() and waits are its sleep().
class ChatClient {
 public:
  // Asks the service for the organisation, loads this device from the store or registers a new
  // one, renews its certificate when due, tops up its key packages and refreshes the account keys.
  // Sends no event. A failed open keeps whatever a registration wrote.
  [[nodiscard]] static async::Task<Result<std::shared_ptr<ChatClient>>> open(
      std::string product, std::shared_ptr<account::Transport> transport, std::shared_ptr<account::Store> store,
      std::shared_ptr<Events> events, std::shared_ptr<Uploads> uploads, bool cache_history);

  // `product` names the product in the proofs this device signs; `authority` is its organisation's;
  // `sender_key` the service's external sender key for new groups; `account` the account client's
  // context (the client's transport and store are its own).
  ChatClient(std::string product, groupbase::CertificateAuthority authority, crypto::Bytes sender_key,
             account::AccountContext account, Identity me, std::shared_ptr<Events> events,
             std::shared_ptr<Uploads> uploads, bool cache_history);
  ChatClient(const ChatClient&) = delete;
  ChatClient& operator=(const ChatClient&) = delete;

  // Identity.
  [[nodiscard]] const std::string& org_id() const noexcept { return authority_.org; }
  [[nodiscard]] std::string user_id() const { return device_->me().user; }
  [[nodiscard]] std::string device_id() const { return device_->me().id; }
  // This device as a room member: its certificate in the credential identity form.
  [[nodiscard]] room::Device core_device() const { return device_->as_member(); }
  // This device's identity, with the certificate last installed.
  [[nodiscard]] ThisDevice& this_device() const noexcept { return *device_; }
  // The account client (key set-up, device links, recovery) and the host's transport.
  [[nodiscard]] account::Account& account() const noexcept { return *account_; }
  [[nodiscard]] const std::shared_ptr<account::Transport>& transport() const noexcept { return transport_; }
  // Other devices' certificates and links, and rooms' member lists and keys, as checked here.
  [[nodiscard]] PeerDirectory& peers() const noexcept { return *peers_; }
  [[nodiscard]] bool cache_history() const noexcept { return cache_history_; }
  [[nodiscard]] Uploads& uploads() const noexcept { return *uploads_; }

  // Rooms.
  // The room's engine, loaded from the store on first use (under the room's lock, so that it sees
  // the last save of an engine dropped meanwhile) and kept until the engines are dropped. State
  // "room id isn't valid", with no request, for an id that cannot go into a path. Never call it
  // for a room whose lock the caller holds.
  [[nodiscard]] async::Task<Result<std::shared_ptr<LockedEngine>>> room(std::string room);
  // The room's engine with its lock taken; an engine dropped while this waited for the lock is
  // passed over for the room's current one.
  [[nodiscard]] async::Task<Result<RoomLock>> lock_room(std::string room);
  // The room's lock alone, its engine left unloaded; state "room id isn't valid", as for the
  // engine, for an id that cannot go into a store key.
  [[nodiscard]] async::Task<Result<RoomCacheLock>> lock_room_cache(std::string room);
  // The loaded engines and the rooms' locks.
  [[nodiscard]] RoomEngines& engines() noexcept { return engines_; }
  [[nodiscard]] const std::shared_ptr<RoomHooks>& hooks() const noexcept { return hooks_; }

  // One logged record of a room whose lock the caller holds, as a message: decrypted only when its
  // sender is trusted (a checked certificate or a known signer and, for records from 2026-11-03
  // on, a verified link to its user, or an assistant). Fails only when the room cannot store what
  // it learned (the signer, an authenticated history mode).
  [[nodiscard]] async::Task<Result<DecryptedMessage>> open_record(std::shared_ptr<LockedEngine> room,
                                                                  LoggedRecord record);

  // Runs the account's key set-up unless the last run is less than `max_age` ms old by the host
  // clock; its result is dropped. The time after the run is recorded, even when it failed.
  [[nodiscard]] async::Task<void> refresh_account(std::optional<std::int64_t> max_age);

  // Requests to the service's HTTP API; every answer is the result, whatever its status.
  [[nodiscard]] async::Task<Result<account::Response>> get(std::string path);
  [[nodiscard]] async::Task<Result<account::Response>> send_json(std::string method, std::string path,
                                                                 std::optional<json::Value> body);

  // Socket protocol.
  // Handles one incoming text frame; true when it queued work for processing. Never waits or fails.
  // A room frame past the queue's bound drops the socket and asks the application, with a
  // Reconnect event, to connect again; room frames are ignored until the next socket.
  bool receive(std::string_view text);
  // Sends `frame` (an object) with a fresh request id and waits for its answer: the answer frame,
  // the service's refusal, or State "not connected", "disconnected", "closed" or "timed out" (after
  // a 20,000 ms sleep of the transport, whatever its clock says).
  [[nodiscard]] async::Task<Result<json::Value>> socket_request(json::Value frame);
  // Sends `frame` with a fresh request id when the socket is open, expecting no answer; dropped
  // silently otherwise. The id used.
  std::string send_frame(json::Value frame);
  // {"type":"status","status":…} when connected; false otherwise.
  bool set_status(std::string status);
  void typing(std::string room);
  void mark_read(std::string room, std::uint64_t seq);
  [[nodiscard]] bool connected() const;
  // The socket came up: `socket` replaces any socket still held, and frames are read again.
  void attach_socket(std::shared_ptr<Socket> socket);
  // The application's socket closed: waiting requests fail "disconnected" and one Status(false) is
  // emitted. Nothing at all when no socket was held.
  void on_close();
  // Shuts the socket side down: waiting requests fail "closed", incoming frames are ignored until
  // connect_query or the next socket.
  void close();
  // "device={}&ts={}&sig={}" for the socket's "/connect" address, renewing the certificate first
  // when due (a failed renewal is dropped).
  [[nodiscard]] async::Task<std::string> connect_query();
  // Moves "room:{room}:cursor" up to `seq`; never down, and 0 is never written.
  [[nodiscard]] Result<void> set_cursor(std::string_view room, std::uint64_t seq);
  // The frames queued for `room` so far, oldest first.
  [[nodiscard]] std::vector<RoomFrame> queued(std::string_view room) const;
  // Takes the flag a "devices" frame sets.
  [[nodiscard]] bool take_account_refresh_wanted() noexcept;
  [[nodiscard]] std::int64_t now() const { return transport_->now(); }
  void emit(ClientEvent event) { events_->event(std::move(event)); }

  // Asks for a new certificate once this one expires within 30 days.
  [[nodiscard]] async::Task<Result<void>> renew_if_due();

  // Key packages: the stored set (a new empty one when none is stored), and the top-up that makes
  // 20 more when the service holds 4 or fewer.
  [[nodiscard]] Result<room::KeyPackages> key_packages() const { return key_package_stock_.load(); }
  [[nodiscard]] async::Task<Result<void>> top_up_key_packages() { return key_package_stock_.top_up(made_suite()); }
  // The suite of the groups and key packages this client makes: PostQuantum. A client from before
  // the post-quantum cutover made Classic ones; the development service and tests stand in for one
  // by setting it, so that a Classic room exists to be read and joined.
  [[nodiscard]] groupbase::Suite made_suite() const noexcept {
    return groupbase::Suite(made_suite_.load(std::memory_order_acquire));
  }
  void make_on_suite(groupbase::Suite suite) noexcept { made_suite_.store(suite, std::memory_order_release); }
  // Held by every writer of the stored key packages from its load to its put.
  [[nodiscard]] async::AsyncMutex& key_packages_lock() noexcept { return key_package_stock_.lock(); }

  // The room list, read from the service; each room's history mode is kept for sync_mode.
  [[nodiscard]] async::Task<Result<std::vector<RoomSummary>>> list_rooms();
  // Gives a room whose history mode is not authenticated yet the mode the room list named, and saves.
  [[nodiscard]] Result<void> sync_mode(RoomEngine& engine);
  // Processing.
  // Works off the rooms' queued frames until no room that another call does not own has any: one
  // room at a time, each room's frames in arrival order under the room's lock. Takes the account
  // refresh a "devices" frame asked for first. Reports through events; never fails.
  [[nodiscard]] async::Task<void> process();
  // Carries out the room's delayed commit once its time has come and the room is still in the
  // proposal's epoch; a room event when none is due yet. A call back that a catch-up asked for
  // lets the room's next reading open its envelopes again.
  [[nodiscard]] async::Task<Result<void>> recheck(std::string room);
  // The socket opened: installs it, shows pending device links, reads the room list and tells the
  // service with "hello" from where to send each room's frames (every room's stored cursor with
  // `records`, else only the rooms that need attention, from their listed last seq), then
  // refreshes stale account keys and sends the outbox. Rooms whose frames were dropped with the
  // last socket are named from where those frames began (else from their stored cursor). The room list as JSON, or nothing when it
  // could not be read; the hello's failure otherwise, the socket staying installed.
  [[nodiscard]] async::Task<Result<std::optional<std::string>>> on_open(std::shared_ptr<Socket> socket, bool records);

 private:
  // A room with frames that no call owns, now owned by the caller; none when there is none.
  [[nodiscard]] std::optional<std::string> claim_room();
  // The oldest frame of the room the caller owns; none, and the room is no longer owned, when it
  // has none left.
  [[nodiscard]] std::optional<RoomFrame> take_frame(const std::string& room);
  // Gives the room up (a processing call that ends early).
  void release_room(const std::string& room);
  // The queued frames passed their bound: every one is dropped, the socket with them, and the
  // application asked to connect again, so that the service sends them again after the replay
  // points (see on_open).
  void drop_socket_for_replay();
  // One frame under the room's lock; the failure that ended its handling.
  [[nodiscard]] async::Task<Result<void>> handle_frame(std::string room, RoomFrame frame);
  [[nodiscard]] async::Task<Result<void>> handle_record(std::shared_ptr<LockedEngine> room, RecordFrame frame);
  [[nodiscard]] async::Task<Result<void>> handle_commit(std::shared_ptr<LockedEngine> room, CommitFrame frame);
  [[nodiscard]] async::Task<Result<void>> handle_proposal(std::shared_ptr<LockedEngine> room,
                                                        ProposalFrame frame);
  // on_open's steps: the link requests the service holds, and the hello's cursors.
  [[nodiscard]] async::Task<void> show_link_requests();
  [[nodiscard]] async::Task<json::Value::Object> hello_cursors(std::vector<RoomSummary> rooms, bool records);

 public:
  // How long an operation that needs the socket waits for it to open or come back.
  static constexpr std::int64_t kConnectionWaitMs = 30'000;
  // Whether the socket is connected, polled every 500 ms through the transport's sleep until it is,
  // `limit_ms` have passed by the host clock, 60 polls were made or the client was shut down.
  [[nodiscard]] async::Task<bool> wait_connected(std::int64_t limit_ms);

  // The room operations below take the room's engine, whose lock the caller holds for the whole call.
  // Commits the room's pending changes (the service's proposals, `remove_leaves`, this device's own
  // update, with a new room key when `rotate`): true once the service took it, false when there
  // was nothing to commit or it did not go through. State "not in this room" without a group.
  [[nodiscard]] async::Task<Result<bool>> commit_room(std::shared_ptr<LockedEngine> room,
                                                      std::vector<mls::LeafIndex> remove_leaves, bool rotate);
  // Posts a prepared commit and adopts it when the service takes it (or shows it took it before the
  // connection broke); otherwise drops it, reloads the room and returns the failure. A commit that
  // found no socket (nothing was sent) is posted again once the socket is open, within the wait.
  [[nodiscard]] async::Task<Result<void>> submit_commit(std::shared_ptr<LockedEngine> room, PreparedCommit prepared);
  // Joins, or rejoins, the room's group by external commit from the service's group information:
  // true when the service took it. Unless `force` (or without a group), only a room behind the
  // service's epoch is rejoined; with `exact` any room not at it. Up to 3 tries on "stale-epoch".
  [[nodiscard]] async::Task<Result<bool>> rejoin(std::shared_ptr<LockedEngine> room, bool force, bool exact);
  // Joins a room without a group from a welcome record (a "welcome" frame or the service's waiting one):
  // true when joined and stored, then the key packages are topped up and a room event sent.
  [[nodiscard]] async::Task<Result<bool>> join_welcome(std::shared_ptr<LockedEngine> room, WelcomeFrame record);
  // Room key envelopes and membership.
  // This person's envelopes of the room, opened with every membership key pair this person holds:
  // how many room keys were new to the engine (which saves them). 0, with no request, without a
  // key pair, and for a refused answer.
  [[nodiscard]] async::Task<Result<std::uint64_t>> open_envelopes(std::shared_ptr<LockedEngine> room);
  // Seals the generations the room holds to the people the service says lack them (in a room whose
  // history mode is not "full", only to this person) and posts them, 500 to a body. Nothing, with
  // no request, without a membership key; a refused list is no work.
  [[nodiscard]] async::Task<Result<void>> fill_envelopes(std::shared_ptr<LockedEngine> room);
  // Notes every generation the service says someone of the room lacks as one the room has, so
  // that a room key this device makes next is not numbered like another's. A refused list notes
  // nothing.
  [[nodiscard]] async::Task<Result<void>> note_lacked_generations(std::shared_ptr<LockedEngine> room);
  // The room's membership check, once per chat session, with the socket up: founds the group when
  // the service has none and names "member" as its founder, else joins from a waiting Welcome,
  // waits up to 20 s (a Recheck every 21 s) for a pending add, or rejoins by external commit
  // (forced when `commit_failed`). Emits a room event when this device got into the group; every
  // failure is dropped.
  [[nodiscard]] async::Task<void> ensure_joined(std::shared_ptr<LockedEngine> room, bool commit_failed);
  // ensure_joined's two steps: true when this device founded the group; true when it joined or
  // rejoined.
  [[nodiscard]] async::Task<Result<bool>> found_group(std::shared_ptr<LockedEngine> room);
  [[nodiscard]] async::Task<Result<bool>> join_group(std::shared_ptr<LockedEngine> room, bool commit_failed);
  // Joins from the Welcome the service kept for this device, looked for once per session and only
  // while the room has no group, the socket is up and the membership check has not run: true when
  // it joined. Processing calls it before it opens the log of a room this device was added to
  // while away, which brought no Welcome frame.
  [[nodiscard]] async::Task<Result<bool>> join_kept_welcome(std::shared_ptr<LockedEngine> room);
  // Whether the room's membership check has started in this session.
  [[nodiscard]] bool caught(std::string_view room) const;
  // The session's membership bookkeeping: listed history modes, checked rooms, key work, and the
  // founded rooms whose history modes history() announces.
  [[nodiscard]] Membership& membership() noexcept { return membership_; }
  // One key package of each device of `user` but this one, claimed from the service; empty on any
  // failure.
  [[nodiscard]] async::Task<std::vector<crypto::Bytes>> claim_key_packages(std::string room, std::string user);

  // History pages and the history cache.
  // Reads every page of the room's log after `after`, under the room's lock held by the caller:
  // commits of the room's epoch are applied at the time they were logged, the key records of the
  // others are learned, and every other record is opened. State "history unavailable ({status})"
  // for a refused page, "history cursor did not advance" for a "nextSeq" not past the cursor.
  [[nodiscard]] async::Task<Result<FetchedRecords>> fetch_records(std::shared_ptr<LockedEngine> room,
                                                                  std::uint64_t after);
  // Brings the room up to date after `after` under its lock, then announces the history modes of
  // the rooms this device founded (whatever the reading gave): the messages read, in log order.
  [[nodiscard]] async::Task<Result<std::vector<DecryptedMessage>>> history(std::string room, std::uint64_t after);
  // The room's history cache (see HistoryCache), under the room's lock held by the caller.
  [[nodiscard]] Result<void> cache_messages(std::string_view room, const std::vector<DecryptedMessage>& messages,
                                            std::uint64_t after, std::uint64_t last_seq,
                                            std::optional<std::uint64_t> oldest) {
    return history_cache_.write(room, messages, after, last_seq, oldest);
  }
  [[nodiscard]] std::optional<std::uint64_t> first_unreadable(std::string_view room) const {
    return history_cache_.first_unreadable(room);
  }
  [[nodiscard]] std::optional<std::uint64_t> last_unreadable(std::string_view room) const {
    return history_cache_.last_unreadable(room);
  }
  // The room's whole cache by seq, and one page of it below `before`, newest `limit` messages
  // listed oldest first. Both are empty with caching off; the page also for `limit` 0.
  [[nodiscard]] async::Task<Result<CachedHistory>> cached_history(std::string room);
  [[nodiscard]] async::Task<Result<CachedPage>> cached_page(std::string room, std::optional<std::uint64_t> before,
                                                            std::uint32_t limit);
  // Empties the list of founded rooms' history modes that history() announces; the pairs in the
  // order they came.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> take_founded();

  // Room catch-up. Brings the room up to date from `after` and returns the messages it read. Around
  // the log reading it opens the room keys sent to this person (again after the reading when it
  // shows an unreadable message and the keys were worked on lately, a few times per epoch and
  // session, asking with a Recheck to be called back while such messages stay), caches the
  // reading, hands keys to those who lack them and, once per session or from 0, checks this
  // device's membership. Only the mode check and the log readings fail it. The caller holds the
  // room's lock.
  [[nodiscard]] async::Task<Result<std::vector<DecryptedMessage>>> catch_up_room(std::shared_ptr<LockedEngine> room,
                                                                                 std::uint64_t after);

  // The socket, its waiting requests and the request numbers.
  [[nodiscard]] SocketRequests& requests() noexcept { return requests_; }

  // Sending and the outbox.
  // A new message id: the host clock in base 36, then 9 random bytes in base64url. Cannot fail.
  [[nodiscard]] std::string new_msg_id() const;
  // Checks the payload (Refused "invalid message" when it does not pass) and sends it at once
  // under a new message id.
  [[nodiscard]] async::Task<Result<SentMessage>> send_message(std::string room, json::Value payload);
  // Sends a checked payload as a "send" frame under the room's lock: the answer's "seq" (0 when
  // it has none). A "stale-epoch" refusal rejoins and a lost connection waits up to 30 s for the
  // socket; either is tried again, three attempts in all, and the last failure is returned.
  [[nodiscard]] async::Task<Result<std::uint64_t>> send_payload(std::string room, std::string msg_id,
                                                                json::Value payload);
  // The outbox (see Outbox): queueing, reading, discarding and the flush that sends through
  // send_payload and reports each message that leaves as an Outbox event.
  [[nodiscard]] Result<Queued> queue(std::string room, const json::Value& payload) {
    return outbox_.queue(std::move(room), payload);
  }
  [[nodiscard]] std::vector<Queued> outbox(const std::optional<std::string>& room) const {
    return outbox_.entries(room);
  }
  [[nodiscard]] std::vector<std::string> outbox_keys() const { return outbox_.keys(); }
  [[nodiscard]] Result<bool> discard_queued(std::string_view msg_id) { return outbox_.discard(msg_id); }
  [[nodiscard]] async::Task<std::uint64_t> flush_outbox();

 private:
  // commit_room's step that needs the room: the staged commit, or why there is none.
  [[nodiscard]] async::Task<Result<PreparedCommit>> prepare_commit(std::shared_ptr<LockedEngine> room,
                                                                   std::vector<mls::LeafIndex> remove_leaves,
                                                                   bool rotate, MemberKeys member_keys,
                                                                   std::int64_t at);

  // Sending and the outbox.
  // One attempt of send_payload, with the room's lock held until the answer came.
  [[nodiscard]] async::Task<Result<json::Value>> send_attempt(std::string room, std::string msg_id,
                                                              json::Value payload);
  // Sleeps 20 ms at a time until the room has no frames waiting and none in hand, for 30 s at most
  // (then true as well: the caller goes on); false when the client was shut down meanwhile.
  [[nodiscard]] async::Task<bool> wait_room_idle(std::string room);
  // Tells the service that each file of a sent "message" payload was sent; every failure is dropped.
  [[nodiscard]] async::Task<void> mark_files_sent(std::string room, json::Value payload);

  const std::string product_;
  const groupbase::CertificateAuthority authority_;  // product, the organisation and its certificate key
  const std::shared_ptr<account::Transport> transport_;
  const std::shared_ptr<account::Store> store_;
  const std::shared_ptr<account::Account> account_;
  const std::shared_ptr<ThisDevice> device_;
  const std::shared_ptr<PeerDirectory> peers_;
  const std::shared_ptr<RoomHooks> hooks_;
  const std::shared_ptr<Events> events_;
  const std::shared_ptr<Uploads> uploads_;
  const bool cache_history_;
  std::atomic<groupbase::Suite::Value> made_suite_{groupbase::Suite::PostQuantum};

  SocketRequests requests_;
  RoomQueues queues_;
  Membership membership_;
  EnvelopeRetries envelope_retries_;
  RoomEngines engines_;

  KeyPackageStock key_package_stock_;
  std::atomic<std::int64_t> last_account_refresh_{0};
  // When this client last installed a renewed certificate (host clock ms), once it has.
  std::atomic<bool> renewed_{false};
  std::atomic<std::int64_t> renewed_at_{0};
  std::atomic<bool> account_refresh_wanted_{false};
  Outbox outbox_;
  HistoryCache history_cache_;
};

// The text a frame's `key` holds; State "malformed frame" when it is missing or not a text.
[[nodiscard]] Result<std::string> frame_str(const json::Value& frame, std::string_view key);

// The texts this device signs to open the socket and to renew its certificate: the first line,
// then the product, the device id and the time in decimal, each on a line of its own.
[[nodiscard]] std::string connect_proof_bytes(std::string_view product, std::string_view device, std::int64_t time);
[[nodiscard]] std::string renew_proof_bytes(std::string_view product, std::string_view device, std::int64_t time);

// The text of the value's "founder" member; none without a value, such a member, or a text there.
[[nodiscard]] std::optional<std::string> founder_of(const std::optional<json::Value>& answer);

// Member keys as the room's commits and joins take them, in user order.
[[nodiscard]] std::vector<room::Member> members_of(const MemberKeys& keys);

// The "commit" frame of a prepared commit: {"body","epoch","room","type"}.
[[nodiscard]] json::Value commit_frame(const std::string& room, const PreparedCommit& prepared);

// Sending and the outbox.
// The "send" frame of an encrypted message: {"epoch","msgId","record","room","type"}, with a
// "message" payload's non-empty "mentions" as "notify" and "urgent": true for its "priority" "urgent".
[[nodiscard]] json::Value message_frame(const std::string& room, std::uint64_t epoch, const std::string& msg_id,
                                        const std::string& record, const json::Value& payload);

}  // namespace corvane::chat
