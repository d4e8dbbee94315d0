#pragma once
// What the detail column says while no room is open: a greeting that depends on whether the user
// has rooms once the room list is read; until then, that the list is being read, or why it could
// not be, with the button that reads it again in place of the new conversation's.
#include <string>

#include "app/desktop/shell/ListReading.h"

namespace corvane::app::desktop {

struct EmptyDetailTexts {
  std::string title;
  std::string subtitle;
  bool tryAgain = false;

  bool operator==(const EmptyDetailTexts&) const = default;
};

EmptyDetailTexts emptyDetailTexts(bool hasRooms, const ListReading& reading);

}  // namespace corvane::app::desktop
