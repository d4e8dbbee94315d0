/*
 * Turns what the chat and account clients produce into ffi_types records. An event enters through
 * to_chat_event, goes by its type to one of the convert overloads, and a message event passes on
 * to to_chat_message, which also serves messages on their own. Records are taken by value and
 * their strings moved out, so a caller that moves its value in pays for no string copy. Errors are
 * only read: a chat error that wraps an account error is handed to the account overload.
 */
#include "session/chat_to_export.h"

#include <type_traits>
#include <utility>

#include "json/write.h"

namespace corvane::session {

namespace {

using Event = ffi_types::ChatEvent;
using chat::ClientEvent;

ffi_types::RoomDeviceChange to_room_device_change(room::DeviceChange change) {
  return {std::move(change.device), std::move(change.user), change.added, change.admitted};
}

// Each overload names both cases, so the conversion holds whatever order either list is in.
Event convert(ClientEvent::Message event) { return {Event::Message{to_chat_message(std::move(event.message))}}; }
Event convert(ClientEvent::Room event) { return {Event::Room{std::move(event.room)}}; }
Event convert(ClientEvent::Typing event) { return {Event::Typing{std::move(event.room), std::move(event.user)}}; }
Event convert(ClientEvent::Status event) { return {Event::Status{event.connected}}; }
Event convert(ClientEvent::Error event) { return {Event::Error{std::move(event.text)}}; }
Event convert(ClientEvent::Devices) { return {Event::Devices{}}; }
Event convert(ClientEvent::RoomDevices event) {
  // Starts with an empty change list because each room::DeviceChange has to be rebuilt as the
  // export type; the loop keeps their order and count.
  Event::RoomDevices out{std::move(event.room), {}, event.at};
  out.changes.reserve(event.changes.size());
  for (room::DeviceChange& change : event.changes) out.changes.push_back(to_room_device_change(std::move(change)));
  return {std::move(out)};
}
Event convert(ClientEvent::Frame event) { return {Event::Frame{json::json_text(event.frame)}}; }
Event convert(ClientEvent::Outbox event) {
  return {Event::Outbox{std::move(event.room), std::move(event.msg_id), event.seq, std::move(event.failed)}};
}
Event convert(ClientEvent::Recheck event) { return {Event::Recheck{std::move(event.room), event.after_ms}}; }
Event convert(ClientEvent::Reconnect) { return {Event::Reconnect{}}; }

}  // namespace

ffi_types::ChatEvent to_chat_event(chat::ClientEvent event) {
  // The visitor gets a reference into this function's own event, so moving from it empties nothing
  // else. The overload is chosen at compile time: an event type with no matching convert stops the
  // build.
  return std::visit([](auto& value) { return convert(std::move(value)); }, event.value);
}

ffi_types::ChatMessage to_chat_message(chat::DecryptedMessage message) {
  std::optional<std::string> payload;
  if (message.payload) payload = json::json_text(*message.payload);
  // The braces fill the record by position, so swapping two fields of the same type here would
  // still compile.
  return {std::move(message.room), message.seq,
          message.epoch,           std::move(message.sender),
          std::move(message.user), std::move(message.msg_id),
          std::move(message.at),   std::move(payload)};
}

ffi_types::QueuedMessage to_queued_message(chat::Queued queued) {
  return {std::move(queued.room), std::move(queued.msg_id), json::json_text(queued.payload), queued.queued_at};
}

ffi_types::NativeError native_error(const chat::Error& error) {
  using Native = ffi_types::NativeError;
  switch (error.kind()) {
    // Goes to the overload below, so an account Http failure with status 503 still arrives as Http
    // with 503. The pointer is not tested here: the Account kind has to come with an account
    // error.
    case chat::Error::Kind::Account: return native_error(*error.account_error());
    case chat::Error::Kind::State: return Native{Native::Kind::State, 0, error.message()};
    case chat::Error::Kind::Storage: return Native{Native::Kind::Storage, 0, error.reason()};
    case chat::Error::Kind::Refused: return Native{Native::Kind::Refused, 0, error.message()};
    // These three leave the switch for the shared return below. With no default label, the
    // compiler can warn when a new kind is not listed.
    case chat::Error::Kind::Core:
    case chat::Error::Kind::Keys:
    case chat::Error::Kind::Crypto: break;
  }
  return Native{Native::Kind::Crypto, 0, error.message()};
}

ffi_types::NativeError native_error(const account::AccountError& error) {
  using Native = ffi_types::NativeError;
  using account::AccountError;
  switch (error.kind()) {
    case AccountError::Kind::Http: return {Native::Kind::Http, error.status(), error.reason()};
    case AccountError::Kind::Refused: return {Native::Kind::Refused, 0, error.reason()};
    case AccountError::Kind::State: return {Native::Kind::State, 0, error.reason()};
    case AccountError::Kind::Storage: return {Native::Kind::Storage, 0, error.reason()};
    case AccountError::Kind::Keys:
    case AccountError::Kind::Crypto: break;
  }
  return {Native::Kind::Crypto, 0, error.reason()};
}

ffi_types::LinkPrompt to_link_prompt(account::LinkRequest request) {
  return {std::move(request.session), std::move(request.device), std::move(request.created_at),
          std::move(request.browser), std::move(request.os),     std::move(request.city),
          std::move(request.country), std::move(request.code),   request.elsewhere};
}

ffi_types::LinkStart to_link_start(account::LinkStart start) { return {std::move(start.session), std::move(start.qr)}; }

ffi_types::LinkState to_link_state(account::LinkState state) noexcept {
  // A value outside the list also ends as Waiting, so an unexpected state never reads as Linked or
  // Denied.
  switch (state) {
    case account::LinkState::Linked: return ffi_types::LinkState::Linked;
    case account::LinkState::Denied: return ffi_types::LinkState::Denied;
    case account::LinkState::Waiting: break;
  }
  return ffi_types::LinkState::Waiting;
}

}  // namespace corvane::session
