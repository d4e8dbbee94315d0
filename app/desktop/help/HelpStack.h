#pragma once
// The help screens' navigation: pages on a stack under one header with "Back" (Alt+Left), the top
// page's title and its tools. A page pushed on top hides the one below; going back deletes it and
// shows the one below again, which reloads. "Refresh" (F5) reloads the top page.
#include <functional>

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include "app/desktop/components/WrappingText.h"
#include "app/desktop/help/HelpScreenModel.h"

class QHBoxLayout;

namespace corvane::app::desktop {
class PageStack;
}

namespace corvane::app::desktop::help {

class HelpStack;

class HelpPage : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

  virtual QString title() const = 0;
  // The header's tools while this page is on top; the page owns them and shows those that apply
  // when it appears.
  virtual QList<QWidget*> tools() { return {}; }
  // Shown on top: when pushed, and again when the page above it goes.
  virtual void appeared() {}
  // "Refresh": loads again.
  virtual void refresh() {}

  HelpStack* stack() const { return stack_; }

 signals:
  void titleChanged();

 private:
  friend class HelpStack;
  HelpStack* stack_ = nullptr;
};

class HelpStack final : public QWidget {
  Q_OBJECT

 public:
  HelpStack(HelpContext context, HelpPage* root, QWidget* parent = nullptr);

  const HelpContext& context() const { return context_; }
  void push(HelpPage* page);
  // Back: the page below, or the leave action at the root.
  void back();
  // What "Back" does at the root; none: no "Back" there.
  void setLeave(std::function<void()> leave);
  // Whether the root page's title shows in the header. A host whose own header already names the
  // help page (the settings sheet's) hides it: the header then shows only over a pushed page.
  void setRootTitled(bool titled);
  // Whether the header row shows now.
  bool headerShown() const;

  HelpPage* top() const;
  int depth() const;

 private:
  void adopt(HelpPage* page);
  void showTop();
  void showHeader();

  HelpContext context_;
  QWidget* header_;
  QToolButton* back_;
  WrappingText* title_;
  QHBoxLayout* tools_;
  PageStack* pages_;
  QList<QPointer<QWidget>> shownTools_;
  QPointer<HelpPage> toolsOwner_;
  std::function<void()> leave_;
  bool rootTitled_ = true;
};

}  // namespace corvane::app::desktop::help
