#pragma once

#include "account/account_error.h"
#include "account/link_request.h"
#include "chat/client_event.h"
#include "chat/error.h"
#include "chat/records_outgoing.h"
#include "chat/records_store.h"
#include "ffi_types/session_records.h"
#include "ffi_types/values.h"

// The chat and account clients' values in the form the application receives them. Payloads and
// frames become compact JSON text with object members in ascending byte order, whatever order they
// came in.
namespace corvane::session {

// Case by case by name (the two lists are in different orders); every field moves unchanged.
[[nodiscard]] ffi_types::ChatEvent to_chat_event(chat::ClientEvent event);
// payload_json absent exactly when the message has no payload.
[[nodiscard]] ffi_types::ChatMessage to_chat_message(chat::DecryptedMessage message);
[[nodiscard]] ffi_types::QueuedMessage to_queued_message(chat::Queued queued);

// The error a session method fails with: Http keeps its status, State, Storage (its message alone)
// and Refused keep their case, every core, key and crypto failure becomes Crypto with its text.
[[nodiscard]] ffi_types::NativeError native_error(const chat::Error& error);
// Http keeps its status and reason; Refused, State and Storage keep their case (Storage without
// the "storage: " prefix); Keys and Crypto become Crypto with the wrapped error's text.
[[nodiscard]] ffi_types::NativeError native_error(const account::AccountError& error);

// Device linking: a request as the application shows it (every field but the link key), a started
// link, and how the link stands.
[[nodiscard]] ffi_types::LinkPrompt to_link_prompt(account::LinkRequest request);
[[nodiscard]] ffi_types::LinkStart to_link_start(account::LinkStart start);
[[nodiscard]] ffi_types::LinkState to_link_state(account::LinkState state) noexcept;

}  // namespace corvane::session
