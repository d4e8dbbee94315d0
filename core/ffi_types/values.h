#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "crypto/bytes.h"

// The plain records and enumerations that the core exports across its boundary. Only the layers
// that export (the session and the boundary itself) see them: the core below keeps its own types,
// converted at the edge. Each record lists its fields once, in their order on the boundary's wire,
// as a static fields(self) that both directions of the encoding walk.
namespace corvane::ffi_types {

// The organisation's certificate authority as the host hands it to a room.
struct Authority {
  std::string product;
  std::string org;
  crypto::Bytes cert_public_key;  // the authority's 32-byte Ed25519 public key

  friend bool operator==(const Authority&, const Authority&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.product, self.org, self.cert_public_key);
  }
};

// A room's MLS ciphersuite; the values are the ciphersuite code points.
enum class RoomSuite : std::uint16_t {
  Classic = 0x0001,
  PostQuantum = 0x004E,
};

// What this device's keys need before it can chat.
enum class KeysNeed { Ready, Link, RecoveryKey, Upgrade };

// The state of this device's link request.
enum class LinkState { Linked, Denied, Waiting };

// A started link: the link session's id and the text its QR code carries.
struct LinkStart {
  std::string session;
  std::string qr;

  friend bool operator==(const LinkStart&, const LinkStart&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.session, self.qr);
  }
};

// A link request as another device of the person shows it for approval.
struct LinkPrompt {
  std::string session;
  std::string device;
  std::string created_at;  // as the service wrote it
  std::optional<std::string> browser;
  std::optional<std::string> os;
  std::optional<std::string> city;
  std::optional<std::string> country;
  std::optional<std::string> code;  // the six digits, once the new device has revealed its key
  bool elsewhere = false;           // another of the person's devices is answering the request

  friend bool operator==(const LinkPrompt&, const LinkPrompt&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.session, self.device, self.created_at, self.browser, self.os, self.city, self.country,
                    self.code, self.elsewhere);
  }
};

// The chat session's exported error.
struct NativeError {
  enum class Kind { Http, Refused, State, Storage, Crypto };
  Kind kind = Kind::State;
  std::uint16_t status = 0;  // for Http only
  std::string reason;

  // The display text: the reason alone, whatever the case (an Http failure does not show its
  // status; the application's own type renders the case for developers).
  [[nodiscard]] const std::string& message() const noexcept { return reason; }
  friend bool operator==(const NativeError&, const NativeError&) = default;
};

}  // namespace corvane::ffi_types
