/*
 * Small factories for widgets the settings pages share, each returned ready to be placed in a
 * layout. Labels and the More button are tied to the current appearance.
 */
#include "app/desktop/settings/SettingsGroup.h"

#include <algorithm>

#include <QBoxLayout>
#include <QFrame>
#include <QPainter>

#include "app/desktop/components/RoundedSurface.h"
#include "app/look/MoreMenuRow.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

WrappingText* secondaryLabel(const look::CurrentAppearance* appearance, const QString& text, QWidget* parent) {
  auto* label = new WrappingText(text, parent);
  tintLabel(appearance, label, look::Palette::secondaryText);
  return label;
}

QPushButton* settingsButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setAccessibleName(text);
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

QWidget* menuRow(NotNull<const look::CurrentAppearance> appearance, QWidget* content,
                 const std::function<void(QMenu&)>& items) {
  // Only the horizontal policy changes; the content keeps its own vertical one.
  content->setSizePolicy(QSizePolicy::Expanding, content->sizePolicy().verticalPolicy());
  QWidget* row = look::moreMenuRow(content, items);
  // The stretch gives spare width to the content; a row with another kind of layout is left as it
  // is.
  if (auto* line = qobject_cast<QBoxLayout*>(row->layout())) line->setStretchFactor(content, 1);
  // Searching direct children only keeps a More button nested inside the content from being taken
  // for the row's own.
  if (auto* more = row->findChild<look::MoreMenuButton*>(QString(), Qt::FindDirectChildrenOnly)) {
    more->setAccessibleName(QStringLiteral("More"));
    followAppearance(appearance, more, [more, appearance] {
      more->setAppearance(appearance->appearance());
      more->update();
    });
  }
  return row;
}

}  // namespace corvane::app::desktop
