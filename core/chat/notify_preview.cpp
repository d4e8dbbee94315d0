// A push's record opened with the epoch key and the sender's signing key that this device's store
// already holds, and its message payload turned into the two lines of a notification.
#include "chat/notify_preview.h"

#include <map>
#include <string>
#include <utility>

#include "chat/bot_users.h"
#include "chat/payload.h"
#include "chat/store_access.h"
#include "json/read.h"
#include "json/record.h"
#include "keys/base64.h"
#include "room/record.h"

namespace corvane::chat::notify {
namespace {

constexpr std::string_view kDefaultTitle = "Corvane Chat";

using TextMap = std::map<std::string, std::string, std::less<>>;

// The push's data; members not named here are skipped.
struct Push {
  std::optional<std::string> user;
  std::string room;
  std::string sender;
  std::string msg_id;
  json::Value epoch;  // a number, or its decimal text
  std::optional<std::string> rec;

  static constexpr auto json_record() {
    return json::record("Push", json::field("user", &Push::user), json::field("room", &Push::room),
                        json::field("sender", &Push::sender), json::field("msgId", &Push::msg_id),
                        json::field("epoch", &Push::epoch), json::field("rec", &Push::rec));
  }
};

// The one member of the stored device that a preview needs.
struct StoredUser {
  std::string user;

  static constexpr auto json_record() { return json::record("StoredUser", json::field("user", &StoredUser::user)); }
};

// The payload of the record, opened and checked as a message payload.
std::optional<json::Value> opened_payload(account::Store& store, const Push& push, std::uint64_t epoch,
                                          const crypto::Bytes& record) {
  // For room "r1" and epoch 7 the keys read are "room:r1:epoch:7" and "room:r1:signers". If either
  // is missing there is no preview, as nothing is fetched here.
  const std::string prefix = "room:" + push.room + ":";
  const std::optional<crypto::SecretBytes> epoch_key = store.get(prefix + "epoch:" + std::to_string(epoch));
  if (!epoch_key) return std::nullopt;
  const std::optional<TextMap> signers = stored::read_json<TextMap>(store, prefix + "signers");
  if (!signers) return std::nullopt;
  // The push's sender picks the signing key: the map holds each signer's public key as base64url
  // text.
  const auto signer = signers->find(push.sender);
  if (signer == signers->end()) return std::nullopt;
  const std::optional<crypto::Bytes> sender_key = keys::from_b64url(signer->second);
  if (!sender_key) return std::nullopt;

  const room::RecordContext context{push.room, push.sender, push.msg_id, epoch};
  auto plaintext = room::decrypt_record(epoch_key->view(), *sender_key, context, record, false);
  if (!plaintext) return std::nullopt;
  auto value = json::parse_json_value(plaintext->view());
  if (!value) return std::nullopt;
  // Opening the record isn't enough: its plaintext must be JSON and also pass the payload check,
  // or the caller sees no payload at all.
  return payload::parse(*value);
}

// Looks the sender up in the stored "signer-users" map and judges the user id found there. A
// missing map or an unlisted sender counts as not a bot, so the preview still appears, under the
// default title.
bool sent_by_bot(account::Store& store, const Push& push) {
  const TextMap users = stored::read_json<TextMap>(store, "room:" + push.room + ":signer-users").value_or(TextMap{});
  const auto found = users.find(push.sender);
  return found != users.end() && is_bot_user(found->second);
}

// Text wins over files, and empty text counts as none. Without text, one file gives "Sent a file"
// and three give "Sent 3 files"; neither text nor files gives no body, and so no preview.
std::optional<std::string> body_of(const json::Value& payload) {
  if (const std::string* text = payload.find_text("text"); text != nullptr && !text->empty()) return *text;
  const json::Value* files = payload.find("files");
  // A "files" member that isn't an array counts as zero files.
  const std::size_t count = files != nullptr && files->as_array() != nullptr ? files->as_array()->size() : 0;
  if (count == 0) return std::nullopt;
  if (count == 1) return "Sent a file";
  return "Sent " + std::to_string(count) + " files";
}

}  // namespace

// Works in stages, each ending in no preview on failure: the push is parsed and its room id
// checked before any store read, then its user is compared with this device's, and only then is
// the record opened. The room id check must stay ahead of opened_payload and sent_by_bot, which
// build store keys from it.
std::optional<NotificationPreview> preview(account::Store& store, std::string_view push_json) {
  auto push = json::read<Push>(push_json);
  if (!push) return std::nullopt;
  auto epoch = number_or_text(push->epoch);
  if (!epoch || !push->rec) return std::nullopt;
  const std::optional<crypto::Bytes> record = keys::from_b64url(*push->rec);
  if (!record) return std::nullopt;
  // The room id goes into store keys.
  if (!payload::valid_id(push->room)) return std::nullopt;

  const std::optional<StoredUser> me = stored::read_json<StoredUser>(store, "device");
  // A push without a user compares unequal to the stored one, so it gets no preview either.
  if (!me || push->user != me->user) return std::nullopt;

  const std::optional<json::Value> payload = opened_payload(store, *push, *epoch, *record);
  if (!payload) return std::nullopt;
  const std::string* kind = payload->find_text("kind");
  // Payloads of other kinds can open correctly too, but they give no notification text.
  if (kind == nullptr || *kind != "message") return std::nullopt;
  std::optional<std::string> body = body_of(*payload);
  if (!body) return std::nullopt;

  // The payload's own "senderName" becomes the title only when the store says that the sender is a
  // bot; a message from anyone else keeps the default title, whatever name it carries.
  std::string title(kDefaultTitle);
  if (const std::string* name = payload->find_text("senderName");
      name != nullptr && !name->empty() && sent_by_bot(store, *push)) {
    title = *name;
  }
  return NotificationPreview{std::move(title), clip_text(*body)};
}

}  // namespace corvane::chat::notify
