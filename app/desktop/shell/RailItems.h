#pragma once
// What the rail shows, decided apart from drawing it: its items with their state, the count badge's
// text and the user's own avatar.
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/SessionRecords.h"

namespace corvane::app::desktop {

enum class RailAction { chats, askAI, newConversation, settings };

struct RailItemDisplay {
  std::string icon;                  // a symbol name
  std::optional<std::string> label;  // the caption under the icon
  bool on = false;
  int count = 0;
  RailAction action = RailAction::chats;
  bool enabled = true;
  std::string accessibleName;  // the caption, else what the item does
  std::string toolTip;         // empty: none

  bool operator==(const RailItemDisplay&) const = default;
};

// The four items from top to bottom (chats, assistant, new conversation, settings). The assistant
// and a new conversation wait while this device is not linked yet.
std::vector<RailItemDisplay> railItems(bool chatsOn, int unread, bridge::KeysNeed keys);

// How an item is drawn: its foreground (full when on or hovered), its backing (on wins over
// hover) and the whole item's opacity (faded while disabled).
struct RailItemLook {
  double foreground = 0.55;
  double backing = 0;
  double opacity = 1;
  bool operator==(const RailItemLook&) const = default;
};
RailItemLook railItemLook(bool on, bool hover, bool enabled);

// The badge of a count: none below 1, the decimal count up to 99, "99+" from 100 on.
std::optional<std::string> railBadgeText(int count);

// The user's own avatar shows online only while connected and not appearing offline.
bool railAvatarOnline(bool connected, const std::string& myStatus);

}  // namespace corvane::app::desktop
