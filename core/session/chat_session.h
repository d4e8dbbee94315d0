#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/link_request.h"
#include "async/async_mutex.h"
#include "async/task.h"
#include "chat/chat_client.h"
#include "crypto/bytes.h"
#include "ffi_types/session_records.h"
#include "ffi_types/values.h"
#include "keys/secret_text.h"
#include "session/native_host.h"

// The object the application holds while a person is signed in: one device's chat, its account
// keys, rooms, socket and events.
namespace corvane::session {

template <class T>
using SessionResult = std::expected<T, ffi_types::NativeError>;

// Opened once, held in shared ownership. The asynchronous methods are static coroutines that take
// the session by value, so a running call keeps it alive; they run only while the host polls
// them. The synchronous ones never wait. Any number of calls may run at once: the session's own
// state is the prompts map under its mutex and the key-change lock; the chat client guards its own.
class ChatSession {
 public:
  // Wraps the host objects in their adapters and opens the chat client: loads this device from the
  // store or registers it, renews its certificate when due, tops up its key packages and refreshes
  // the account keys. A failure keeps nothing in memory (what a registration wrote stays stored).
  [[nodiscard]] static async::Task<SessionResult<std::shared_ptr<ChatSession>>> open(
      std::string product, std::shared_ptr<NativeTransport> transport, std::shared_ptr<NativeStore> store,
      std::shared_ptr<NativeEvents> events, std::shared_ptr<NativeUploads> uploads, bool cache_history);

  explicit ChatSession(std::shared_ptr<chat::ChatClient> client) : client_(std::move(client)) {}
  ChatSession(const ChatSession&) = delete;
  ChatSession& operator=(const ChatSession&) = delete;

  using Self = std::shared_ptr<ChatSession>;

  // Device linking.
  [[nodiscard]] static async::Task<SessionResult<ffi_types::LinkStart>> start_link(Self self);
  [[nodiscard]] static async::Task<SessionResult<ffi_types::LinkState>> check_link(Self self);
  [[nodiscard]] static async::Task<SessionResult<ffi_types::LinkPrompt>> link_request(Self self, std::string session);
  // Approves the request last looked at for `session` only while its digits are still `code`, the
  // digits the person compared.
  [[nodiscard]] static async::Task<SessionResult<void>> approve_link(Self self, std::string session,
                                                                     std::string code);
  [[nodiscard]] static async::Task<SessionResult<void>> deny_link(Self self, std::string session);
  [[nodiscard]] static async::Task<SessionResult<ffi_types::LinkPrompt>> approve_from_qr(Self self, std::string text);
  [[nodiscard]] static async::Task<SessionResult<void>> link_with_recovery_key(Self self, keys::SecretText code);
  // The digits shown while a link of this device is pending; absent when none is.
  [[nodiscard]] std::optional<std::string> link_digits() const;

  // Account keys.
  [[nodiscard]] static async::Task<SessionResult<ffi_types::KeysNeed>> need(Self self);
  [[nodiscard]] static async::Task<SessionResult<void>> save_recovery_key(Self self, keys::SecretText code);
  [[nodiscard]] static async::Task<SessionResult<void>> upgrade(Self self, keys::SecretText code);
  // The new recovery key's text.
  [[nodiscard]] static async::Task<SessionResult<keys::SecretText>> lockdown(Self self,
                                                                             std::optional<std::string> device);
  [[nodiscard]] static async::Task<SessionResult<void>> cancel_recovery(Self self, std::string request);
  // The text of a fresh recovery key.
  [[nodiscard]] keys::SecretText new_recovery_code() const;

  // Rooms, devices, security activity.
  // The new room's id.
  [[nodiscard]] static async::Task<SessionResult<std::string>> create_room(Self self, std::string kind,
                                                                           std::string members_json,
                                                                           std::optional<std::string> history_mode,
                                                                           std::optional<std::string> name);
  // The room summaries as a JSON array.
  [[nodiscard]] static async::Task<SessionResult<std::string>> list_rooms(Self self);
  [[nodiscard]] static async::Task<SessionResult<std::string>> my_devices(Self self);
  [[nodiscard]] static async::Task<SessionResult<void>> remove_device(Self self, std::string device);
  [[nodiscard]] static async::Task<SessionResult<std::string>> security_events(Self self, std::string scope);

  // Files. upload_file gives the file reference as JSON text.
  [[nodiscard]] static async::Task<SessionResult<std::string>> upload_file(Self self, std::string room,
                                                                           crypto::Bytes bytes, std::string name,
                                                                           std::string mime);
  [[nodiscard]] static async::Task<SessionResult<crypto::Bytes>> download_file(Self self, std::string room,
                                                                               std::string file_ref_json);
  [[nodiscard]] static async::Task<SessionResult<void>> delete_file(Self self, std::string room, std::string file_id);

  // Messages and history.
  [[nodiscard]] static async::Task<SessionResult<ffi_types::SentMessage>> send(Self self, std::string room,
                                                                               std::string payload_json);
  // Checks the payload and keeps it in the outbox; State "payload isn't JSON" for text that is not
  // JSON, queuing nothing.
  [[nodiscard]] SessionResult<ffi_types::QueuedMessage> queue(std::string room, std::string_view payload_json);
  // The waiting messages of `room` (of every room without one), oldest first.
  [[nodiscard]] std::vector<ffi_types::QueuedMessage> outbox(const std::optional<std::string>& room) const;
  [[nodiscard]] SessionResult<bool> discard_queued(std::string_view msg_id);
  // How many messages were sent (saturating); never fails.
  [[nodiscard]] static async::Task<std::uint32_t> flush_outbox(Self self);
  [[nodiscard]] static async::Task<SessionResult<std::vector<ffi_types::ChatMessage>>> history(Self self,
                                                                                               std::string room,
                                                                                               std::uint64_t after);
  // Empty, with up_to 0, when the session keeps no history cache.
  [[nodiscard]] static async::Task<SessionResult<ffi_types::CachedHistory>> cached_history(Self self, std::string room);
  [[nodiscard]] static async::Task<SessionResult<ffi_types::CachedPage>> cached_page(
      Self self, std::string room, std::optional<std::uint64_t> before, std::uint32_t limit);

  // The socket.
  // The query of the socket's "/connect" address; never fails.
  [[nodiscard]] static async::Task<std::string> connect_query(Self self);
  // The socket opened: the room list as JSON, or nothing when it could not be read.
  [[nodiscard]] static async::Task<SessionResult<std::optional<std::string>>> on_open(
      Self self, std::shared_ptr<NativeSocket> socket, bool records);
  // One incoming frame; true when it queued work for process().
  bool receive(std::string_view text);
  [[nodiscard]] static async::Task<void> process(Self self);
  [[nodiscard]] static async::Task<SessionResult<void>> recheck(Self self, std::string room);
  void on_close();
  // Closes the socket side for good (sign-out).
  void shutdown();
  [[nodiscard]] bool connected() const;
  bool set_status(std::string status);
  void typing(std::string room);
  void mark_read(std::string room, std::uint64_t seq);

  // Identity.
  [[nodiscard]] std::string org_id() const;
  [[nodiscard]] std::string user_id() const;
  [[nodiscard]] std::string device_id() const;
  // The current membership key as this account published it: {"publicKey", "signingKey"}, the
  // texts of PUT /account/membership. A state failure while the device holds none.
  [[nodiscard]] SessionResult<std::string> own_member_key() const;

  [[nodiscard]] const std::shared_ptr<chat::ChatClient>& client() const noexcept { return client_; }

 private:
  std::shared_ptr<chat::ChatClient> client_;
  // Link session id → the request this device showed for it (link_request writes, approve_link
  // reads). Held only to copy or replace an entry.
  using LinkPrompts = std::map<std::string, account::LinkRequest, std::less<>>;
  chat::Guarded<LinkPrompts> prompts_;
  // Held across the whole of save_recovery_key, upgrade, lockdown and link_with_recovery_key: two
  // key changes at once would publish the same versions and lose a recovery key already shown.
  async::AsyncMutex key_change_;
};

}  // namespace corvane::session
