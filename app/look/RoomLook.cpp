/*
 * Works out the look of rooms and avatars from short strings, keeping no state between calls. A
 * symbol id becomes an artwork name that SymbolImage draws, a colour id is searched in a fixed
 * table with a palette colour as the fallback, and a name is hashed to a hue or cut to initials.
 * SymbolArt::image goes through paint, and paint through imageName, so the fallback for an unknown
 * id is decided in one place.
 */
#include "app/look/RoomLook.h"

#include <algorithm>

#include <QString>
#include <QStringList>
#include <QTextBoundaryFinder>

#include "app/look/SymbolImage.h"
#include "app/look/Utf8Text.h"
#include "app/kit/http/UnicodeCategories.h"

namespace corvane::app::look {

namespace {

struct RoomAccent {
  std::string_view id;
  DynamicColor accent;
};

// "default" has no row, so roomColor answers Palette::fill for it.
constexpr std::array<RoomAccent, 7> kRoomAccents{{
    {"slate", {0xC9CED8, 0x3A4556}},
    {"sage", {0xC5D6C3, 0x2F4A37}},
    {"sand", {0xE2D5B8, 0x4E4532}},
    {"clay", {0xE3C9BB, 0x543B30}},
    {"rose", {0xE6C6D0, 0x543340}},
    {"lilac", {0xD4CCE6, 0x41395A}},
    {"sky", {0xC6D8E8, 0x2B4558}},
}};

// Letters, marks and digits are kept; every other code point separates words.
bool keptInInitials(char32_t scalar) { return kit::isLetterMarkOrNumber(scalar); }

// Takes a whole grapheme cluster, so a letter keeps the combining marks that follow it.
QString firstCharacter(const QString& word) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
  const qsizetype end = finder.toNextBoundary();
  return word.left(end < 0 ? word.size() : end);
}

}  // namespace

std::string SymbolArt::imageName() const {
  if (std::find(roomSymbols.begin(), roomSymbols.end(), id) == roomSymbols.end()) return "room-hash";
  return "room-" + id + (color ? "-color" : "");
}

void SymbolArt::paint(QPainter& painter, const QRectF& frame, const QColor& foreground) const {
  const auto symbol = SymbolImage::named(imageName());
  if (!symbol) return;
  const QRectF square(frame.center().x() - size / 2, frame.center().y() - size / 2, size, size);
  symbol->paint(painter, square, color ? std::nullopt : std::optional<QColor>(foreground));
}

QImage SymbolArt::image(const QColor& foreground, qreal devicePixelRatio) const {
  const int side = std::max(1, qRound(size));
  QImage image(std::max(1, qRound(side * devicePixelRatio)), std::max(1, qRound(side * devicePixelRatio)),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // Set before the painter is made, so that paint works in points: 24 points at ratio 2 fill 48
  // pixels.
  image.setDevicePixelRatio(devicePixelRatio);
  QPainter painter(&image);
  paint(painter, QRectF(0, 0, side, side), foreground);
  return image;
}

std::string initials(std::string_view name) {
  const QList<uint> scalars =
      utf8Text(name).toUcs4();
  QString spaced;
  for (const uint scalar : scalars) {
    const auto codePoint = static_cast<char32_t>(scalar);
    if (keptInInitials(codePoint)) {
      spaced += QString::fromUcs4(&codePoint, 1);
    } else {
      // A separator becomes a space, so "O'Neil" splits into two words and gives "ON".
      spaced += u' ';
    }
  }
  const QStringList words = spaced.split(u' ', Qt::SkipEmptyParts);
  if (words.isEmpty()) return "?";
  QString result = firstCharacter(words.first());
  if (words.size() >= 2) result += firstCharacter(words.last());
  return result.toUpper().toUtf8().toStdString();
}

int avatarHue(std::string_view name) {
  std::uint32_t hash = 0;
  const QList<uint> scalars = utf8Text(name).toUcs4();
  for (const uint scalar : scalars) {
    // Skipped code points leave the hash as it was, so adding U+1F600 to a name keeps its hue.
    if (scalar >= 0x10000) continue;
    hash = hash * 31u + scalar;  // unsigned: wraps modulo 2^32
  }
  // For "Al" the hash is 65 * 31 + 108 = 2123, index 3, hue 162; an empty name hashes to 0 and
  // gets 262.
  return kAvatarHues[hash % kAvatarHues.size()];
}

DynamicColor roomBackground(std::optional<std::string_view> id) {
  if (id) {
    for (const RoomColorRow& row : roomColors) {
      if (row.id == *id) return row.background;
    }
  }
  return Palette::canvas;
}

DynamicColor roomColor(std::string_view id) {
  for (const RoomAccent& row : kRoomAccents) {
    if (row.id == id) return row.accent;
  }
  return Palette::fill;
}

}  // namespace corvane::app::look
