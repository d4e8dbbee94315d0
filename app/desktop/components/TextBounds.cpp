#include "app/desktop/components/TextBounds.h"

#include <algorithm>
#include <memory>

#include <QLineEdit>
#include <QMimeData>

#include "app/model/values/TextLimits.h"

namespace corvane::app::desktop {

namespace {
// Qt's bound lets this much past the limit in, so the cut can tell whether it falls inside a character.
constexpr qsizetype kPastTheLimit = 64;
// For a limit in characters, Qt's bound lets in this many code units a character: an emoji
// sequence of a family or a flag takes up to 14.
constexpr qsizetype kUnitsPerCharacter = 16;
}  // namespace

void boundLineEdit(QLineEdit& field, qsizetype limit, std::function<void()> cut, TextCount count) {
  const qsizetype units = count == TextCount::characters ? limit * kUnitsPerCharacter : limit;
  field.setMaxLength(static_cast<int>(std::min<qsizetype>(units + kPastTheLimit, 32767)));
  QObject::connect(&field, &QLineEdit::textChanged, &field, [&field, limit, count, cut = std::move(cut)](
                                                                const QString& text) {
    const bool fits = count == TextCount::characters ? model::fitsCharacterLimit(text, limit)
                                                      : model::fitsTextLimit(text, limit);
    if (fits) return;
    const int cursor = field.cursorPosition();
    const QString kept = count == TextCount::characters ? model::cutToCharacterLimit(text, limit)
                                                        : model::cutToTextLimit(text, limit);
    field.setText(kept);  // comes back here with a text that fits
    field.setCursorPosition(std::min<int>(cursor, static_cast<int>(kept.size())));
    if (cut) cut();
  });
}

void LimitedTextEdit::setPasteLimit(qsizetype limit, std::function<void()> cut) {
  pasteLimit_ = limit;
  pasteCut_ = std::move(cut);
}

void LimitedTextEdit::insertFromMimeData(const QMimeData* source) {
  if (pasteLimit_ < 0 || source == nullptr || !source->hasText()) {
    QPlainTextEdit::insertFromMimeData(source);
    return;
  }
  const QString pasted = source->text();
  QTextCursor cursor = textCursor();
  // The selection goes, so its room counts. A document's character count holds one paragraph end
  // more than its text.
  const qsizetype kept = std::max<qsizetype>(0, document()->characterCount() - 1 -
                                                    (cursor.selectionEnd() - cursor.selectionStart()));
  const qsizetype room = std::max<qsizetype>(0, pasteLimit_ - kept);
  if (model::fitsTextLimit(pasted, room)) {
    QPlainTextEdit::insertFromMimeData(source);
    return;
  }
  const QString fitting = model::cutToTextLimit(pasted, room);
  if (!fitting.isEmpty()) {
    cursor.insertText(fitting);
    setTextCursor(cursor);
    ensureCursorVisible();
  }
  if (pasteCut_) pasteCut_();
}

void boundTextEdit(LimitedTextEdit& field, qsizetype limit, std::function<void()> cut) {
  auto said = std::make_shared<std::function<void()>>(std::move(cut));
  field.setPasteLimit(limit, [said] {
    if (*said) (*said)();
  });
  QObject::connect(&field, &QPlainTextEdit::textChanged, &field, [&field, limit, said] {
    QTextDocument* document = field.document();
    if (document->characterCount() - 1 <= limit) return;
    const QString kept = model::cutToTextLimit(field.toPlainText(), limit);
    QTextCursor cursor(document);
    cursor.setPosition(static_cast<int>(kept.size()));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();  // comes back here with a text that fits
    if (*said) (*said)();
  });
}

}  // namespace corvane::app::desktop
