#pragma once
// The pieces the help pages are made of: plain texts that wrap and whose colour follows the appearance,
// section headers, two-line rows that open something, and a scrolling page body.
#include <string>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/help/HelpStack.h"
#include "app/look/Color.h"

class QScrollArea;

namespace corvane::app::desktop::help {

// The appearance in force; a context without one (a bare page in a test) paints light.
look::Appearance appearanceIn(const HelpContext& context);

// A row's title or caption as shown: cut, with "…", after 500 characters (the page it opens shows
// the whole).
QString rowText(const QString& text);
// A section's header in the muted colour.
WrappingText* sectionHeader(const look::CurrentAppearance* appearance, const QString& text, QWidget* parent = nullptr);

// The line under a field whose text was cut to what the help desk takes: `sentence` in the danger
// colour, hidden; the field's owner shows it when the field's bound cuts and hides it at the next
// change.
WrappingText* fieldCutNote(const look::CurrentAppearance* appearance, const char* sentence, QWidget* parent = nullptr);

// A long text from the service (a reply, a summary): plain text, cut as a message's text is, with
// "Show more" below a cut one, which opens the whole as plain text in its own window.
class LongText final : public QWidget {
  Q_OBJECT

 public:
  // `wholeTitle`: the title of the whole text's window.
  explicit LongText(QWidget* parent = nullptr);

  void setText(std::string text, QString wholeTitle);
  WrappingText* label() const { return label_; }
  QPushButton* more() const { return more_; }

 private:
  WrappingText* label_;
  QPushButton* more_;
  std::string text_;
  QString wholeTitle_;
};

// A row that opens something: a title and, when given, a caption below in the muted colour, each
// cut after a few hundred characters; when given, a symbol in the accent colour leads the row.
class HelpRow final : public QAbstractButton {
  Q_OBJECT

 public:
  HelpRow(const look::CurrentAppearance* appearance, const QString& title, const QString& caption,
          QWidget* parent = nullptr);
  HelpRow(const look::CurrentAppearance* appearance, std::string symbol, const QString& title,
          QWidget* parent = nullptr);

  WrappingText* titleLabel() const { return title_; }
  WrappingText* captionLabel() const { return caption_; }
  const std::string& symbol() const { return symbol_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const look::CurrentAppearance* appearance_;
  WrappingText* title_;
  WrappingText* caption_;
  std::string symbol_;
};

// A page whose content scrolls; its body is rebuilt by the page when its state changes.
class HelpScrollPage : public HelpPage {
  Q_OBJECT

 public:
  HelpScrollPage(const HelpContext& context, QWidget* parent = nullptr);

 protected:
  QVBoxLayout* body() const { return body_; }
  // Removes everything below `keep` widgets from the body.
  void clearBody(int keep = 0);
  const HelpContext& context() const { return context_; }
  // The width the page's scroll bar takes from the body once it shows; 0 while it shows.
  int scrollBarToCome() const;

 private:
  HelpContext context_;
  QScrollArea* scroll_;
  QVBoxLayout* body_;
};

}  // namespace corvane::app::desktop::help
