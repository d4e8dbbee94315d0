#include "app/desktop/components/PlainToolTip.h"

#include <QWidget>

namespace corvane::app::desktop {

QString plainToolTip(const QString& text) {
  if (text.isEmpty()) return {};
  // Escaped, in a paragraph that keeps runs of spaces yet wraps. Line breaks are explicit: the
  // parser drops one written as itself at either end of a paragraph.
  QString escaped = text.toHtmlEscaped();
  escaped.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  escaped.replace(u'\r', u'\n');
  escaped.replace(QStringLiteral("\n"), QStringLiteral("<br>"));
  return QStringLiteral("<p style=\"white-space:pre-wrap\">") + escaped + QStringLiteral("</p>");
}

void setPlainToolTip(QWidget& widget, const QString& text) {
  widget.setToolTip(plainToolTip(text));
  widget.setAccessibleDescription(text);
}

}  // namespace corvane::app::desktop
