#pragma once
// Text from others that wraps anywhere when a word does not fit. A label breaks only between
// words, so one long word (a pasted key, a link, a run of letters) runs past its edge and is cut
// off; this view breaks between words where it can and inside a word where it must. Like a label
// it lays the text out for its width (height for width), may let the text be selected and copied
// by mouse and keyboard, and reports a clicked link instead of opening it.
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

namespace corvane::app::desktop {

class WrappingText final : public QWidget {
  Q_OBJECT

 public:
  explicit WrappingText(QWidget* parent = nullptr);
  // Shown literally: mark-up stays text, line breaks break lines. The view is named by its text for
  // accessibility, unless given a name of its own.
  explicit WrappingText(const QString& plain, QWidget* parent = nullptr);

  void setPlainText(const QString& plain);
  // Qt rich text made by this program (escaped by its maker): never text from others as it came.
  void setRichText(const QString& html);
  // Text from people or the service, shown literally with its emoji in the colour emoji font.
  void setTextWithEmoji(const QString& text);
  // The text as given: the mark-up of rich text, the text itself otherwise.
  const QString& text() const { return text_; }
  // The text as shown, without mark-up.
  QString plainText() const;

  // Shows at most this many laid-out lines, each whole, at whatever width; 0: every line. The bound
  // is the bottom of the last line kept, so a line taller than the font's (an emoji, another
  // script's fallback font) is not cut.
  void setMaximumLines(int lines);

  // As a label's; the text is centred vertically unless told to keep to the top or the bottom.
  void setAlignment(Qt::Alignment alignment);
  Qt::Alignment alignment() const { return alignment_; }

  // As a label's: selection by mouse and keyboard, links by mouse and keyboard.
  void setTextInteractionFlags(Qt::TextInteractionFlags flags);
  Qt::TextInteractionFlags textInteractionFlags() const { return flags_; }
  bool hasSelectedText() const { return cursor_.hasSelection(); }
  // The selection as plain text (line and paragraph breaks as line feeds).
  QString selectedText() const;
  void selectAll();
  // Puts the selection on the clipboard; a widget marked as holding a secret marks it as one.
  void copy() const;

  // The laid-out text, for the width the view was last measured or laid out at.
  const QTextDocument& document() const { return document_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void linkActivated(const QString& link);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void textChanged();
  // Lays the document out at `width` unless it already is.
  void layOutAt(int width) const;
  // The laid-out text's height, down to the last line shown.
  int documentHeight() const;
  // Where the document starts inside the view, by the vertical alignment in a taller view.
  QPoint documentOrigin() const;
  int positionAt(QPoint point) const;
  QString anchorAt(QPoint point) const;
  // Selects the next (or previous) link after the selection; false when there is none.
  bool selectNeighbourLink(bool next);
  QString selectedLink() const;
  bool selectable() const;

  // Laid out for whichever width was asked last: measuring and drawing usually ask for the same one.
  mutable QTextDocument document_;
  QString text_;
  QString nameFromText_;
  Qt::TextInteractionFlags flags_ = Qt::NoTextInteraction;
  Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
  QTextCursor cursor_;
  QString pressedLink_;
  bool selecting_ = false;
  int maximumLines_ = 0;
  mutable QSize sizeHint_;
};

}  // namespace corvane::app::desktop
