/*
 * Builds the API client's failures and reads details back out of them. Each factory wraps one
 * alternative of the payload variant, and the constructor words the description once, so what()
 * can hand out a pointer that lasts as long as the error. The accessors look at the alternative
 * held and give an absent value when it has nothing to offer; data() goes through body() and
 * parses the bytes again on every call.
 */
#include "app/kit/service/APIError.h"

#include <string_view>
#include <utility>

namespace corvane::app::kit {

namespace {

// Chooses the wording by payload type at compile time. The decoding failure is recognised by its
// `text` member because its struct is private to APIError and cannot be named here. A server error
// with status 404, code "gone" and message "No room" reads "server answered 404 (gone): No room".
std::string describe(const auto& payload) {
  using T = std::decay_t<decltype(payload)>;
  if constexpr (std::is_same_v<T, APIError::Server>) {
    return "server answered " + std::to_string(payload.status) +
           (payload.code ? " (" + *payload.code + ")" : std::string()) +
           (payload.message ? ": " + *payload.message : std::string());
  } else if constexpr (std::is_same_v<T, TransportError> || std::is_same_v<T, AuthError>) {
    return payload.what();
  } else if constexpr (requires { payload.text; }) {
    return "unreadable answer: " + payload.text;
  } else {
    return "update required";
  }
}

}  // namespace

// `payload_` is declared before `description_` and so is initialised first; the visit must read
// the member, as the parameter has been moved from.
APIError::APIError(Payload payload)
    : payload_(std::move(payload)),
      description_(std::visit([](const auto& value) { return describe(value); }, payload_)) {}

APIError APIError::server(int status, std::optional<std::string> code, std::optional<std::string> message, Bytes body) {
  return APIError(Server{status, std::move(code), std::move(message), std::move(body)});
}

APIError APIError::fromAnswer(int status, Bytes body) {
  const auto parsed = JSONValue::tryParse(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  const JSONValue::Object empty;
  // `empty` is a named local so that the reference stays valid when the body is no JSON object;
  // the lookups below then find nothing.
  const JSONValue::Object& object = parsed && parsed->objectValue() ? *parsed->objectValue() : empty;
  std::optional<std::string> message = stringMember(object, "error");
  if (!message) message = stringMember(object, "message");
  return server(status, stringMember(object, "code"), std::move(message), std::move(body));
}

APIError APIError::transport(TransportError error) { return APIError(std::move(error)); }
APIError APIError::auth(AuthError error) { return APIError(std::move(error)); }
APIError APIError::decoding(std::string text) { return APIError(Decoding{std::move(text)}); }
APIError APIError::updateRequired() { return APIError(UpdateRequired{}); }

std::optional<int> APIError::status() const {
  if (const auto* server = serverError()) return server->status;
  return std::nullopt;
}

std::optional<std::string> APIError::message() const {
  if (const auto* server = serverError()) return server->message;
  return std::nullopt;
}

std::optional<Bytes> APIError::body() const {
  // An empty body counts as absent, so data() and decodeBody stop before any parsing.
  if (const auto* server = serverError(); server && !server->body.empty()) return server->body;
  return std::nullopt;
}

std::optional<JSONValue::Object> APIError::data() const {
  const auto bytes = body();
  if (!bytes) return std::nullopt;
  auto parsed = JSONValue::tryParse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!parsed || !parsed->objectValue()) return std::nullopt;
  return *parsed->objectValue();
}

std::optional<std::string> APIError::code() const {
  if (const auto* server = serverError()) return server->code;
  if (const auto* transport = transportError()) return transport->isTimeout ? "TIMEOUT" : "NETWORK";
  // Other sign-in failures have no code and fall through to the absent result, as do decoding and
  // updateRequired.
  if (const auto* auth = authError(); auth && auth->kind() == AuthError::Kind::accountChanged) {
    return "ACCOUNT_CHANGED";
  }
  return std::nullopt;
}

}  // namespace corvane::app::kit
