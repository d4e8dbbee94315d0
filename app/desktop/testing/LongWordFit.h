#pragma once
// Whether text from outside shows whole in its window: a word longer than the window breaks inside
// itself within the window's width, the text as tall as its lines, and ordinary text still breaks
// between its words.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <QWidget>

#include "app/desktop/components/WrappingText.h"

namespace corvane::app::desktop::testing {

// Unbroken text, as a pasted key or a run of letters can be.
inline QString unbrokenWord(int length = 3000) {
  QString word;
  word.reserve(length);
  for (int index = 0; index < length; ++index) word += QChar(u'a' + index % 26);
  return word;
}

// A sentence of short words, long enough to wrap over several lines in a narrow window.
inline QString ordinarySentence() {
  return QStringLiteral("a sentence of short words that wraps between them and only there, over a few lines "
                        "in a narrow window, as ordinary text always has");
}

// Shows `window` offscreen at `width` and as tall as its layout asks, its layout settled.
inline void showAtWidth(QWidget& window, int width) {
  window.setFixedWidth(width);
  window.show();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  if (QLayout* layout = window.layout()) {
    layout->activate();
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->sizeHint().height();
    window.resize(width, std::max(height, window.minimumHeight()));
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// The laid-out lines of a document, in order.
inline QStringList laidOutLines(const QTextDocument& document) {
  QStringList lines;
  const QString text = document.toPlainText();
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    for (int index = 0; index < layout->lineCount(); ++index) {
      const QTextLine line = layout->lineAt(index);
      lines << text.mid(block.position() + line.textStart(), line.textLength());
    }
  }
  return lines;
}

// The width of a document's widest laid-out line.
inline qreal widestLine(const QTextDocument& document) {
  qreal widest = 0;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    for (int index = 0; index < layout->lineCount(); ++index) {
      widest = std::max(widest, layout->lineAt(index).naturalTextWidth());
    }
  }
  return widest;
}

// Success when `text`, shown in `window`, is a wrapping text lying within the window's width whose
// every line fits it and which is as tall as its lines.
inline ::testing::AssertionResult fitsInWindow(QWidget& window, QWidget* text) {
  if (text == nullptr) return ::testing::AssertionFailure() << "no such text";
  if (!text->isVisibleTo(&window)) return ::testing::AssertionFailure() << "the text is hidden";
  const int right = text->mapTo(&window, QPoint(text->width(), 0)).x();
  if (right > window.width()) {
    return ::testing::AssertionFailure() << "the text runs to " << right << " in a window " << window.width()
                                         << " wide";
  }
  auto* view = qobject_cast<WrappingText*>(text);
  if (view == nullptr) return ::testing::AssertionFailure() << "a " << text->metaObject()->className() << " breaks between words only";
  const int needed = view->heightForWidth(view->width());
  if (view->height() < needed) {
    return ::testing::AssertionFailure() << "the text is " << view->height() << " tall for " << needed << " of lines";
  }
  const QStringList lines = laidOutLines(view->document());
  if (lines.size() < 2) return ::testing::AssertionFailure() << "the long word stays on one line";
  for (QTextBlock block = view->document().begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    for (int index = 0; index < layout->lineCount(); ++index) {
      if (layout->lineAt(index).naturalTextWidth() > view->contentsRect().width() + 0.5) {
        return ::testing::AssertionFailure() << "line " << index << " is wider than the text";
      }
    }
  }
  if (lines.join(QString()) != view->plainText()) return ::testing::AssertionFailure() << "characters were lost";
  return ::testing::AssertionSuccess();
}

// Success when `text` is a wrapping text over several lines, each but the last ending at a space.
inline ::testing::AssertionResult wrapsBetweenWords(QWidget* text) {
  auto* view = qobject_cast<WrappingText*>(text);
  if (view == nullptr) return ::testing::AssertionFailure() << "not a wrapping text";
  const QStringList lines = laidOutLines(view->document());
  if (lines.size() < 2) return ::testing::AssertionFailure() << "one line: " << view->plainText().toStdString();
  for (qsizetype index = 0; index + 1 < lines.size(); ++index) {
    if (!lines[index].endsWith(u' ')) {
      return ::testing::AssertionFailure() << "broken inside a word: " << lines[index].toStdString();
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace corvane::app::desktop::testing
