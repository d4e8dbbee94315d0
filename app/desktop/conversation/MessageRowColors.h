#pragma once
// The colours the message row's widgets share.
#include <QColor>

namespace corvane::app::desktop {

// The red of an urgent bubble's border and marker, and of the menu's destructive entries.
inline constexpr QColor kMessageUrgentRed{0xE5, 0x39, 0x35};

}  // namespace corvane::app::desktop
