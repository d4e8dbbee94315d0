#pragma once
// The look as widgets use it: symbols as icons and pixmaps, and the model's texts as Qt's. Colours
// come from the current appearance (look::CurrentAppearance), never from a widget's palette.
#include <string_view>

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QWidget>

#include "app/look/Color.h"

namespace corvane::app::desktop {

// A symbol of the look's registry tinted with `color`, on a clear square of `side` points; an empty
// pixmap for a name the registry lacks.
QPixmap symbolPixmap(std::string_view name, const QColor& color, int side, qreal devicePixelRatio = 1);
QIcon symbolIcon(std::string_view name, const QColor& color, int side = 16);

// UTF-8 from the model as a QString.
inline QString qtText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace corvane::app::desktop
