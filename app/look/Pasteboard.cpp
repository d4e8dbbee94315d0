#include "app/look/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace corvane::app::look {

void copyToPasteboard(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  if (!text.isEmpty()) clipboard->setText(text);
}

}  // namespace corvane::app::look
