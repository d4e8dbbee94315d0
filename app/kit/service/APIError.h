#pragma once

#include <exception>
#include <optional>
#include <string>
#include <variant>

#include "app/kit/http/Bytes.h"
#include "app/kit/http/JSONValue.h"
#include "app/kit/http/TransportError.h"
#include "app/kit/signin/AuthError.h"

namespace corvane::app::kit {

// The API client's failure. It has no sentence for a user (the application's failure text words
// it); `what()` is for logs.
class APIError : public std::exception {
 public:
  enum class Kind { server, transport, auth, decoding, updateRequired };

  // The service answered with a status other than 2xx and 426.
  struct Server {
    int status = 0;
    std::optional<std::string> code;
    std::optional<std::string> message;
    Bytes body;
    bool operator==(const Server&) const = default;
  };

  static APIError server(int status, std::optional<std::string> code, std::optional<std::string> message, Bytes body);
  // The service's refusal read from its answer: "error" (else "message") as the message, "code"
  // as the code, each only when a string; a body that is no JSON object gives neither. The body
  // is kept as it came.
  static APIError fromAnswer(int status, Bytes body);
  static APIError transport(TransportError error);
  static APIError auth(AuthError error);
  static APIError decoding(std::string text);
  static APIError updateRequired();

  Kind kind() const noexcept { return static_cast<Kind>(payload_.index()); }
  const Server* serverError() const noexcept { return std::get_if<Server>(&payload_); }
  const TransportError* transportError() const noexcept { return std::get_if<TransportError>(&payload_); }
  const AuthError* authError() const noexcept { return std::get_if<AuthError>(&payload_); }
  const std::string* decodingText() const noexcept {
    const auto* decoding = std::get_if<Decoding>(&payload_);
    return decoding ? &decoding->text : nullptr;
  }

  // The status of a server error.
  std::optional<int> status() const;
  // A server error's message.
  std::optional<std::string> message() const;
  // A server error's body when it is not empty.
  std::optional<Bytes> body() const;
  // A server error's non-empty body read as a JSON object.
  std::optional<JSONValue::Object> data() const;
  // The machine code: a server error's code; "TIMEOUT" or "NETWORK" for a transport failure;
  // "ACCOUNT_CHANGED" for that sign-in failure; otherwise absent.
  std::optional<std::string> code() const;

  // A server error's non-empty body read by `read` (a function of a JSONValue, throwing when the
  // value does not fit); absent otherwise or on any reading failure.
  template <class Read>
  auto decodeBody(Read read) const -> std::optional<decltype(read(std::declval<const JSONValue&>()))> {
    const auto bytes = body();
    if (!bytes) return std::nullopt;
    try {
      const std::string text(bytes->begin(), bytes->end());
      return read(JSONValue::parse(text));
    } catch (...) {
      return std::nullopt;
    }
  }

  const char* what() const noexcept override { return description_.c_str(); }

  bool operator==(const APIError& other) const { return payload_ == other.payload_; }

 private:
  struct Decoding {
    std::string text;
    bool operator==(const Decoding&) const = default;
  };
  struct UpdateRequired {
    bool operator==(const UpdateRequired&) const = default;
  };
  using Payload = std::variant<Server, TransportError, AuthError, Decoding, UpdateRequired>;

  explicit APIError(Payload payload);

  Payload payload_;
  std::string description_;
};

}  // namespace corvane::app::kit
