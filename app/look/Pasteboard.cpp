/*
 * Puts text on the system clipboard, plain or marked as secret, and takes a secret off again. No
 * state is kept between the calls: clearing goes by the text and the mark it finds, so it needs
 * the same secret and mode that were used for copying.
 */
#include "app/look/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace corvane::app::look {

void copyToPasteboard(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  if (!text.isEmpty()) clipboard->setText(text);
}

void copySecretToPasteboard(const QString& text, QClipboard::Mode mode) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (mode == QClipboard::Selection && !clipboard->supportsSelection()) return;
  auto* data = new QMimeData;
  data->setText(text);
  data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
  // The clipboard takes ownership of the data.
  clipboard->setMimeData(data, mode);
}

void clearSecretFromPasteboard(const QString& secret, QClipboard::Mode mode) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (secret.isEmpty() || (mode == QClipboard::Selection && !clipboard->supportsSelection())) return;
  const QMimeData* data = clipboard->mimeData(mode);
  if (data == nullptr || !data->hasText()) return;
  const QString held = data->text();
  // The whole secret, or a part of it that went out marked as one: never someone else's text.
  const bool marked = data->data(QStringLiteral("x-kde-passwordManagerHint")) == QByteArrayLiteral("secret");
  // An unmarked part, such as "12" of "1234", stays. The empty check matters because every string
  // contains the empty one.
  if (held == secret || (marked && !held.isEmpty() && secret.contains(held))) clipboard->clear(mode);
}

}  // namespace corvane::app::look
