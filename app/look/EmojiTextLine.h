#pragma once
// One line of plain text painted with its emoji runs in the colour emoji font, cut with "…" where
// it does not fit: for rows and controls that paint their own text.
#include <cstddef>
#include <memory>

#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace corvane::app::look {

// The width the text takes on one line in the font, its emoji in the colour emoji font.
qreal emojiTextWidth(const QString& text, const QFont& font);

// The text cut to fit `width` with "…" at its end, never inside an emoji sequence; the text itself
// when it fits, and nothing where not even "…" fits.
QString elidedEmojiText(const QString& text, const QFont& font, qreal width);

// Paints the text, elided to the box's width, on one line in the box with the alignment, in the
// painter's pen; answers the width it took.
qreal drawEmojiText(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text,
                    const QFont& font);

// Lines laid out once and kept, by text, font and width: cutting a line to fit and shaping it
// costs more than drawing it, and a list paints the same lines on every paint. The pen is the
// painter's at each draw, so a kept line follows a change of appearance. Bounded: the least
// recently drawn line goes first, and a text of over 2,000 UTF-16 units is laid out every time.
class EmojiTextLines {
 public:
  // Enough for the lines of a few screenfuls of rows.
  static constexpr std::size_t kDefaultCapacity = 256;

  explicit EmojiTextLines(std::size_t capacity = kDefaultCapacity);
  ~EmojiTextLines();
  EmojiTextLines(const EmojiTextLines&) = delete;
  EmojiTextLines& operator=(const EmojiTextLines&) = delete;

  // As drawEmojiText, with the elided line's layout kept for the next draw of the same text, font
  // and box width.
  qreal draw(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text, const QFont& font);

  std::size_t size() const;
  // How many lines were laid out: one per text, font and width while it stays kept.
  std::size_t laidOut() const;

 private:
  struct Kept;
  std::unique_ptr<Kept> kept_;
};

}  // namespace corvane::app::look
