/*
 * Translates a tracked field into its enumerator's spelling through one stateless switch.
 */
#include "app/model/AppField.h"

namespace corvane::app::model {

// The views point at string literals, which last as long as the program, so a caller may keep one
// without copying.
std::string_view fieldName(AppField field) {
  // Without a default label, a compiler that warns about unhandled enumerators can point out a
  // field added to the enum but not here.
  switch (field) {
    case AppField::phase: return "phase";
    case AppField::rooms: return "rooms";
    case AppField::logs: return "logs";
    case AppField::people: return "people";
    case AppField::keys: return "keys";
    case AppField::connected: return "connected";
    case AppField::typing: return "typing";
    case AppField::linkPrompt: return "linkPrompt";
    case AppField::alert: return "alert";
    case AppField::error: return "error";
    case AppField::busy: return "busy";
    case AppField::securityAlert: return "securityAlert";
    case AppField::outbox: return "outbox";
    case AppField::presence: return "presence";
    case AppField::myStatus: return "myStatus";
    case AppField::prefs: return "prefs";
    case AppField::flags: return "flags";
    case AppField::roomSettings: return "roomSettings";
    case AppField::members: return "members";
    case AppField::loads: return "loads";
    case AppField::openingRetry: return "openingRetry";
    case AppField::storeUnreadable: return "storeUnreadable";
    case AppField::storeInUse: return "storeInUse";
    case AppField::roomsUnread: return "roomsUnread";
    case AppField::roomListFailure: return "roomListFailure";
  }
  // Reached only by a value that matches no enumerator, such as a cast integer.
  return "?";
}

}  // namespace corvane::app::model
