#pragma once
// The fonts of the screens' text styles: one scale, in points, for every screen area.
#include <QFont>

#include "app/look/TextStyle.h"

namespace corvane::app::desktop {

// The application font at the style's size: body and headline 13 points (headline at least
// semi-bold), callout 12, subheadline 11, footnote and caption 10, caption2 9.5, title3 15, title2 17.
QFont textFont(look::TextStyle style, QFont::Weight weight = QFont::Normal, bool italic = false);

// The application's default font at `pixels` logical pixels (three quarters as many points), for
// the screens sized in pixels: settings and the lock.
QFont pixelFont(qreal pixels, QFont::Weight weight = QFont::Normal);

// The font at `factor` times its size, whether that is set in points or in pixels.
QFont scaledFont(QFont font, qreal factor);

}  // namespace corvane::app::desktop
