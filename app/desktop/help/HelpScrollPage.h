#pragma once
// The scrolling page the help screens are built on.
#include <QVBoxLayout>

#include "app/desktop/help/HelpStack.h"

class QScrollArea;

namespace corvane::app::desktop::help {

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
