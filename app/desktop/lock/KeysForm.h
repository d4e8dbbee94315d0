#pragma once
// What the keys screens' forms share: grouped sections (an optional header over rows on a rounded
// surface), plain-text labels coloured from the appearance, the symbol-and-text label of a wait,
// and the last red section that shows a failure.
#include <string_view>

#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/components/WrappingText.h"
#include "app/look/Color.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

// The keys screens' sections: subheadline headers, semi-bold; rows 10 apart inset 14; no footers.
SectionLook keysSectionLook();

// A word-wrapped plain-text label in `font`, coloured `color` in the current appearance.
QLabel* keysLabel(const look::CurrentAppearance& appearance, const QString& text, const QFont& font,
                  const look::DynamicColor& color, QWidget* parent);

// A symbol and a text in one row, both in `color`; its accessible name is the text.
QWidget* symbolLabel(const look::CurrentAppearance& appearance, std::string_view symbol, const QString& text,
                     const look::DynamicColor& color, QWidget* parent);

// The section without header that shows a failure in red; hidden while it has nothing to show.
class FailureSection final : public QWidget {
  Q_OBJECT

 public:
  FailureSection(const look::CurrentAppearance& appearance, QWidget* parent = nullptr);
  void showSentence(const QString& sentence);
  QString sentence() const;

 private:
  FormSection* section_;
  WrappingText* label_;
};

}  // namespace corvane::app::desktop
