/*
 * Moves the title and body of the chat code's preview into the exported record, and passes on none
 * when there is none.
 */
#include "session/notification_preview.h"

#include <utility>

#include "chat/notify_preview.h"

namespace corvane::session {

std::optional<ffi_types::NotificationPreview> notification_preview(account::Store& store, std::string_view push_json) {
  auto preview = chat::notify::preview(store, push_json);
  if (!preview) return std::nullopt;
  return ffi_types::NotificationPreview{std::move(preview->title), std::move(preview->body)};
}

}  // namespace corvane::session
