#pragma once
// Tooltips of text from others. Qt shows a tooltip as rich text whenever it looks like mark-up, and
// rich text loads the sources of its images from disk: a file name or a person's name must never
// be read that way. Every tooltip made from data goes through here.
#include <QString>

class QWidget;

namespace corvane::app::desktop {

// The tooltip that shows `text` literally (mark-up escaped, spaces and line breaks kept); empty
// stays empty.
QString plainToolTip(const QString& text);

// Gives `widget` that tooltip, and `text` itself as its accessible description: Qt describes a
// widget without a description by its tooltip, which would read the escaped mark-up aloud.
void setPlainToolTip(QWidget& widget, const QString& text);

}  // namespace corvane::app::desktop
