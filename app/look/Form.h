#pragma once
// The container of every settings-like screen: its content in grouped sections on the canvas,
// scrolling when it is taller than the window.
#include <functional>

#include <QScrollArea>

namespace corvane::app::look {

class Form : public QScrollArea {
  Q_OBJECT

 public:
  // `content` builds the form's content once; the form owns what it returns.
  explicit Form(const std::function<QWidget*()>& content, QWidget* parent = nullptr);

  QWidget* content() const { return content_; }

 private:
  QWidget* content_;
};

}  // namespace corvane::app::look
