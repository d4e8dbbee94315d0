#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "account/store.h"

// Notification previews: the title and body of a push about a new message, made from the encrypted
// record it carries and the device store alone.
namespace corvane::chat::notify {

struct NotificationPreview {
  std::string title;
  std::string body;
  friend bool operator==(const NotificationPreview&, const NotificationPreview&) = default;
};

// The preview of a push {"user"?,"room","sender","msgId","epoch","rec"?}: none whenever it cannot
// be made (another person's push, no record, no key, a record that does not open, a payload that
// is not a message with text or files). Reads "device" and the room's epoch key and signers from
// `store`, and nothing else: it writes nothing, takes no lock and makes no request.
[[nodiscard]] std::optional<NotificationPreview> preview(account::Store& store, std::string_view push_json);

}  // namespace corvane::chat::notify
