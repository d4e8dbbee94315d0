#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "json/record.h"
#include "json/value.h"

// The service's answers about link sessions, and the sealed pins that travel with an approval.
// Byte strings are base64url texts here; the operations decode them under their own names.
namespace corvane::account {

// GET /link-sessions/{session}: the session as a linked device sees it.
struct LinkSession {
  std::string session;
  std::string device;      // the new device
  std::string created_at;  // as the service writes it
  std::string commitment;  // the new device's commitment to its link key and nonce
  std::string status;      // only "pending" is looked at
  std::optional<std::string> browser;
  std::optional<std::string> os;
  std::optional<std::string> city;
  std::optional<std::string> country;
  std::optional<std::string> challenge;   // once a device has claimed the session
  std::optional<std::string> public_key;  // once the new device revealed
  std::optional<std::string> nonce;       // likewise

  static constexpr auto json_record() {
    using R = LinkSession;
    return json::record("R", json::field("session", &R::session), json::field("device", &R::device),
                        json::field("createdAt", &R::created_at), json::field("commitment", &R::commitment),
                        json::field("status", &R::status), json::field("browser", &R::browser),
                        json::field("os", &R::os), json::field("city", &R::city), json::field("country", &R::country),
                        json::field("challenge", &R::challenge), json::field("publicKey", &R::public_key),
                        json::field("nonce", &R::nonce));
  }
  friend bool operator==(const LinkSession&, const LinkSession&) = default;
};

// POST /link-sessions/{session}/challenge: whether the service took this device's challenge.
struct ChallengeAccepted {
  bool accepted = false;

  static constexpr auto json_record() {
    return json::record("Accepted", json::field("accepted", &ChallengeAccepted::accepted));
  }
  friend bool operator==(const ChallengeAccepted&, const ChallengeAccepted&) = default;
};

// POST /link-sessions: the new session's id.
struct StartedSession {
  std::string session;

  static constexpr auto json_record() {
    return json::record("Session", json::field("session", &StartedSession::session));
  }
  friend bool operator==(const StartedSession&, const StartedSession&) = default;
};

// GET /link-sessions/{session}/result: the session as the new device sees it.
struct LinkResult {
  std::string status;                    // "pending", "approved", "denied"; anything else counts as still waiting
  std::optional<std::string> sealed;     // the personal key sealed to the link key, once approved
  std::optional<std::string> pins;       // the sealed pins, when the approving device sent them
  std::optional<std::string> challenge;  // the approving device's challenge, once claimed
  std::optional<bool> revealed;          // this device's link key already reached the service

  static constexpr auto json_record() {
    using R = LinkResult;
    return json::record("Result_", json::field("status", &R::status), json::field("sealed", &R::sealed),
                        json::field("pins", &R::pins), json::field("challenge", &R::challenge),
                        json::field("revealed", &R::revealed));
  }
  friend bool operator==(const LinkResult&, const LinkResult&) = default;
};

// The plaintext of the sealed pins. Entries are kept as generic values: one that does not read as
// a pin (or an organisation pin) is skipped, not a reason to refuse the others.
struct LinkPinsBody {
  std::optional<std::map<std::string, json::Value>> members;
  std::optional<json::Value> org_recovery;

  static constexpr auto json_record() {
    return json::record("Body", json::field("members", &LinkPinsBody::members),
                        json::field("orgRecovery", &LinkPinsBody::org_recovery));
  }
};

}  // namespace corvane::account
