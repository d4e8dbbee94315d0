/*
 * Opens a chat client over the host's objects and serves the session's synchronous calls from it.
 * open wraps the four host objects in adapters, hands those to the client and puts the opened
 * client into a session. After that the methods mostly forward to client_, and those dealing with
 * queued messages also convert entries and errors to the exported types. No method here takes a
 * session lock, since the client guards its own state.
 */
#include "session/chat_session.h"

#include <utility>

#include "account/account.h"
#include "chat/json_argument.h"
#include "session/adapters.h"
#include "session/chat_to_export.h"

namespace corvane::session {

async::Task<SessionResult<std::shared_ptr<ChatSession>>> ChatSession::open(
    std::string product, std::shared_ptr<NativeTransport> transport, std::shared_ptr<NativeStore> store,
    std::shared_ptr<NativeEvents> events, std::shared_ptr<NativeUploads> uploads, bool cache_history) {
  // Named first: the adapters must not be temporaries inside the co_await expression.
  std::shared_ptr<account::Transport> transport_adapter = std::make_shared<TransportAdapter>(std::move(transport));
  // Each adapter is declared as a pointer to its base type, so moving it into the call below needs
  // no converting temporary.
  std::shared_ptr<account::Store> store_adapter = std::make_shared<StoreAdapter>(std::move(store));
  std::shared_ptr<chat::Events> events_adapter = std::make_shared<EventsAdapter>(std::move(events));
  std::shared_ptr<chat::Uploads> uploads_adapter = std::make_shared<UploadsAdapter>(std::move(uploads));
  chat::Result<std::shared_ptr<chat::ChatClient>> client =
      co_await chat::ChatClient::open(std::move(product), std::move(transport_adapter), std::move(store_adapter),
                                      std::move(events_adapter), std::move(uploads_adapter), cache_history);
  if (!client) co_return std::unexpected(native_error(client.error()));
  // A session is made here only once its client has opened, which is why the methods below use
  // client_ without a null check.
  co_return std::make_shared<ChatSession>(std::move(*client));
}

std::optional<std::string> ChatSession::link_digits() const { return client_->account().link_digits(); }

// This calls a static function, so the code depends on nothing in the session. It isn't kept here
// either, and the caller must hold on to the returned text.
keys::SecretText ChatSession::new_recovery_code() const { return account::Account::new_recovery_key(); }

SessionResult<ffi_types::QueuedMessage> ChatSession::queue(std::string room, std::string_view payload_json) {
  // Two checks run in turn: the text must parse, and then the client accepts or refuses its
  // content. Either failure leaves as a NativeError.
  chat::Result<json::Value> payload = chat::parse(payload_json, "payload");
  if (!payload) return std::unexpected(native_error(payload.error()));
  chat::Result<chat::Queued> queued = client_->queue(std::move(room), *payload);
  if (!queued) return std::unexpected(native_error(queued.error()));
  return to_queued_message(std::move(*queued));
}

std::vector<ffi_types::QueuedMessage> ChatSession::outbox(const std::optional<std::string>& room) const {
  std::vector<chat::Queued> entries = client_->outbox(room);
  std::vector<ffi_types::QueuedMessage> out;
  out.reserve(entries.size());
  // entries is this function's own vector, so moving out of it leaves the client's outbox
  // untouched. The client's order is kept.
  for (chat::Queued& entry : entries) out.push_back(to_queued_message(std::move(entry)));
  return out;
}

SessionResult<bool> ChatSession::discard_queued(std::string_view msg_id) {
  chat::Result<bool> discarded = client_->discard_queued(msg_id);
  if (!discarded) return std::unexpected(native_error(discarded.error()));
  return *discarded;
}

// Being synchronous, this can't await anything; a true result tells the host to run process() for
// the queued work.
bool ChatSession::receive(std::string_view text) { return client_->receive(text); }
void ChatSession::on_close() { client_->on_close(); }
void ChatSession::shutdown() { client_->close(); }
bool ChatSession::connected() const { return client_->connected(); }
bool ChatSession::set_status(std::string status) { return client_->set_status(std::move(status)); }
void ChatSession::typing(std::string room) { client_->typing(std::move(room)); }
void ChatSession::mark_read(std::string room, std::uint64_t seq) { client_->mark_read(std::move(room), seq); }
std::string ChatSession::org_id() const { return client_->org_id(); }
std::string ChatSession::user_id() const { return client_->user_id(); }
std::string ChatSession::device_id() const { return client_->device_id(); }

}  // namespace corvane::session
