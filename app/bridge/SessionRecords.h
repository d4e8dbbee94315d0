#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

// The values that cross the core boundary with the chat session's operations and events, as the
// application holds them. Each record lists its fields once, in encoding order, as a static
// fields(self) that both directions of the codec walk (RecordFields.h); an enumeration's cases are
// in the order of their wire indexes (counted from 1), so a variant's index() is the wire index
// minus 1.
namespace corvane::app::bridge {

using Bytes = std::vector<std::uint8_t>;

// One message of a room as this device decrypted it; payloadJson is absent when this device can't
// read the record.
struct ChatMessage {
  std::string room;
  std::uint64_t seq = 0;
  std::uint64_t epoch = 0;
  std::string sender;  // the sending device
  std::string user;    // the person, from the sending device's certificate
  std::string msgId;
  std::string at;  // ISO-8601, as the service recorded it
  std::optional<std::string> payloadJson;

  friend bool operator==(const ChatMessage&, const ChatMessage&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.room, self.seq, self.epoch, self.sender, self.user, self.msgId, self.at, self.payloadJson);
  }
};

// A message waiting in this device's outbox.
struct QueuedMessage {
  std::string room;
  std::string msgId;
  std::string payloadJson;
  std::int64_t queuedAt = 0;  // Unix milliseconds

  friend bool operator==(const QueuedMessage&, const QueuedMessage&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.room, self.msgId, self.payloadJson, self.queuedAt);
  }
};

// The outcome of a direct send.
struct SentMessage {
  std::uint64_t seq = 0;
  std::string msgId;

  friend bool operator==(const SentMessage&, const SentMessage&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.seq, self.msgId);
  }
};

// All of a room's cached history, ascending by seq; history(room, upTo) gets the rest.
struct CachedHistory {
  std::vector<ChatMessage> messages;
  std::uint64_t upTo = 0;

  friend bool operator==(const CachedHistory&, const CachedHistory&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.messages, self.upTo);
  }
};

// One page of cached history, oldest first; more is true when older messages are cached.
struct CachedPage {
  std::vector<ChatMessage> messages;
  std::uint64_t upTo = 0;
  bool more = false;

  friend bool operator==(const CachedPage&, const CachedPage&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.messages, self.upTo, self.more);
  }
};

// A sign-in on a new device, as an existing device shows it.
struct LinkPrompt {
  std::string session;
  std::string device;
  std::string createdAt;
  std::optional<std::string> browser;
  std::optional<std::string> os;
  std::optional<std::string> city;
  std::optional<std::string> country;
  std::optional<std::string> code;  // the digits both devices show, once the new device revealed its key
  bool elsewhere = false;           // another device is answering: nothing to approve here

  friend bool operator==(const LinkPrompt&, const LinkPrompt&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.session, self.device, self.createdAt, self.browser, self.os, self.city, self.country,
                    self.code, self.elsewhere);
  }
};

// A link session this device started.
struct LinkStart {
  std::string session;
  std::string qr;

  friend bool operator==(const LinkStart&, const LinkStart&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.session, self.qr);
  }
};

// One device that joined or left a room's group.
struct RoomDeviceChange {
  std::string device;
  std::string user;
  bool added = false;
  bool approved = false;  // for added devices: linked to its person, or a bot that is a member

  friend bool operator==(const RoomDeviceChange&, const RoomDeviceChange&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.device, self.user, self.added, self.approved);
  }
};

// An HTTP answer from the service, as the transport hands it to the core.
struct HttpResponse {
  std::uint16_t status = 0;
  Bytes body;

  friend bool operator==(const HttpResponse&, const HttpResponse&) = default;

  template <class Self>
  static auto fields(Self& self) {
    return std::tie(self.status, self.body);
  }
};

// What the core reports through the events interface.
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
  struct Frame {
    std::string json;  // the service's frame, to show unchanged
    friend bool operator==(const Frame&, const Frame&) = default;
    template <class Self>
    static auto fields(Self& self) {
      return std::tie(self.json);
    }
  };
  struct Outbox {
    std::string room;
    std::string msgId;
    std::optional<std::uint64_t> seq;   // present when sent
    std::optional<std::string> failed;  // present when refused for good: the reason to show
    friend bool operator==(const Outbox&, const Outbox&) = default;
    template <class Self>
    static auto fields(Self& self) {
      return std::tie(self.room, self.msgId, self.seq, self.failed);
    }
  };
  struct Recheck {
    std::string room;
    std::uint64_t afterMs = 0;
    friend bool operator==(const Recheck&, const Recheck&) = default;
    template <class Self>
    static auto fields(Self& self) {
      return std::tie(self.room, self.afterMs);
    }
  };

  // Close the socket and connect again (ChatSocket::reconnectNow): the frames dropped with it come again.
  struct Reconnect {
    friend bool operator==(const Reconnect&, const Reconnect&) = default;
    template <class Self>
    static auto fields(Self&) {
      return std::tie();
    }
  };

  using Value =
      std::variant<Message, Room, Typing, Status, Error, Devices, RoomDevices, Frame, Outbox, Recheck, Reconnect>;
  Value value;

  friend bool operator==(const ChatEvent&, const ChatEvent&) = default;
};

// The MLS cipher suite family of a room: classic, or post-quantum hybrid.
enum class RoomSuite : std::int32_t { classic = 1, postQuantum = 2 };

// What the application shows for this device's account keys. Enumerators carry their wire index.
enum class KeysNeed : std::int32_t { ready = 1, link = 2, recoveryKey = 3, upgrade = 4 };

// How this device's own link session stands.
enum class LinkState : std::int32_t { linked = 1, denied = 2, waiting = 3 };

// The declared error of the session's operations and of the throwing host-interface operations.
// Equal errors have the same case, status and reason. what() and errorDescription() are the debug
// rendering (`NativeError.State(reason: "x")`); users see only userMessage(), the reason.
class NativeError final : public std::exception {
 public:
  enum class Kind : std::int32_t { Http = 1, Refused = 2, State = 3, Storage = 4, Crypto = 5 };

  NativeError(Kind kind, std::uint16_t status, std::string reason);

  [[nodiscard]] static NativeError http(std::uint16_t status, std::string reason);
  [[nodiscard]] static NativeError refused(std::string reason);
  [[nodiscard]] static NativeError state(std::string reason);
  [[nodiscard]] static NativeError storage(std::string reason);
  [[nodiscard]] static NativeError crypto(std::string reason);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  // The HTTP status for Http (0 when no answer came); always 0 for the other cases.
  [[nodiscard]] std::uint16_t status() const noexcept { return status_; }
  [[nodiscard]] const std::string& reason() const noexcept { return reason_; }
  [[nodiscard]] const std::string& userMessage() const noexcept { return reason_; }
  [[nodiscard]] const std::string& errorDescription() const noexcept { return description_; }
  [[nodiscard]] const char* what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const NativeError& a, const NativeError& b) noexcept {
    return a.kind_ == b.kind_ && a.status_ == b.status_ && a.reason_ == b.reason_;
  }

 private:
  Kind kind_;
  std::uint16_t status_;
  std::string reason_;
  std::string description_;
};

// The case's name as the debug rendering spells it ("Http", "Refused", …).
[[nodiscard]] const char* kindName(NativeError::Kind kind) noexcept;

}  // namespace corvane::app::bridge

template <>
struct std::hash<corvane::app::bridge::NativeError> {
  std::size_t operator()(const corvane::app::bridge::NativeError& error) const noexcept;
};
