#pragma once
// The last section of a keys screen's form: without header, it shows the failure of an operation the
// screen ran itself, in red; hidden while it has nothing to show.
#include <QString>
#include <QWidget>

#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/WrappingText.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop {

class FailureSection final : public QWidget {
  Q_OBJECT

 public:
  explicit FailureSection(const look::CurrentAppearance& appearance, QWidget* parent = nullptr);
  // An empty sentence hides the section.
  void showSentence(const QString& sentence);
  // The sentence shown; empty while hidden.
  QString sentence() const;

 private:
  FormSection* section_;
  WrappingText* label_;
};

}  // namespace corvane::app::desktop
