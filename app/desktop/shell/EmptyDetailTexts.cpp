/*
 * Chooses the words by the first condition that holds: a failure, then an unread list, then
 * whether there are rooms.
 */
#include "app/desktop/shell/EmptyDetailTexts.h"

namespace corvane::app::desktop {

EmptyDetailTexts emptyDetailTexts(bool hasRooms, const ListReading& reading) {
  if (reading.failure) return {"Your conversations couldn't be read", *reading.failure, true};
  if (reading.unread) {
    return {std::string(kReadingConversationsText), "They show on the left as soon as they're read.", false};
  }
  // hasRooms counts only from here on, so an unread list never yields the first-chat greeting.
  if (hasRooms) return {"Pick up a conversation", "Choose a chat on the left, or start a new one.", false};
  return {"Start your first chat", "Message anyone in your organization. Only the people in a chat can read it.",
          false};
}

}  // namespace corvane::app::desktop
