/*
 * Wraps one red label in a form section and lets the sentence alone decide whether the section
 * shows. It starts hidden, and showSentence sets text, accessible name and visibility together.
 */
#include "app/desktop/lock/FailureSection.h"

#include <QVBoxLayout>

#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/look/Presence.h"

namespace corvane::app::desktop {

FailureSection::FailureSection(const look::CurrentAppearance& appearance, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  section_ = new FormSection(appearance, {}, this);
  // The sentence comes from the core or the service: a word too long for the line breaks inside.
  label_ = wrappingLabel(appearance, {}, textFont(look::TextStyle::body), look::kPresenceRed, section_);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  section_->rows()->addWidget(label_);
  layout->addWidget(section_);
  setVisible(false);
}

void FailureSection::showSentence(const QString& sentence) {
  label_->setPlainText(sentence);
  label_->setAccessibleName(sentence);
  setVisible(!sentence.isEmpty());
}

// Asks whether the section would show within its parent, so a sentence set before the sheet is on
// screen is returned too.
QString FailureSection::sentence() const { return isVisibleTo(parentWidget()) ? label_->text() : QString(); }

}  // namespace corvane::app::desktop
