// Opening one logged record: deciding whether its sender is trusted, then decrypting it.
#include <utility>

#include "chat/bot_users.h"
#include "chat/chat_client.h"
#include "chat/payload.h"
#include "json/read.h"
#include "keys/base64.h"

namespace corvane::chat {
namespace {

// Records logged before this time are trusted without the device-link check.
constexpr std::string_view kLinkCheckFrom = "2026-11-03T00:00:00.000Z";

// The payload of a plaintext: exactly one JSON value that the payload rules accept.
std::optional<json::Value> payload_of(const crypto::SecretBytes& plaintext) {
  auto value = json::parse_json_value(plaintext.view());
  if (!value) return std::nullopt;
  return payload::parse(*value);
}

}  // namespace

async::Task<Result<DecryptedMessage>> ChatClient::open_record(std::shared_ptr<LockedEngine> room, LoggedRecord record) {
  RoomEngine& engine = room->engine;
  std::optional<crypto::Bytes> signature_key = engine.signer_key(record.sender);
  std::optional<std::string> user = engine.signer_user(record.sender);

  // A sender the room does not fully know is looked up by its certificate; what the room holds
  // stays in use.
  std::optional<std::pair<crypto::Bytes, std::string>> certificate;
  if (!signature_key || !user) {
    certificate = co_await peers_->fetch_certificate(record.sender);
    if (certificate) {
      if (!signature_key) signature_key = certificate->first;
      if (!user) user = certificate->second;
    }
  }

  // Byte order, a proper prefix counting as earlier.
  bool trusted = false;
  if (std::string_view(record.at) < kLinkCheckFrom) {
    trusted = true;
  } else if (signature_key && user) {
    if (is_bot_user(*user)) {
      trusted = true;
    } else {
      trusted = co_await peers_->link_confirmed(record.sender, *user, keys::to_b64url(*signature_key));
    }
  }

  if (trusted && certificate) {
    if (auto learned = engine.learn_signer(record.sender, certificate->first, certificate->second); !learned) {
      co_return std::unexpected(std::move(learned.error()));
    }
  }

  std::optional<json::Value> payload;
  if (trusted) {
    if (std::optional<crypto::SecretBytes> plaintext = engine.decrypt(
            record.epoch, record.sender, record.msg_id.value_or(""), record.data, record.at, signature_key)) {
      payload = payload_of(*plaintext);
    }
  }

  if (payload) {
    const json::Value* kind = payload->find("kind");
    const json::Value* mode = payload->find("historyMode");
    if (kind && kind->as_text() && *kind->as_text() == "room-state" && mode && mode->as_text()) {
      if (auto set = engine.set_history_mode(*mode->as_text(), true); !set)
        co_return std::unexpected(std::move(set.error()));
    }
  }

  DecryptedMessage message;
  message.room = engine.room_id();
  message.seq = record.seq;
  message.epoch = record.epoch;
  message.sender = std::move(record.sender);
  message.user = payload && user ? std::move(*user) : std::move(record.user);
  message.msg_id = record.msg_id.value_or("");
  message.at = std::move(record.at);
  message.payload = std::move(payload);
  co_return message;
}

}  // namespace corvane::chat
