#pragma once
// A row of a help page that opens something (an article, the requests, a new request).
#include <string>

#include <QAbstractButton>
#include <QString>

#include "app/desktop/components/NotNull.h"
#include "app/desktop/components/WrappingText.h"
#include "app/look/CurrentAppearance.h"

namespace corvane::app::desktop::help {

// A row's title or caption as shown: cut, with "…", after 500 characters (the page it opens shows
// the whole).
QString rowText(const QString& text);

// A row that opens something: a title and, when given, a caption below in the muted colour, each
// cut after a few hundred characters; when given, a symbol in the accent colour leads the row.
class HelpRow final : public QAbstractButton {
  Q_OBJECT

 public:
  HelpRow(NotNull<const look::CurrentAppearance> appearance, const QString& title, const QString& caption,
          QWidget* parent = nullptr);
  HelpRow(NotNull<const look::CurrentAppearance> appearance, std::string symbol, const QString& title,
          QWidget* parent = nullptr);

  WrappingText* titleLabel() const { return title_; }
  WrappingText* captionLabel() const { return caption_; }
  const std::string& symbol() const { return symbol_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Return and Enter press the row as Space does, as they press the rows of every other list.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  NotNull<const look::CurrentAppearance> appearance_;
  WrappingText* title_;
  WrappingText* caption_;
  std::string symbol_;
};

}  // namespace corvane::app::desktop::help
