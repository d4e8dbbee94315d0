#pragma once
// How wide the conversation's word-wrapped labels are laid out.
#include <QFontMetrics>
#include <QString>

namespace corvane::app::desktop {

// A word-wrapped label's width for a row `available` points wide: its text on one line when that
// fits, else all of it. Qt's own guess for wrapped labels wraps short texts early.
int wrappedLabelWidth(const QFontMetrics& metrics, const QString& text, int available);

}  // namespace corvane::app::desktop
