#pragma once
// One line of plain text painted with its emoji runs in the colour emoji font, cut with "…" where
// it does not fit: for rows and controls that paint their own text.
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

}  // namespace corvane::app::look
