/*
 * Builds a page whose rows sit in body_, a layout nested inside the scroll area's content widget.
 * A page fills that layout and empties it through clearBody() before building it again.
 */
#include "app/desktop/help/HelpScrollPage.h"

#include <QScrollArea>
#include <QScrollBar>

#include "app/desktop/components/RetireWidget.h"

namespace corvane::app::desktop::help {

HelpScrollPage::HelpScrollPage(const HelpContext& context, QWidget* parent)
    : HelpPage(parent), context_(context), scroll_(new QScrollArea(this)), body_(nullptr) {
  // The body keeps its natural height at the top; the space below it stays empty.
  auto* content = new QWidget;
  auto* outer = new QVBoxLayout(content);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* host = new QWidget;
  body_ = new QVBoxLayout(host);
  body_->setContentsMargins(16, 8, 16, 16);
  body_->setSpacing(6);
  outer->addWidget(host);
  outer->addStretch(1);
  scroll_->setWidget(content);
  // Lets the content follow the viewport's width; otherwise it would keep its own size when the
  // window is resized.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll_);
}

void HelpScrollPage::clearBody(int keep) { retireLayoutItems(body_, keep); }

int HelpScrollPage::scrollBarToCome() const {
  const QScrollBar* bar = scroll_->verticalScrollBar();
  // A visible bar counts as already taken from the width; a hidden one is judged by its size hint.
  return bar->isVisible() ? 0 : bar->sizeHint().width();
}

}  // namespace corvane::app::desktop::help
