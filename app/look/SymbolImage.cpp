/*
 * Finds a symbol by name and paints it, either from an SVG resource or from an outline of the icon
 * font. SymbolImage::named searches the artwork names first and the glyph table second; an empty
 * artwork_ is what marks the result as a glyph, and paint and drawable branch on it. Artwork is
 * parsed from its resource at each paint, while glyph outlines are read from the font once and
 * shared for the rest of the process. A tinted artwork takes a detour through an off-screen image
 * whose pixels are recoloured before it is drawn.
 */
#include "app/look/SymbolImage.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include <QFile>
#include <QPainterPath>
#include <QRawFont>
#include <QPainterPathStroker>
#include <QSvgRenderer>

namespace corvane::app::look {

namespace {

// Names may share a codepoint: "flag" and "flag.slash" both use 0xe16e and differ only in
// `slashed`, so the codepoint alone does not identify a symbol.
struct GlyphName {
  std::string_view name;
  char16_t codepoint;  // in the Material Icons font
  bool slashed = false;
};

// The interface symbols of the screens, by their names, and the Material Icons glyph that stands
// for each.
constexpr std::array kGlyphNames{
    GlyphName{"arrow.clockwise", 0xe5d5},
    GlyphName{"arrow.down", 0xe5db},
    GlyphName{"arrow.right", 0xe5c8},
    GlyphName{"arrow.up", 0xe5d8},
    GlyphName{"arrowshape.turn.up.left", 0xe15e},
    GlyphName{"arrowshape.turn.up.left.fill", 0xe15e},
    GlyphName{"bell", 0xe7f5},
    GlyphName{"bell.badge.fill", 0xe7f7},
    GlyphName{"bell.slash", 0xe7f6},
    GlyphName{"bell.slash.fill", 0xe7f6},
    GlyphName{"bubble.left", 0xe0cb},
    GlyphName{"bubble.left.and.bubble.right", 0xe0bf},
    GlyphName{"camera.fill", 0xe412},
    GlyphName{"checkmark", 0xe5ca},
    GlyphName{"checkmark.circle.fill", 0xe86c},
    GlyphName{"checkmark.seal", 0xef76},
    GlyphName{"checkmark.shield", 0xe8e8},
    GlyphName{"checkmark.shield.fill", 0xe8e8},
    GlyphName{"chevron.down", 0xe5cf},
    GlyphName{"chevron.left", 0xe5cb},
    GlyphName{"chevron.right", 0xe5cc},
    GlyphName{"chevron.up", 0xe5ce},
    GlyphName{"circle", 0xe836},
    GlyphName{"circle.grid.3x3", 0xe0bc},
    GlyphName{"circle.lefthalf.filled", 0xeb37},
    GlyphName{"clock", 0xe8b5},
    GlyphName{"cpu", 0xe322},
    GlyphName{"doc", 0xe24d},
    GlyphName{"doc.on.doc", 0xe14d},
    GlyphName{"doc.richtext", 0xe415},
    GlyphName{"ellipsis", 0xe5d3},
    GlyphName{"envelope.open", 0xe151},
    GlyphName{"exclamationmark.circle", 0xe001},
    GlyphName{"exclamationmark.circle.fill", 0xe000},
    GlyphName{"exclamationmark.shield.fill", 0xf014},
    GlyphName{"eye.slash", 0xe8f5},
    GlyphName{"face.smiling", 0xe813},
    GlyphName{"faceid", 0xe87c},
    GlyphName{"film", 0xe02c},
    GlyphName{"flag", 0xe16e},
    GlyphName{"flag.fill", 0xe153},
    GlyphName{"flag.slash", 0xe16e, true},
    GlyphName{"folder", 0xe2c8},
    GlyphName{"folder.badge.plus", 0xe2cc},
    GlyphName{"folder.fill", 0xe2c7},
    GlyphName{"gearshape", 0xe8b8},
    GlyphName{"hourglass", 0xe88b},
    GlyphName{"info.circle", 0xe88f},
    GlyphName{"iphone.and.arrow.forward", 0xf05c},
    GlyphName{"key.fill", 0xe0da},
    GlyphName{"laptopcomputer", 0xe30a},
    GlyphName{"laptopcomputer.and.iphone", 0xe1b1},
    GlyphName{"light.beacon.max.fill", 0xebe9},
    GlyphName{"lock", 0xe899},
    GlyphName{"lock.fill", 0xe897},
    GlyphName{"lock.open", 0xe898},
    GlyphName{"lock.shield.fill", 0xe32a},
    GlyphName{"magnifyingglass", 0xe8b6},
    GlyphName{"number", 0xe9ef},
    GlyphName{"opticid", 0xe8f4},
    GlyphName{"paintpalette", 0xe40a},
    GlyphName{"paperclip", 0xe226},
    GlyphName{"paperplane.fill", 0xe163},
    GlyphName{"pencil", 0xe3c9},
    GlyphName{"person", 0xe7fd},
    GlyphName{"person.3.fill", 0xf233},
    GlyphName{"person.badge.plus", 0xe7fe},
    GlyphName{"person.crop.circle", 0xe853},
    GlyphName{"photo", 0xe3f4},
    GlyphName{"photo.on.rectangle", 0xe3b6},
    GlyphName{"photo.on.rectangle.angled", 0xe413},
    GlyphName{"pin", 0xf10d},
    GlyphName{"pin.fill", 0xf10d},
    GlyphName{"pin.slash", 0xf10d, true},
    GlyphName{"plus", 0xe145},
    GlyphName{"point.3.connected.trianglepath.dotted", 0xe9f4},
    GlyphName{"qrcode.viewfinder", 0xf206},
    GlyphName{"questionmark.circle", 0xe8fd},
    GlyphName{"shield", 0xe9e0},
    GlyphName{"sparkles", 0xe65f},
    GlyphName{"square.and.pencil", 0xe745},
    GlyphName{"touchid", 0xe90d},
    GlyphName{"trash", 0xe92e},
    GlyphName{"tray", 0xe156},
    GlyphName{"waveform", 0xe1b8},
    GlyphName{"xmark", 0xe5cd},
    GlyphName{"xmark.circle.fill", 0xe5c9},
};

// The artwork names: "room-" and each room symbol, with and without "-color", and the brand mark.
constexpr std::array kArtworkNames{
    "room-hash",       "room-hash-color",      "room-rocket",    "room-rocket-color",    "room-shield",
    "room-shield-color", "room-briefcase",    "room-briefcase-color", "room-code",      "room-code-color",
    "room-megaphone",  "room-megaphone-color", "room-life-buoy", "room-life-buoy-color", "room-heart",
    "room-heart-color", "room-star",           "room-star-color", "room-zap",            "room-zap-color",
    "room-globe",      "room-globe-color",     "room-coffee",    "room-coffee-color",    "room-book-open",
    "room-book-open-color", "room-flag",       "room-flag-color", "room-users",          "room-users-color",
    "room-bell",       "room-bell-color",      "BrandMark",
};

const QByteArray& materialIconsFont() {
  // Read on first use and kept. If the file does not open, the empty array is kept as well: fonts
  // made from it are invalid, so glyphs paint nothing and drawable answers false for them.
  static const QByteArray data = [] {
    QFile file(QStringLiteral(CORVANE_MATERIAL_ICONS_FONT));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  return data;
}

// A glyph's outline at the outline size, with what places it in its em box.
struct GlyphOutline {
  // The origin is on the baseline and y grows downwards, so what stands above the baseline has
  // negative y.
  QPainterPath path;
  qreal advance = 0;
  qreal ascent = 0;
  qreal descent = 0;
};

// The outlines of every glyph of the registry, read from the font once: making the font from its
// data parses the whole file, which a paint of each symbol would otherwise do again.
const std::map<char16_t, GlyphOutline>& glyphOutlines() {
  static const std::map<char16_t, GlyphOutline> outlines = [] {
    // The outlines and their metrics share this size; paintGlyph scales them together, so the
    // value does not affect how large a symbol appears.
    constexpr qreal kOutlineSize = 96;
    std::map<char16_t, GlyphOutline> read;
    const QRawFont font(materialIconsFont(), kOutlineSize);
    if (!font.isValid()) return read;
    for (const GlyphName& glyph : kGlyphNames) {
      const QList<quint32> indexes = font.glyphIndexesForString(QString(QChar(glyph.codepoint)));
      if (indexes.size() != 1) continue;
      // Keyed by codepoint, so the second name of a shared glyph, such as "pin.fill" after "pin",
      // leaves the first entry in place. The slash is not part of the outline here; paintGlyph
      // adds it.
      read.try_emplace(glyph.codepoint, GlyphOutline{font.pathForGlyph(indexes[0]),
                                                     font.advancesForGlyphIndexes(indexes).value(0).x(),
                                                     font.ascent(), font.descent()});
    }
    return read;
  }();
  return outlines;
}

QString artworkResource(std::string_view name) {
  // The size is passed because a string_view need not end in a null character.
  return QStringLiteral(":/corvane/look/art/") + QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())) +
         QStringLiteral(".svg");
}

// A 40 by 24 rectangle at the origin gives a square of side 24 at (8, 0). A rectangle with no area
// gives an empty square, which paint tests for.
QRectF centredSquare(const QRectF& rect) {
  const qreal side = std::min(rect.width(), rect.height());
  return QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
}

// A template keeps the artwork's shape: black is the tint, white and clear are nothing, grey is
// the tint at part opacity.
void tintAsTemplate(QImage& image, const QColor& tint) {
  // Writes the pixels in place and reads them as premultiplied 32-bit values, so the image must be
  // Format_ARGB32_Premultiplied, as paintArtwork makes it.
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = row[x];
      const int alpha = qAlpha(pixel);
      // Clear pixels stay clear, and the division by alpha below never sees a zero.
      if (alpha == 0) continue;
      // Un-premultiply the grey, then take its darkness as the coverage.
      const int grey = qGray(qRed(pixel), qGreen(pixel), qBlue(pixel)) * 255 / alpha;
      // Coverage is the pixel's alpha times its darkness times the tint's own alpha. With an
      // opaque tint, opaque black gives 255, opaque white 0 and an opaque grey of 128 gives 127.
      // The limit of 255 keeps the darkness from going negative.
      const int coverage = alpha * (255 - std::min(grey, 255)) / 255 * tint.alpha() / 255;
      // Premultiplied again, because that is how the image stores its colours.
      row[x] = qPremultiply(qRgba(tint.red(), tint.green(), tint.blue(), coverage));
    }
  }
}

}  // namespace

std::optional<SymbolImage> SymbolImage::named(std::string_view name) {
  for (const char* artwork : kArtworkNames) {
    // Built from the table's string and not from `name`: artwork_ is only a view, and the caller's
    // text may be gone before the symbol is painted.
    if (name == artwork) return SymbolImage(std::string_view(artwork));
  }
  for (const GlyphName& glyph : kGlyphNames) {
    if (name == glyph.name) return SymbolImage(Glyph{glyph.codepoint, glyph.slashed});
  }
  return std::nullopt;
}

// Artwork names come first, then the glyph names, each in table order. The views point at constant
// tables, so they stay valid after the call.
std::vector<std::string_view> SymbolImage::names() {
  std::vector<std::string_view> all(kArtworkNames.begin(), kArtworkNames.end());
  for (const GlyphName& glyph : kGlyphNames) all.push_back(glyph.name);
  return all;
}

// Parses the SVG or the whole font again on each call and does not use the shared outlines, so it
// costs far more than a lookup.
bool SymbolImage::drawable() const {
  if (!artwork_.empty()) return QSvgRenderer(artworkResource(artwork_)).isValid();
  const QRawFont font(materialIconsFont(), 24);
  if (!font.isValid()) return false;
  const QList<quint32> indexes = font.glyphIndexesForString(QString(QChar(glyph_.codepoint)));
  // Index 0 is the font's shape for a missing glyph, so it does not count as having one.
  return indexes.size() == 1 && indexes[0] != 0 && !font.pathForGlyph(indexes[0]).isEmpty();
}

void SymbolImage::paint(QPainter& painter, const QRectF& rect, const std::optional<QColor>& tint) const {
  const QRectF square = centredSquare(rect);
  // Past this point the side is positive, so the scale in paintGlyph is too.
  if (square.isEmpty()) return;
  if (artwork_.empty()) {
    paintGlyph(painter, square, tint.value_or(QColor(Qt::black)));
  } else {
    paintArtwork(painter, square, tint);
  }
}

QImage SymbolImage::image(int side, const std::optional<QColor>& tint, qreal devicePixelRatio) const {
  // At least one pixel, since a painter cannot draw on a null image. A side of 24 at ratio 1.5
  // gives 36 pixels; a side of 0 gives a single clear one.
  const int pixels = std::max(1, qRound(side * devicePixelRatio));
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  image.setDevicePixelRatio(devicePixelRatio);
  QPainter painter(&image);
  paint(painter, QRectF(0, 0, side, side), tint);
  return image;
}

void SymbolImage::paintArtwork(QPainter& painter, const QRectF& square, const std::optional<QColor>& tint) const {
  QSvgRenderer renderer(artworkResource(artwork_));
  if (!tint) {
    // Without a tint the SVG is drawn straight onto the caller's painter, with no image between
    // them.
    renderer.render(&painter, square);
    return;
  }
  // A template is drawn at the device's pixels, then tinted.
  const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
  // A square of 24 points at ratio 2 is drawn as 48 by 48 pixels, which drawImage fits back into
  // the 24 points.
  const QSize pixels(std::max(1, qRound(square.width() * ratio)), std::max(1, qRound(square.height() * ratio)));
  QImage shape(pixels, QImage::Format_ARGB32_Premultiplied);
  shape.fill(Qt::transparent);
  {
    // The inner scope ends this painter before tintAsTemplate writes to the pixels of the same
    // image.
    QPainter shapePainter(&shape);
    shapePainter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&shapePainter, QRectF(QPointF(0, 0), QSizeF(pixels)));
  }
  tintAsTemplate(shape, *tint);
  painter.save();
  // The ratio above covers the device but not a scale set on the painter, so the image may still
  // be resampled here. Save and restore keep the hint from reaching the caller's later drawing.
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(square, shape);
  painter.restore();
}

void SymbolImage::paintGlyph(QPainter& painter, const QRectF& square, const QColor& color) const {
  // The outline at a large size, scaled so that the glyph's em box fills the square.
  const auto& outlines = glyphOutlines();
  const auto found = outlines.find(glyph_.codepoint);
  // No outline was read for this codepoint, as when the font is invalid; the symbol is left out
  // without an error.
  if (found == outlines.end()) return;
  const GlyphOutline& glyph = found->second;
  QPainterPath outline = glyph.path;
  const qreal boxWidth = glyph.advance;
  const qreal boxHeight = glyph.ascent + glyph.descent;
  // The longer side of the em box decides: a box of 96 by 96 in a square of 24 gives 0.25. The
  // floor of 1 prevents a division by zero when the metrics are zero.
  const qreal scale = square.width() / std::max({boxWidth, boxHeight, qreal{1}});
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The order of the three transforms matters. This one puts the box's top left corner where the
  // box is centred, in the caller's units; after the scale, the last one moves down by the ascent
  // in outline units, from the top of the box to the baseline.
  painter.translate(square.center().x() - boxWidth * scale / 2, square.center().y() - boxHeight * scale / 2);
  painter.scale(scale, scale);
  painter.translate(0, glyph.ascent);
  if (glyph_.slashed) {
    // The stroke, with a clear gap on each side of it cut from the glyph.
    const qreal top = -glyph.ascent;
    // Runs from top left to bottom right, 12% in from the box's edges: in a box of 96 by 96, from
    // 11.52 to 84.48 on both axes, counted from the top left corner.
    QPainterPath slash(QPointF(boxWidth * 0.12, top + boxHeight * 0.12));
    slash.lineTo(QPointF(boxWidth * 0.88, top + boxHeight * 0.88));
    QPainterPathStroker gap;
    // The gap is 0.2 of the height and the stroke 0.08, which leaves 0.06 clear on each side of
    // the stroke, or 5.76 in a box 96 high.
    gap.setWidth(boxHeight * 0.2);
    gap.setCapStyle(Qt::RoundCap);
    // The gap is cut before the stroke is added; the other way round it would cut the stroke away
    // too.
    outline = outline.subtracted(gap.createStroke(slash));
    QPainterPathStroker stroke;
    stroke.setWidth(boxHeight * 0.08);
    stroke.setCapStyle(Qt::RoundCap);
    outline = outline.united(stroke.createStroke(slash));
  }
  painter.fillPath(outline, color);
  painter.restore();
}

}  // namespace corvane::app::look
