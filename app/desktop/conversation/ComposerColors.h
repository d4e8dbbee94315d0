#pragma once
// The colours the composer's widgets share.
#include <QColor>

namespace corvane::app::desktop {

// The standard red of the urgent border and send button.
inline constexpr QColor kComposerUrgentRed{0xFF, 0x3B, 0x30};

}  // namespace corvane::app::desktop
