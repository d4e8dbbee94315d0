#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "chat/records_store.h"
#include "json/value.h"
#include "room/commit_records.h"

namespace corvane::chat {

// What the chat client reports to the application, one case per kind of news. The session turns
// each into the application's event of the same name.
struct ClientEvent {
  // A message of a room, decrypted (its payload absent when this device cannot read it).
  struct Message {
    DecryptedMessage message;
    friend bool operator==(const Message&, const Message&) = default;
  };
  // Something about the room changed; the application reloads it.
  struct Room {
    std::string room;
    friend bool operator==(const Room&, const Room&) = default;
  };
  struct Typing {
    std::string room;
    std::string user;
    friend bool operator==(const Typing&, const Typing&) = default;
  };
  // The socket connection came up or went down.
  struct Status {
    bool connected = false;
    friend bool operator==(const Status&, const Status&) = default;
  };
  // A failure nobody waits for, with the text to show.
  struct Error {
    std::string text;
    friend bool operator==(const Error&, const Error&) = default;
  };
  // The person's devices changed.
  struct Devices {
    friend bool operator==(const Devices&, const Devices&) = default;
  };
  struct RoomDevices {
    std::string room;
    std::vector<room::DeviceChange> changes;
    std::int64_t at = 0;  // Unix milliseconds
    friend bool operator==(const RoomDevices&, const RoomDevices&) = default;
  };
  // A service frame the application handles itself, whole.
  struct Frame {
    json::Value frame;
    friend bool operator==(const Frame&, const Frame&) = default;
  };
  // Look at the room again after the delay.
  struct Recheck {
    std::string room;
    std::uint64_t after_ms = 0;
    friend bool operator==(const Recheck&, const Recheck&) = default;
  };
  // A queued message left the outbox: sent (its sequence number) or refused for good (the reason).
  struct Outbox {
    std::string room;
    std::string msg_id;
    std::optional<std::uint64_t> seq;
    std::optional<std::string> failed;
    friend bool operator==(const Outbox&, const Outbox&) = default;
  };

  // The frames came faster than they could be worked off and were dropped with the socket: the
  // application closes its socket and connects again, and the service sends them again.
  struct Reconnect {
    friend bool operator==(const Reconnect&, const Reconnect&) = default;
  };

  std::variant<Message, Room, Typing, Status, Error, Devices, RoomDevices, Frame, Recheck, Outbox, Reconnect> value;

  friend bool operator==(const ClientEvent&, const ClientEvent&) = default;
};

}  // namespace corvane::chat
