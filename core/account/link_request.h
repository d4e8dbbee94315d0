#pragma once

#include <optional>
#include <string>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"

// The in-memory records of device linking: a request as the approving device presents it, the
// link this device has started and not yet completed, and how that link stands.
namespace corvane::account {

// A new device's link request as this (already linked) device sees it.
struct LinkRequest {
  std::string session;
  std::string device;
  std::string created_at;  // as the service wrote it
  std::optional<std::string> browser;
  std::optional<std::string> os;
  std::optional<std::string> city;
  std::optional<std::string> country;
  std::optional<std::string> code;        // the six digits, once the revealed link key checked out
  std::optional<crypto::Bytes> link_key;  // the new device's link public key; present exactly with code
  bool elsewhere = false;                 // another of the person's devices is answering it

  friend bool operator==(const LinkRequest&, const LinkRequest&) = default;
};

// A started link: the link session's id and the text its QR code carries.
struct LinkStart {
  std::string session;
  std::string qr;

  friend bool operator==(const LinkStart&, const LinkStart&) = default;
};

// How this device's link request stands.
enum class LinkState { Linked, Denied, Waiting };

// The link this device has started. Kept in memory only: a device that restarts starts again.
// The link private key is wiped whenever the value is dropped (replaced, taken or discarded).
struct PendingLink {
  std::string session;
  crypto::SecretBytes private_key;
  crypto::Bytes public_key;
  crypto::Bytes nonce;                // committed to at the start, revealed once claimed
  std::optional<std::string> digits;  // known once the approving device's challenge arrived
};

}  // namespace corvane::account
