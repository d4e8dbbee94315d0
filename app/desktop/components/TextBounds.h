#pragma once
// Fields whose text goes to the service, kept within the length it takes (UTF-16 code units, cut
// between user-perceived characters). What is cut is said by the field's owner, through `cut`.
#include <functional>

#include <QPlainTextEdit>

class QLineEdit;

namespace corvane::app::desktop {

// What a field's limit counts: UTF-16 code units (as the service's message check counts), or
// user-perceived characters (as a folder's name is counted).
enum class TextCount { codeUnits, characters };

// A one-line field: typing, a paste or setText past `limit` leaves the text's start that fits,
// then calls `cut`. Qt's own length bound stops a paste of megabytes before it is laid out.
void boundLineEdit(QLineEdit& field, qsizetype limit, std::function<void()> cut,
                   TextCount count = TextCount::codeUnits);

// A text area whose paste or drop takes no more than the room `limit` leaves: a paste of
// megabytes would hold the main thread for seconds while it is laid out. Typing is not bound here:
// the owner decides what a longer text means (the composer says by how much and does not send).
class LimitedTextEdit : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

  // `cut` is called after a cut paste's text is in; none: no limit.
  void setPasteLimit(qsizetype limit, std::function<void()> cut);

 protected:
  void insertFromMimeData(const QMimeData* source) override;

 private:
  qsizetype pasteLimit_ = -1;
  std::function<void()> pasteCut_;
};

// A text area kept within `limit` however its text grows (typing, a paste, setPlainText): a
// longer text is cut to its start that fits, then `cut` is called.
void boundTextEdit(LimitedTextEdit& field, qsizetype limit, std::function<void()> cut);

}  // namespace corvane::app::desktop
