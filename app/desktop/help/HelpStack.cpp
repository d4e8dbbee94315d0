/*
 * Shows one page at a time and keeps a shared header in step with it. push() and back() change the
 * PageStack, whose topChanged signal runs showTop(): it swaps the tools and title, lets
 * showHeader() settle what is visible, then tells the page it has appeared. Tools sit in the
 * header only while their page is on top, tracked by shownTools_ and toolsOwner_. A page must pass
 * through adopt() before it is shown.
 */
#include "app/desktop/help/HelpStack.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QVBoxLayout>

#include "app/desktop/components/PageStack.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/help/HelpRow.h"
#include "app/look/CurrentAppearance.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop::help {

HelpStack::HelpStack(HelpContext context, HelpPage* root, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      header_(new QWidget(this)),
      back_(new QToolButton(header_)),
      title_(new WrappingText(header_)),
      tools_(new QHBoxLayout),
      pages_(new PageStack(root, this)) {
  back_->setText(QStringLiteral("Back"));
  back_->setAccessibleName(QStringLiteral("Back"));
  back_->setAutoRaise(true);
  back_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  connect(back_, &QToolButton::clicked, this, &HelpStack::back);
  title_->setAccessibleName(QStringLiteral("Help title"));
  // Help reads the same in its sheet and in the home window's pane.
  setFont(textFont(look::TextStyle::body));
  title_->setFont(textFont(look::TextStyle::title3, QFont::Bold));

  auto* header = new QHBoxLayout(header_);
  header->setContentsMargins(12, 8, 12, 8);
  header->addWidget(back_);
  header->addWidget(title_, 1);
  tools_->setSpacing(8);
  header->addLayout(tools_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(header_);
  layout->addWidget(pages_, 1);

  auto* backAction = new QAction(QStringLiteral("Back"), this);
  backAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
  backAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(backAction, &QAction::triggered, this, [this] {
    // The shortcut acts only when the button could be clicked; a hidden header hides the button
    // too.
    if (back_->isVisible()) back();
  });
  addAction(backAction);
  auto* refresh = new QAction(QStringLiteral("Refresh"), this);
  refresh->setShortcut(QKeySequence(QKeySequence::Refresh));
  refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(refresh, &QAction::triggered, this, [this] {
    if (HelpPage* page = top()) page->refresh();
  });
  addAction(refresh);

  context_.appearance->follow(this, [this] {
    QPalette palette = title_->palette();
    palette.setColor(QPalette::WindowText, context_.appearance->resolve(look::Palette::text));
    title_->setPalette(palette);
  });
  connect(pages_, &PageStack::topChanged, this, &HelpStack::showTop);
  // The root was handed to the PageStack before topChanged was connected, so it is adopted and
  // shown by hand here.
  adopt(root);
  showTop();
}

void HelpStack::adopt(HelpPage* page) {
  page->stack_ = this;
  connect(page, &HelpPage::titleChanged, this, [this, page] {
    // A covered page's new title is ignored for now; showTop() reads it afresh when that page is
    // on top again.
    if (page == top()) title_->setPlainText(rowText(page->title()));
  });
}

void HelpStack::push(HelpPage* page) {
  // Comes first so that stack() already answers when showTop() calls the page's appeared().
  adopt(page);
  pages_->push(page);
}

void HelpStack::back() {
  if (pages_->atRoot()) {
    if (leave_) leave_();
    return;
  }
  pages_->back();
}

void HelpStack::setLeave(std::function<void()> leave) {
  leave_ = std::move(leave);
  showHeader();
}

void HelpStack::setRootTitled(bool titled) {
  rootTitled_ = titled;
  showHeader();
}

// Depends on the depth, leave_, rootTitled_ and shownTools_, so it runs again after each of them
// changes. With an untitled root, no leave action and no tools, the whole header goes; pushing a
// page brings it back with "Back".
void HelpStack::showHeader() {
  back_->setVisible(!pages_->atRoot() || leave_);
  // At the root of a host that names the page itself, a header of the title alone would say it twice.
  header_->setVisible(!pages_->atRoot() || rootTitled_ || leave_ || !shownTools_.isEmpty());
}

// Asked relative to the stack, so the answer holds even while the stack itself is not on screen.
bool HelpStack::headerShown() const { return header_->isVisibleTo(this); }

int HelpStack::depth() const { return pages_->depth(); }

HelpPage* HelpStack::top() const { return qobject_cast<HelpPage*>(pages_->top()); }

void HelpStack::showTop() {
  // Tools go back to the page that owns them (a page going away takes its own with it).
  for (const QPointer<QWidget>& tool : shownTools_) {
    if (!tool) continue;
    tools_->removeWidget(tool);
    // The tool stays explicitly hidden from here on, so its page has to show it again in
    // appeared().
    tool->hide();
    if (toolsOwner_) {
      tool->setParent(toolsOwner_);
    } else {
      // The header became the tool's parent when it was added, so with its page gone nothing else
      // would remove it before the header itself goes.
      tool->deleteLater();
    }
  }
  shownTools_.clear();
  HelpPage* page = top();
  // Changed only after the loop above, which needs the previous owner to hand the old tools back.
  toolsOwner_ = page;
  if (!page) {
    showHeader();
    return;
  }
  // A title from the help desk wraps, and is cut as a row is so that the page still shows below it.
  title_->setPlainText(rowText(page->title()));
  for (QWidget* tool : page->tools()) {
    shownTools_.append(QPointer<QWidget>(tool));
    tools_->addWidget(tool);
  }
  showHeader();
  // Last, so the page finds its title and tools already in the header when it starts its own work.
  page->appeared();
}

}  // namespace corvane::app::desktop::help
