#pragma once
// The fonts of the screens' text: one scale, in logical pixels, for every screen area.
#include <QFont>

#include "app/look/TextStyle.h"

namespace corvane::app::desktop {

// The style's size in logical pixels: body and headline 13, callout 12, subheadline 11, footnote,
// caption and caption2 10, title3 15, title2 17.
int textPixels(look::TextStyle style);

// The application font at the style's size; headline is at least semi-bold.
QFont textFont(look::TextStyle style, QFont::Weight weight = QFont::Normal, bool italic = false);

// The style's size and weight in the system's fixed-width font, for codes, keys and addresses.
QFont monospacedFont(look::TextStyle style, QFont::Weight weight = QFont::Normal);

// The application font at `pixels` whole logical pixels (at least one), for the few texts the
// screens size outside the styles (titles, chips, badges, glyphs sized to their tiles).
QFont pixelFont(int pixels, QFont::Weight weight = QFont::Normal);

}  // namespace corvane::app::desktop
