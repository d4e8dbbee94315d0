/*
 * Caps a text's one-line width, plus one, at the room available, and never below zero.
 */
#include "app/desktop/conversation/WrappedLabelWidth.h"

#include <algorithm>

namespace corvane::app::desktop {

int wrappedLabelWidth(const QFontMetrics& metrics, const QString& text, int available) {
  return std::max(0, std::min(metrics.horizontalAdvance(text) + 1, available));
}

}  // namespace corvane::app::desktop
