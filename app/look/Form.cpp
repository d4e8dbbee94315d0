#include "app/look/Form.h"

#include <QVBoxLayout>

namespace corvane::app::look {

Form::Form(const std::function<QWidget*()>& content, QWidget* parent)
    : QScrollArea(parent), content_(content ? content() : nullptr) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  // The grouped style: the content inset on the window's canvas, at its natural height.
  auto* page = new QWidget;
  page->setBackgroundRole(QPalette::Window);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(20, 20, 20, 20);
  if (content_ != nullptr) layout->addWidget(content_);
  layout->addStretch(1);
  setWidget(page);
}

}  // namespace corvane::app::look
