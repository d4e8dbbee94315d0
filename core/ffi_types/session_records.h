#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "crypto/bytes.h"

// The records the chat session's operations and events carry across the boundary: messages as
// this device read them, the outbox, history from the cache, room device changes, the events
// themselves and the host's HTTP answers.
namespace corvane::ffi_types {

// One message of a room as this device decrypted it.
struct ChatMessage {
  std::string room;
  std::uint64_t seq = 0;    // its position in the room's log
  std::uint64_t epoch = 0;  // the MLS epoch its record was encrypted in
  std::string sender;       // the sending device's id
  std::string user;         // the sending person, from the device's certificate
  std::string msg_id;
  std::string at;                           // the service's time for it, ISO-8601
  std::optional<std::string> payload_json;  // compact JSON; absent when this device can't read it

  friend bool operator==(const ChatMessage&, const ChatMessage&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.room, self.seq, self.epoch, self.sender, self.user, self.msg_id, self.at, self.payload_json);
  }
};

// A message waiting in this device's outbox.
struct QueuedMessage {
  std::string room;
  std::string msg_id;
  std::string payload_json;    // compact JSON, members in ascending byte order
  std::int64_t queued_at = 0;  // Unix milliseconds

  friend bool operator==(const QueuedMessage&, const QueuedMessage&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.room, self.msg_id, self.payload_json, self.queued_at);
  }
};

// The outcome of a direct send.
struct SentMessage {
  std::uint64_t seq = 0;  // 0 when the service's answer named none
  std::string msg_id;

  friend bool operator==(const SentMessage&, const SentMessage&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.seq, self.msg_id);
  }
};

// All of a room's cached history, ascending by seq; history(room, up_to) gets the rest.
struct CachedHistory {
  std::vector<ChatMessage> messages;
  std::uint64_t up_to = 0;

  friend bool operator==(const CachedHistory&, const CachedHistory&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.messages, self.up_to);
  }
};

// One page of cached history, oldest first; `more` when older messages are cached.
struct CachedPage {
  std::vector<ChatMessage> messages;
  std::uint64_t up_to = 0;
  bool more = false;

  friend bool operator==(const CachedPage&, const CachedPage&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.messages, self.up_to, self.more);
  }
};

// One device that joined or left a room's group.
struct RoomDeviceChange {
  std::string device;
  std::string user;
  bool added = false;
  bool approved = false;  // added devices: a linked device of its person, or a bot that is a member

  friend bool operator==(const RoomDeviceChange&, const RoomDeviceChange&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.device, self.user, self.added, self.approved);
  }
};

// What the core reports to the application. The alternatives stand in their wire order (index 1
// to 10); the chat client's own event lists its cases differently, so conversions go by name.
struct ChatEvent {
  struct Message {
    ChatMessage message;
    friend bool operator==(const Message&, const Message&) = default;
    template <class Self>
    static auto fields(Self& self) {
      return std::tie(self.message);
    }
  };
  struct Room {
    std::string room;
    friend bool operator==(const Room&, const Room&) = default;
    template <class Self>
    static auto fields(Self& self) {
      return std::tie(self.room);
    }
  };
  struct Typing {
    std::string room;
    std::string user;
    friend bool operator==(const Typing&, const Typing&) = default;
    template <class Self>
    static auto fields(Self& self) {
      return std::tie(self.room, self.user);
    }
  };
  struct Status {
    bool connected = false;
    friend bool operator==(const Status&, const Status&) = default;
    template <class Self>
    static auto fields(Self& self) {
      return std::tie(self.connected);
    }
  };
  struct Error {
    std::string reason;
    friend bool operator==(const Error&, const Error&) = default;
    template <class Self>
    static auto fields(Self& self) {
      return std::tie(self.reason);
    }
  };
  struct Devices {
    friend bool operator==(const Devices&, const Devices&) = default;
    template <class Self>
    static auto fields(Self&) {
      return std::tie();
    }
  };
  struct RoomDevices {
    std::string room;
    std::vector<RoomDeviceChange> changes;
    std::int64_t at = 0;
    friend bool operator==(const RoomDevices&, const RoomDevices&) = default;
    template <class Self>
    static auto fields(Self& self) {
      return std::tie(self.room, self.changes, self.at);
    }
  };
  // A service frame for the application, as compact JSON text.
  struct Frame {
    std::string json;
    friend bool operator==(const Frame&, const Frame&) = default;
    template <class Self>
    static auto fields(Self& self) {
      return std::tie(self.json);
    }
  };
  // Exactly one of seq (sent) and failed (refused for good, the reason to show).
  struct Outbox {
    std::string room;
    std::string msg_id;
    std::optional<std::uint64_t> seq;
    std::optional<std::string> failed;
    friend bool operator==(const Outbox&, const Outbox&) = default;
    template <class Self>
    static auto fields(Self& self) {
      return std::tie(self.room, self.msg_id, self.seq, self.failed);
    }
  };
  // Call recheck(room) after after_ms milliseconds.
  struct Recheck {
    std::string room;
    std::uint64_t after_ms = 0;
    friend bool operator==(const Recheck&, const Recheck&) = default;
    template <class Self>
    static auto fields(Self& self) {
      return std::tie(self.room, self.after_ms);
    }
  };

  // Close the socket and connect again: the service sends the frames dropped with it again.
  struct Reconnect {
    friend bool operator==(const Reconnect&, const Reconnect&) = default;
    template <class Self>
    static auto fields(Self&) {
      return std::tie();
    }
  };

  std::variant<Message, Room, Typing, Status, Error, Devices, RoomDevices, Frame, Outbox, Recheck, Reconnect> value;

  friend bool operator==(const ChatEvent&, const ChatEvent&) = default;
};

// An HTTP answer as the host received it, whatever its status.
struct HttpResponse {
  std::uint16_t status = 0;
  crypto::Bytes body;

  friend bool operator==(const HttpResponse&, const HttpResponse&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.status, self.body);
  }
};

}  // namespace corvane::ffi_types
