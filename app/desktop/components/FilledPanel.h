#pragma once
// A widget painted in one colour of the current appearance, resolved at paint: the whole of it, or
// a rounded surface of a corner radius; and, when asked, a line 1 high across its bottom edge (a
// sheet's header). Sheets lay their levels, headers and cards on it.
#include <optional>

#include <QWidget>

#include "app/desktop/components/NotNull.h"
#include "app/look/Color.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

class FilledPanel : public QWidget {
 public:
  FilledPanel(NotNull<const look::CurrentAppearance> appearance, const look::DynamicColor& fill,
              QWidget* parent = nullptr, qreal radius = 0);

  void setFill(const look::DynamicColor& fill);
  void setBottomLine(const look::DynamicColor& line);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NotNull<const look::CurrentAppearance> appearance_;
  look::DynamicColor fill_;
  qreal radius_;
  std::optional<look::DynamicColor> bottomLine_;
};

}  // namespace corvane::app::desktop
