#include "app/look/Form.h"

#include <QVBoxLayout>

namespace corvane::app::look {

Form::Form(const std::function<QWidget*()>& content, QWidget* parent)
    : QScrollArea(parent), content_(content ? content() : nullptr) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  // Not a stop of its own: the keys go from what comes before the form straight to its first
  // control, and the form scrolls to show whichever control takes them.
  setFocusPolicy(Qt::NoFocus);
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
