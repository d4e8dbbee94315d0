#pragma once
// What a person's or a room's avatar shows, at any size: every inner measure is a fixed fraction of
// the side. Qt Widgets-free; colours as QColor.
#include <optional>
#include <string>
#include <string_view>

#include <QColor>

#include "app/model/values/RoomIcon.h"
#include "app/model/values/RoomType.h"

namespace corvane::app::desktop {

// Case-sensitive prefix tests on the whole id.
enum class UserKind { person, bot, assistant };
// "bot:ai" and ids beginning "bot:ai-" are assistants; other "bot:" ids and "hook:" ids are bots.
UserKind userKind(std::string_view user);

// The two stops, top-leading to bottom-trailing, of the gradient of a key (a user or room id):
// hue h = avatarHue(key), saturation 0.3, brightness 0.76; then hue h + 18, 0.36, 0.56.
struct HueGradient {
  QColor first;
  QColor last;
  bool operator==(const HueGradient&) const = default;
};
HueGradient hueGradient(std::string_view key);

struct PersonFace {
  enum class Kind { photo, assistant, bot, initials };
  Kind kind = Kind::initials;
  std::string text;    // the initials, for `initials`
  std::string symbol;  // "sparkles" or "point.3.connected.trianglepath.dotted"
  double fontSize = 0;
  bool operator==(const PersonFace&) const = default;
};
// A photo wins; then the assistant's sparkles, the bot symbol, or the initials of `name`.
PersonFace personFace(std::string_view user, std::string_view name, bool hasPhoto, double size);

// The presence dot's diameter (its ring is kPresenceRing wide, in the canvas colour).
inline constexpr double kPresenceRing = 2;
inline double presenceDotDiameter(double size) { return 0.3 * size; }
// The rounded square of a room avatar.
inline double roomAvatarRadius(double size) { return 0.32 * size; }

// What a room avatar reads of the model.
struct RoomAvatarInputs {
  std::string roomId;
  model::RoomType type;
  const model::RoomIcon* icon = nullptr;  // the loaded log's icon
  std::optional<std::string> color;       // the loaded log's colour
  bool hasPhoto = false;                  // the image icon's photo arrived
  std::optional<std::string> dmPartner;
  bool partnerOnline = false;
  std::optional<std::string> aiMember;
  std::string title;  // the room's display title
};

struct RoomFace {
  enum class Kind { photo, symbolArt, emoji, person, channel, initials };
  Kind kind = Kind::initials;
  std::string text;         // symbol id, emoji or initials
  bool colorArt = false;    // the symbol's coloured variant
  std::string colorId;      // the room colour behind a symbol or an emoji ("slate" by default)
  std::string user;         // for `person`
  bool online = false;      // for `person`
  double contentSize = 0;   // the symbol's side or the text's font size
  bool operator==(const RoomFace&) const = default;
};
RoomFace roomFace(const RoomAvatarInputs& room, double size);

}  // namespace corvane::app::desktop
