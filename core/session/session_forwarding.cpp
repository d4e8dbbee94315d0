/*
 * Carries each session call to the chat client and brings the outcome back in exported types. A
 * call awaits the client, turns a chat error into a native error where its result can hold one,
 * and otherwise moves the value out. Arguments are taken by value, so the coroutine frame keeps
 * them alive while the call is suspended. The session adds no ordering or locking of its own here.
 */
#include <algorithm>
#include <limits>
#include <utility>

#include "chat/json_argument.h"
#include "chat/room_list_json.h"
#include "session/adapters.h"
#include "session/chat_session.h"
#include "session/chat_to_export.h"

// The asynchronous methods that hand their work to the chat client and convert what it gives.
namespace corvane::session {

namespace {

// Takes the messages by value so that each can be moved out; the output has one entry per message,
// in the same order.
std::vector<ffi_types::ChatMessage> to_chat_messages(std::vector<chat::DecryptedMessage> messages) {
  std::vector<ffi_types::ChatMessage> out;
  out.reserve(messages.size());
  for (chat::DecryptedMessage& message : messages) out.push_back(to_chat_message(std::move(message)));
  return out;
}

}  // namespace

async::Task<SessionResult<ffi_types::SentMessage>> ChatSession::send(Self self, std::string room,
                                                                     std::string payload_json) {
  // The text is parsed before the client is asked for anything, so malformed JSON fails without a
  // message being sent.
  chat::Result<json::Value> payload = chat::parse(payload_json, "payload");
  if (!payload) co_return std::unexpected(native_error(payload.error()));
  chat::Result<chat::SentMessage> sent = co_await self->client_->send_message(std::move(room), std::move(*payload));
  if (!sent) co_return std::unexpected(native_error(sent.error()));
  co_return ffi_types::SentMessage{sent->seq, std::move(sent->msg_id)};
}

async::Task<std::uint32_t> ChatSession::flush_outbox(Self self) {
  const std::uint64_t sent = co_await self->client_->flush_outbox();
  // The client counts in 64 bits and the export holds 32. A plain cast would turn 4294967296 into
  // 0; the cap gives 4294967295 instead.
  co_return static_cast<std::uint32_t>(std::min<std::uint64_t>(sent, std::numeric_limits<std::uint32_t>::max()));
}

async::Task<SessionResult<std::vector<ffi_types::ChatMessage>>> ChatSession::history(Self self, std::string room,
                                                                                     std::uint64_t after) {
  chat::Result<std::vector<chat::DecryptedMessage>> read = co_await self->client_->history(std::move(room), after);
  if (!read) co_return std::unexpected(native_error(read.error()));
  co_return to_chat_messages(std::move(*read));
}

async::Task<SessionResult<ffi_types::CachedHistory>> ChatSession::cached_history(Self self, std::string room) {
  chat::Result<chat::CachedHistory> cached = co_await self->client_->cached_history(std::move(room));
  if (!cached) co_return std::unexpected(native_error(cached.error()));
  // Only the messages are moved out, so `up_to` can still be read from the same result afterwards.
  co_return ffi_types::CachedHistory{to_chat_messages(std::move(cached->messages)), cached->up_to};
}

async::Task<SessionResult<ffi_types::CachedPage>> ChatSession::cached_page(Self self, std::string room,
                                                                           std::optional<std::uint64_t> before,
                                                                           std::uint32_t limit) {
  chat::Result<chat::CachedPage> page = co_await self->client_->cached_page(std::move(room), before, limit);
  if (!page) co_return std::unexpected(native_error(page.error()));
  co_return ffi_types::CachedPage{to_chat_messages(std::move(page->messages)), page->up_to, page->more};
}

async::Task<std::string> ChatSession::connect_query(Self self) { co_return co_await self->client_->connect_query(); }

async::Task<SessionResult<std::optional<std::string>>> ChatSession::on_open(Self self,
                                                                            std::shared_ptr<NativeSocket> socket,
                                                                            bool records) {
  // The client works with its own socket interface, so the host's socket is wrapped in an adapter,
  // which takes over this reference to it.
  std::shared_ptr<chat::Socket> adapter = std::make_shared<SocketAdapter>(std::move(socket));
  chat::Result<std::optional<std::string>> rooms = co_await self->client_->on_open(std::move(adapter), records);
  if (!rooms) co_return std::unexpected(native_error(rooms.error()));
  // An empty optional is a success and reaches the caller as such, distinct from the error above.
  co_return std::move(*rooms);
}

async::Task<SessionResult<std::string>> ChatSession::list_rooms(Self self) {
  chat::Result<std::vector<chat::RoomSummary>> rooms = co_await self->client_->list_rooms();
  if (!rooms) co_return std::unexpected(native_error(rooms.error()));
  // The room list crosses as one JSON text rather than as exported structures.
  co_return chat::room_summaries_json(*rooms);
}

// The result type has no room for an error, so the caller learns only that the processing has
// ended.
async::Task<void> ChatSession::process(Self self) { co_await self->client_->process(); }

async::Task<SessionResult<void>> ChatSession::recheck(Self self, std::string room) {
  chat::Result<void> done = co_await self->client_->recheck(std::move(room));
  if (!done) co_return std::unexpected(native_error(done.error()));
  co_return SessionResult<void>{};
}

}  // namespace corvane::session
