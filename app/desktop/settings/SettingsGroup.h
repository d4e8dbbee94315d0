#pragma once
// The pieces every settings page is laid out with: a grouped section (a header, its rows on a
// rounded surface, a footer), labels in the secondary text colour, and buttons that are never a
// dialog's default. Colours come from the current appearance when painting or restyling.
#include <functional>

#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "app/desktop/components/FormPage.h"
#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/components/WrappingText.h"
#include "app/look/Color.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

// Plain text (never mark-up) in the secondary text colour, wrapped (inside a word too long for a line).
WrappingText* secondaryLabel(const look::CurrentAppearance* appearance, const QString& text, QWidget* parent = nullptr);
// A button named for its text that never becomes a dialog's default.
QPushButton* settingsButton(const QString& text, QWidget* parent = nullptr);

// `look::moreMenuRow` with the content taking the row's width and the More button drawn in the
// current appearance.
QWidget* menuRow(NotNull<const look::CurrentAppearance> appearance, QWidget* content,
                 const std::function<void(QMenu&)>& items);

}  // namespace corvane::app::desktop
