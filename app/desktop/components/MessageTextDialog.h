#pragma once
// The whole text of a message that its row shows cut ("Show more"): plain text, read only, in the
// look of the file preview. Nothing of it is read as mark-up or styled. The help pages show their
// long replies and summaries in it too.
#include <QDialog>
#include <QString>

class QPlainTextEdit;

namespace corvane::app::desktop {

// The read-only plain-text view of a long text (a file's preview, a message's whole text), holding
// `text`; it lays out only what is shown.
QPlainTextEdit* plainTextPreview(const QString& text, QWidget* parent);

class MessageTextDialog final : public QDialog {
  Q_OBJECT

 public:
  // `title` names the message ("Message from Ann"); `text` is its whole text.
  MessageTextDialog(const QString& title, const QString& text, QWidget* parent = nullptr);

  QPlainTextEdit* textView() const { return view_; }

 private:
  QPlainTextEdit* view_;
};

}  // namespace corvane::app::desktop
