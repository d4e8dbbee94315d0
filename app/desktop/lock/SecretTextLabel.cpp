#include "app/desktop/lock/SecretTextLabel.h"

#include <QKeyEvent>

#include "app/look/Pasteboard.h"

namespace corvane::app::desktop {

SecretTextLabel::SecretTextLabel(QWidget* parent) : QLabel(parent) {
  // A mouse selection would go to the primary selection unmarked, as Qt's text control puts it.
  setTextInteractionFlags(Qt::TextSelectableByKeyboard);
  setFocusPolicy(Qt::StrongFocus);
  setContextMenuPolicy(Qt::NoContextMenu);
  setProperty(look::kSecretTextProperty, true);
}

void SecretTextLabel::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    if (hasSelectedText()) look::copySecretToPasteboard(selectedText());
    event->accept();
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    // Not through the text control, which would put the text on the primary selection unmarked.
    setSelection(0, static_cast<int>(text().size()));
    markPrimarySelection();
    event->accept();
    return;
  }
  QLabel::keyPressEvent(event);
  markPrimarySelection();
}

void SecretTextLabel::markPrimarySelection() {
  if (hasSelectedText()) look::copySecretToPasteboard(selectedText(), QClipboard::Selection);
}

}  // namespace corvane::app::desktop
