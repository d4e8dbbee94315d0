#pragma once
// The customise sheet's decisions: its fields as loaded from the room's log, the picture tiles and
// colour swatches and which is selected, the symbol style switch, the room-state message a save
// sends, and what the preview shows. Qt Widgets-free.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "app/model/values/Payload.h"
#include "app/model/values/RoomIcon.h"
#include "app/model/values/RoomLog.h"

namespace corvane::app::desktop {

// The sixteen emoji of the picture grid, each a whole text (variation selectors included).
inline constexpr std::array<std::string_view, 16> roomEmoji{
    "\U0001F680", "\U0001F4AC", "\U0001F4E3",        "\U0001F6E0\uFE0F", "\U0001F512", "\U0001F4C8",
    "\U0001F3AF", "\U0001F4A1", "\u2615",            "\U0001F389",       "\U0001F9ED", "\U0001F4E6",
    "\U0001F30E", "\u2764\uFE0F", "\u2B50",          "\U0001F525"};

// The sheet's edits, kept until Save.
struct CustomizeFields {
  QString name;
  QString topic;
  std::optional<model::RoomIcon> icon;  // none: nothing chosen, shown as the initials
  std::string color = "default";
  bool colorSymbols = false;  // the symbol style: colour artwork, else flat
};

// The fields from the room's log (null: none loaded); the symbol style follows a symbol icon and
// keeps its value otherwise.
void loadCustomizeFields(CustomizeFields& fields, const model::RoomLog* log);

// The style switch: a chosen symbol takes the new style; any other icon stays.
void setSymbolStyle(CustomizeFields& fields, bool colorSymbols);

// The room-state message of a save: only what differs from the log (null: an empty log). No icon
// while a photo waits (its own message carries it); no name for a direct message or an emptied
// name; an emptied topic is sent empty. Name and topic are cut to what the service takes.
model::Payload roomStatePayload(const CustomizeFields& fields, const model::RoomLog* log, bool directMessage,
                                bool photoWaiting);

struct PictureTile {
  enum class Kind { initials, symbol, emoji };
  Kind kind = Kind::initials;
  std::string key;  // the symbol id or the emoji; empty for the initials
  bool operator==(const PictureTile&) const = default;
};
// The initials, the sixteen room symbols, then the sixteen emoji.
std::vector<PictureTile> pictureTiles();
// Whether the tile shows as chosen: it names the icon, and no photo waits to replace that icon.
bool tileSelected(const PictureTile& tile, const std::optional<model::RoomIcon>& icon, bool colorSymbols,
                  bool photoWaiting = false);
// The icon a tap on the tile chooses (a tap also drops a waiting photo).
model::RoomIcon tileIcon(const PictureTile& tile, bool colorSymbols);
// The initials tile's text: of the name when typed, else of the room's title, else of "?".
QString initialsTileText(const QString& name, const std::optional<std::string>& roomTitle);

// What the preview row shows: a waiting photo that decodes, else the preview of the room while it
// is in the room list, else nothing.
enum class PreviewRow { photo, preview, nothing };
PreviewRow previewRow(bool photoDecodes, bool roomListed);

// The preview's content and background.
struct PreviewContent {
  enum class Kind { symbol, emoji, initials };
  Kind kind = Kind::initials;
  std::string text;         // the emoji, or the initials
  model::RoomIcon::Symbol symbol;
  // A symbol or an emoji stands on this room colour ("default" drawn as "slate"); anything else on
  // the room's hue gradient.
  std::optional<std::string> background;
  bool operator==(const PreviewContent&) const = default;
};
PreviewContent previewContent(const std::optional<model::RoomIcon>& icon, const QString& name, const std::string& color);

}  // namespace corvane::app::desktop
