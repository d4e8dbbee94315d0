/*
 * Draws text held in a QTextDocument that wraps inside words where needed, and lets it be
 * selected, copied and its links activated. Setting text fills the document and then runs
 * textChanged, which resets the cursor, the press state and the cached size hint. Measuring, hit
 * testing and painting share that one document and each lays it out for the width it needs, so
 * positions hold only after documentOrigin has laid it out for the current contents area. One
 * cursor holds both the user's selection and the link reached by Tab, which Enter activates.
 */
#include "app/desktop/components/WrappingText.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextLayout>

#include "app/look/EmojiFont.h"
#include "app/look/EmojiRuns.h"
#include "app/look/Pasteboard.h"

namespace corvane::app::desktop {

namespace {

// A link's character range in the document, end exclusive: five characters from position 3 give 3
// and 8.
struct WrappingTextLink {
  int start = 0;
  int end = 0;
  QString href;
};

// The document's links in order, a link split over several formats counted once.
std::vector<WrappingTextLink> wrappingTextLinks(const QTextDocument& document) {
  std::vector<WrappingTextLink> links;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      const QTextCharFormat format = fragment.charFormat();
      if (!format.isAnchor() || format.anchorHref().isEmpty()) continue;
      const int start = fragment.position();
      const int end = start + fragment.length();
      // Fragments split wherever the format changes: a link at 4 to 7 that goes on in another font
      // at 7 to 9 becomes one link, 4 to 9. In another block it stays separate, as the block break
      // takes up a position.
      if (!links.empty() && links.back().end == start && links.back().href == format.anchorHref()) {
        links.back().end = end;
      } else {
        links.push_back({start, end, format.anchorHref()});
      }
    }
  }
  return links;
}

}  // namespace

// The cursor is bound to the document, which is declared before it and so is constructed first.
WrappingText::WrappingText(QWidget* parent) : QWidget(parent), cursor_(&document_) {
  document_.setUndoRedoEnabled(false);
  // A label's text starts at its edge: no margin around the document.
  document_.setDocumentMargin(0);
  QTextOption option = document_.defaultTextOption();
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(layoutDirection());
  document_.setDefaultTextOption(option);
  document_.setDefaultFont(font());
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

WrappingText::WrappingText(const QString& plain, QWidget* parent) : WrappingText(parent) { setPlainText(plain); }

void WrappingText::setPlainText(const QString& plain) {
  text_ = plain;
  document_.setPlainText(plain);
  textChanged();
}

void WrappingText::setRichText(const QString& html) {
  text_ = html;
  document_.setHtml(html);
  textChanged();
}

void WrappingText::setTextWithEmoji(const QString& text) {
  if (!look::holdsEmoji(text)) {
    setPlainText(text);
    return;
  }
  // HTML would fold runs of spaces and line breaks into one space; pre-wrap keeps them as typed.
  setRichText(QStringLiteral("<span style=\"white-space:pre-wrap\">%1</span>").arg(look::escapedEmojiMarkup(text)));
  // setRichText has stored the mark-up, so the text as given is put back for text().
  text_ = text;
}

void WrappingText::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  QTextOption option = document_.defaultTextOption();
  // Only the horizontal part goes to the document; documentOrigin applies the vertical part.
  option.setAlignment(alignment & Qt::AlignHorizontal_Mask);
  document_.setDefaultTextOption(option);
  update();
}

QString WrappingText::plainText() const { return document_.toPlainText(); }

void WrappingText::textChanged() {
  cursor_ = QTextCursor(&document_);
  pressedLink_.clear();
  selecting_ = false;
  // Named by its text unless its owner gave it a name of its own.
  const QString shown = plainText();
  // nameFromText_ tells the two apart: after the text Hi, a name still reading Hi is replaced with
  // the next text, while a name such as Status is kept.
  if (accessibleName().isEmpty() || accessibleName() == nameFromText_) setAccessibleName(shown);
  nameFromText_ = shown;
  sizeHint_ = QSize();
  updateGeometry();
  update();
}

void WrappingText::setTextInteractionFlags(Qt::TextInteractionFlags flags) {
  flags_ = flags;
  // As a label: keyboard access takes tab focus, mouse access only focus by click.
  if (flags & (Qt::LinksAccessibleByKeyboard | Qt::TextSelectableByKeyboard)) {
    setFocusPolicy(Qt::StrongFocus);
  } else if (flags & (Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse)) {
    setFocusPolicy(Qt::ClickFocus);
  } else {
    setFocusPolicy(Qt::NoFocus);
  }
  // Without tracking, Qt sends moves only while a button is held, and the hand cursor over a link
  // would not appear on hover.
  setMouseTracking(flags.testFlag(Qt::LinksAccessibleByMouse));
  if (flags.testFlag(Qt::TextSelectableByMouse)) {
    setCursor(Qt::IBeamCursor);
  } else {
    unsetCursor();
  }
  // A link chosen by Tab is a selection as well, so it goes too when neither way of selecting is
  // left.
  if (!selectable() && cursor_.hasSelection()) {
    cursor_.clearSelection();
    update();
  }
}

bool WrappingText::selectable() const {
  return flags_ & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

QString WrappingText::selectedText() const { return cursor_.selection().toPlainText(); }

void WrappingText::selectAll() {
  if (!selectable()) return;
  cursor_.select(QTextCursor::Document);
  update();
}

void WrappingText::copy() const {
  if (!cursor_.hasSelection()) return;
  if (property(look::kSecretTextProperty).toBool()) {
    look::copySecretToPasteboard(selectedText());
  } else {
    look::copyToPasteboard(selectedText());
  }
}

void WrappingText::layOutAt(int width) const {
  // QTextDocument takes -1 as no wrapping at all, so a width made negative by margins becomes 0.
  const qreal wanted = std::max(0, width);
  if (document_.textWidth() != wanted) document_.setTextWidth(wanted);
}

void WrappingText::setMaximumLines(int lines) {
  maximumLines_ = std::max(0, lines);
  sizeHint_ = QSize();
  updateGeometry();
  update();
}

int WrappingText::documentHeight() const {
  const int whole = static_cast<int>(std::ceil(document_.size().height()));
  if (maximumLines_ == 0) return whole;
  int seen = 0;
  for (QTextBlock block = document_.begin(); block.isValid(); block = block.next()) {
    const QTextLayout* lines = block.layout();
    if (lines == nullptr) continue;
    for (int index = 0; index < lines->lineCount(); ++index) {
      // Lines count on across blocks: with a limit of 3 and a first block of 2 lines, the second
      // block's first line ends the count. If that block starts at 40 and the line's bottom is at
      // 19.5 in it, the height is 60.
      if (++seen < maximumLines_) continue;
      const qreal bottom = lines->position().y() + lines->lineAt(index).rect().bottom();
      return std::min(whole, static_cast<int>(std::ceil(bottom)));
    }
  }
  return whole;
}

int WrappingText::heightForWidth(int width) const {
  const QMargins margins = contentsMargins();
  layOutAt(width - margins.left() - margins.right());
  return documentHeight() + margins.top() + margins.bottom();
}

QSize WrappingText::sizeHint() const {
  if (sizeHint_.isValid()) return sizeHint_;
  const QMargins margins = contentsMargins();
  const int horizontal = margins.left() + margins.right();
  // A label's guess: at most some eighty characters wide, narrower for a shorter text.
  const int cap = std::min(fontMetrics().averageCharWidth() * 80, maximumWidth() - horizontal);
  // Laid out at the cap first to learn the width the wrapped text really uses: with a cap of 560,
  // a text 120 wide hints 120. heightForWidth then lays it out again at that narrower width.
  layOutAt(cap);
  const int width = std::min(cap, static_cast<int>(std::ceil(document_.idealWidth())));
  sizeHint_ = QSize(width + horizontal, heightForWidth(width + horizontal));
  return sizeHint_;
}

QSize WrappingText::minimumSizeHint() const {
  const QSize hint = sizeHint();
  // Any one character fits: a long word never holds its row wider than it is.
  const QFontMetrics metrics = fontMetrics();
  return {std::min(hint.width(), metrics.maxWidth() + contentsMargins().left() + contentsMargins().right()),
          std::min(hint.height(), metrics.lineSpacing() + contentsMargins().top() + contentsMargins().bottom())};
}

QPoint WrappingText::documentOrigin() const {
  const QRect area = contentsRect();
  // sizeHint or heightForWidth may have left the document at another width, so it is laid out for
  // the real area here; painting and hit testing rely on this.
  layOutAt(area.width());
  // In a view 60 high, text 40 high leaves 20 and is centred at 10; taller text leaves 0 and
  // starts at the top.
  const int room = std::max(0, area.height() - documentHeight());
  int top = room / 2;
  if (alignment_ & Qt::AlignTop) top = 0;
  if (alignment_ & Qt::AlignBottom) top = room;
  return area.topLeft() + QPoint(0, top);
}

int WrappingText::positionAt(QPoint point) const {
  const QPoint inDocument = point - documentOrigin();
  // A fuzzy hit gives the nearest position, so a drag past the text's edge still moves the
  // selection; -1 for no hit becomes 0.
  const int position = document_.documentLayout()->hitTest(inDocument, Qt::FuzzyHit);
  return std::max(0, position);
}

QString WrappingText::anchorAt(QPoint point) const {
  const QPoint inDocument = point - documentOrigin();
  return document_.documentLayout()->anchorAt(inDocument);
}

void WrappingText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPoint origin = documentOrigin();
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette = palette();
  // A label draws its text in its foreground role.
  if (foregroundRole() != QPalette::Text && isEnabled()) {
    // The document layout draws text without a colour of its own in the Text role, so the
    // foreground role's colour, which tintLabel sets, is copied there. A disabled view keeps the
    // palette's own Text.
    context.palette.setColor(QPalette::Text, context.palette.color(foregroundRole()));
  }
  if (cursor_.hasSelection()) {
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    QAbstractTextDocumentLayout::Selection selection;
    selection.cursor = cursor_;
    selection.format.setBackground(context.palette.brush(group, QPalette::Highlight));
    selection.format.setForeground(context.palette.brush(group, QPalette::HighlightedText));
    QStyleOption option;
    option.initFrom(this);
    if (style()->styleHint(QStyle::SH_RichText_FullWidthSelection, &option, this)) {
      selection.format.setProperty(QTextFormat::FullWidthSelection, true);
    }
    context.selections.append(selection);
  }
  const QRect area = contentsRect().translated(-origin);
  painter.translate(origin);
  painter.setClipRect(area);
  context.clip = area;
  document_.documentLayout()->draw(&painter, context);
}

void WrappingText::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::FontChange:
      document_.setDefaultFont(font());
      sizeHint_ = QSize();
      updateGeometry();
      break;
    case QEvent::LayoutDirectionChange: {
      QTextOption option = document_.defaultTextOption();
      option.setTextDirection(layoutDirection());
      document_.setDefaultTextOption(option);
      break;
    }
    default: break;
  }
  QWidget::changeEvent(event);
}

bool WrappingText::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    // Copy and Select All go to the focused text before any shortcut that would take them.
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->matches(QKeySequence::Copy) && cursor_.hasSelection()) ||
        (key->matches(QKeySequence::SelectAll) && selectable())) {
      // An accepted override makes Qt deliver the key as a normal press, which keyPressEvent then
      // handles.
      event->accept();
      return true;
    }
  }
  return QWidget::event(event);
}

void WrappingText::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  const QPoint at = event->position().toPoint();
  // Only remembered here: the link is activated on release, if the pointer is still over the same
  // one.
  pressedLink_ = flags_.testFlag(Qt::LinksAccessibleByMouse) ? anchorAt(at) : QString();
  if (flags_.testFlag(Qt::TextSelectableByMouse)) {
    // Shift keeps the anchor and moves the other end of the selection; on a link it starts afresh,
    // so the press can still be a click.
    const bool extend = event->modifiers().testFlag(Qt::ShiftModifier) && pressedLink_.isEmpty();
    cursor_.setPosition(positionAt(at), extend ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    selecting_ = true;
    update();
  } else if (pressedLink_.isEmpty()) {
    event->ignore();
    return;
  }
  event->accept();
}

void WrappingText::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (flags_.testFlag(Qt::LinksAccessibleByMouse)) {
    if (!anchorAt(at).isEmpty()) {
      setCursor(Qt::PointingHandCursor);
    } else if (flags_.testFlag(Qt::TextSelectableByMouse)) {
      setCursor(Qt::IBeamCursor);
    } else {
      unsetCursor();
    }
  }
  if (selecting_ && event->buttons().testFlag(Qt::LeftButton)) {
    cursor_.setPosition(positionAt(at), QTextCursor::KeepAnchor);
    update();
    event->accept();
    return;
  }
  event->ignore();
}

void WrappingText::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || (!selecting_ && pressedLink_.isEmpty())) {
    event->ignore();
    return;
  }
  if (selecting_) cursor_.setPosition(positionAt(event->position().toPoint()), QTextCursor::KeepAnchor);
  selecting_ = false;
  // Cleared before the signal goes out, so a receiver that sets new text meets no press left over.
  const QString link = std::exchange(pressedLink_, QString());
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The selection clipboard exists only on some platforms, such as X11, where selecting text is
  // enough to paste it; text marked secret is kept out of it.
  if (cursor_.hasSelection() && clipboard->supportsSelection() &&
      !property(look::kSecretTextProperty).toBool()) {
    clipboard->setText(selectedText(), QClipboard::Selection);
  }
  event->accept();
  // A press that became a selection is not a click on the link.
  if (!link.isEmpty() && !cursor_.hasSelection() && anchorAt(event->position().toPoint()) == link) {
    emit linkActivated(link);
  }
}

void WrappingText::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !flags_.testFlag(Qt::TextSelectableByMouse)) {
    event->ignore();
    return;
  }
  cursor_.setPosition(positionAt(event->position().toPoint()));
  cursor_.select(QTextCursor::WordUnderCursor);
  update();
  event->accept();
}

void WrappingText::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy) && cursor_.hasSelection()) {
    copy();
    event->accept();
    return;
  }
  if (event->matches(QKeySequence::SelectAll) && selectable()) {
    selectAll();
    event->accept();
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      flags_.testFlag(Qt::LinksAccessibleByKeyboard)) {
    // Empty unless the selection covers exactly one link; the key then goes on to the base class.
    const QString link = selectedLink();
    if (!link.isEmpty()) {
      event->accept();
      emit linkActivated(link);
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void WrappingText::focusOutEvent(QFocusEvent* event) {
  // As a label: the selection goes when the focus moves on, not for a menu or another window.
  if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason &&
      cursor_.hasSelection()) {
    cursor_.clearSelection();
    update();
  }
  QWidget::focusOutEvent(event);
}

bool WrappingText::focusNextPrevChild(bool next) {
  // Tab walks the links first; when none is left in that direction, the base class moves the focus
  // on.
  if (flags_.testFlag(Qt::LinksAccessibleByKeyboard) && selectNeighbourLink(next)) return true;
  return QWidget::focusNextPrevChild(next);
}

bool WrappingText::selectNeighbourLink(bool next) {
  const std::vector<WrappingTextLink> links = wrappingTextLinks(document_);
  const int start = cursor_.selectionStart();
  const int end = cursor_.selectionEnd();
  const WrappingTextLink* chosen = nullptr;
  if (next) {
    // With links at 5 to 9 and 20 to 24 and the cursor at 0, Tab picks the first. From that link
    // the search starts at its end, 9, and picks the second; measured from its start it would pick
    // itself again.
    const bool onLink = !selectedLink().isEmpty();
    for (const WrappingTextLink& link : links) {
      if (onLink ? link.start >= end : link.start >= start) {
        chosen = &link;
        break;
      }
    }
  } else {
    for (auto it = links.rbegin(); it != links.rend(); ++it) {
      // Going back, the last link that ends at or before the selection wins: from 20 to 24 it is 5
      // to 9.
      if (it->end <= start) {
        chosen = &*it;
        break;
      }
    }
  }
  if (chosen == nullptr) return false;
  // Anchor first, then the far end: selectedLink matches only a selection with exactly the link's
  // bounds.
  cursor_.setPosition(chosen->start);
  cursor_.setPosition(chosen->end, QTextCursor::KeepAnchor);
  update();
  return true;
}

QString WrappingText::selectedLink() const {
  if (!cursor_.hasSelection()) return {};
  for (const WrappingTextLink& link : wrappingTextLinks(document_)) {
    if (link.start == cursor_.selectionStart() && link.end == cursor_.selectionEnd()) return link.href;
  }
  return {};
}

}  // namespace corvane::app::desktop
