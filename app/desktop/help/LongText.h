#pragma once
// A reply or a summary from the help desk, cut when long.
#include <string>

#include <QPushButton>
#include <QString>
#include <QWidget>

#include "app/desktop/components/WrappingText.h"

namespace corvane::app::desktop::help {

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

}  // namespace corvane::app::desktop::help
