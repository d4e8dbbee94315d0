#pragma once
// Sets the emoji runs of a text document in the colour emoji font as the text changes: for text
// fields and plain-text views, where the document holds the text as the person wrote it.
#include <QSyntaxHighlighter>

namespace corvane::app::look {

class EmojiHighlighter final : public QSyntaxHighlighter {
 public:
  // Owned by the document; it highlights the document's text from then on.
  explicit EmojiHighlighter(QTextDocument* document);

 protected:
  void highlightBlock(const QString& text) override;
};

}  // namespace corvane::app::look
