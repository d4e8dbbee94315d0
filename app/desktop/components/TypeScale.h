#pragma once
// The fonts of the screens' text styles.
#include <QFont>

namespace corvane::app::desktop {

// The font at `factor` times its size, whether that is set in points or in pixels.
QFont scaledFont(QFont font, qreal factor);

}  // namespace corvane::app::desktop
