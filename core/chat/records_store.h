#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "crypto/secret_bytes.h"
#include "groupbase/certificate_json.h"
#include "json/record.h"
#include "json/value.h"

// The chat client's records in the device store.
namespace corvane::chat {

// This device's identity, under the store key "device". Written at registration and again at
// each certificate renewal; keys it does not know are dropped and not written back. Write it
// with json::to_json_secret: it carries the device's private key.
struct StoredDevice {
  std::string id;            // this device's id, as the service assigned it
  std::string user;          // the person's user id
  crypto::SecretBytes seed;  // the text of "seed": base64url of the 32-byte Ed25519 signing seed
  groupbase::SignedCertificate certificate;
  // The organisation's certificate and external sender keys (base64url, as "/org" gave them) that
  // the device registered under; absent in records written before they were kept.
  std::optional<std::string> org_cert_key;
  std::optional<std::string> org_sender_key;

  static constexpr auto json_record() {
    using D = StoredDevice;
    return json::record("StoredDevice", json::field("id", &D::id), json::field("user", &D::user),
                        json::field("seed", &D::seed), json::field("certificate", &D::certificate),
                        json::field("orgCertKey", &D::org_cert_key, json::kOmitWhenAbsent),
                        json::field("orgSenderKey", &D::org_sender_key, json::kOmitWhenAbsent));
  }
  friend bool operator==(const StoredDevice&, const StoredDevice&) = default;
};

// One decrypted history entry; the store keeps arrays of them under "cache:{room}:c:{n}".
struct DecryptedMessage {
  std::string room;
  std::uint64_t seq = 0;    // the record's sequence number in the room's log
  std::uint64_t epoch = 0;  // the MLS epoch it was encrypted under
  std::string sender;       // the sending device's id
  std::string user;         // the sending person, from the device's certificate
  std::string msg_id;
  std::string at;                      // the record's time, as a text
  std::optional<json::Value> payload;  // absent when this device could not read the record

  static constexpr auto json_record() {
    using M = DecryptedMessage;
    return json::record("DecryptedMessage", json::field("room", &M::room), json::field("seq", &M::seq),
                        json::field("epoch", &M::epoch), json::field("sender", &M::sender),
                        json::field("user", &M::user), json::field("msgId", &M::msg_id), json::field("at", &M::at),
                        json::field("payload", &M::payload));
  }
  friend bool operator==(const DecryptedMessage&, const DecryptedMessage&) = default;
};

}  // namespace corvane::chat
