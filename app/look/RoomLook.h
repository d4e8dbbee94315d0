#pragma once
// The room look: the room symbols and their artwork, the room colours, and the initials, hue and
// gradients of people's and rooms' avatars.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>

#include "app/look/Color.h"
#include "app/look/Palette.h"
#include "app/model/values/RoomIcon.h"

namespace corvane::app::look {

// The room symbols, in the order the customisation sheet offers them.
inline constexpr std::array<std::string_view, 16> roomSymbols{
    "hash", "rocket", "shield", "briefcase", "code",      "megaphone", "life-buoy", "heart",
    "star", "zap",    "globe",  "coffee",    "book-open", "flag",      "users",     "bell"};

struct RoomColorRow {
  std::string_view id;     // stored as the room's colour
  std::string_view label;  // the accessibility label of its swatch
  DynamicColor background;
};

// The room colours; the background of "default" is the canvas.
inline constexpr std::array<RoomColorRow, 8> roomColors{{
    {"default", "Default", Palette::canvas},
    {"slate", "Slate", {0xEEF0F3, 0x181E27}},
    {"sage", "Sage", {0xEDF2EC, 0x16201A}},
    {"sand", "Sand", {0xF5F0E5, 0x211E17}},
    {"clay", "Clay", {0xF5ECE7, 0x231B17}},
    {"rose", "Rose", {0xF6ECEF, 0x23191D}},
    {"lilac", "Lilac", {0xF0EDF6, 0x1E1B27}},
    {"sky", "Sky", {0xEBF1F6, 0x142029}},
}};

// The hues of avatars, in degrees.
inline constexpr std::array<int, 10> kAvatarHues{262, 222, 192, 162, 28, 340, 300, 12, 46, 242};

// The gradient behind an assistant's avatar, the same in both appearances.
inline constexpr DynamicGradient assistantGradient{
    {0x34405A, 0x34405A}, {0x1C2430, 0x1C2430}, GradientDirection::topLeadingToBottomTrailing};

// A room symbol's picture: its artwork in its own colours (`color`) or tinted with the foreground,
// in a square of `size` points.
struct SymbolArt {
  std::string id;
  bool color = false;
  qreal size = 0;

  // The artwork of a room icon's symbol.
  static SymbolArt of(const model::RoomIcon::Symbol& symbol, qreal size) { return {symbol.name, symbol.color, size}; }

  // "room-" and the id, and "-color" for the coloured artwork; "room-hash" for an id that is not
  // a room symbol, whatever `color` says.
  std::string imageName() const;
  // Draws centred in `frame` (a `size` square); the flat artwork takes `foreground`.
  void paint(QPainter& painter, const QRectF& frame, const QColor& foreground) const;
  QImage image(const QColor& foreground, qreal devicePixelRatio = 1) const;
};

// One or two upper-case initials of a name (its first and last words), or "?" with no letter,
// mark or digit in it. UTF-8 in and out.
std::string initials(std::string_view name);

// A hue from kAvatarHues by a hash of the name's code points below U+10000.
int avatarHue(std::string_view name);

// The room's background for its colour id; the canvas for none or an id not in the table.
DynamicColor roomBackground(std::optional<std::string_view> id);

// The room's accent for its colour id; Palette.fill for "default" and any id not in the table.
DynamicColor roomColor(std::string_view id);

}  // namespace corvane::app::look
