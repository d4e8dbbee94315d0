#include "app/desktop/shell/LockWindow.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace corvane::app::desktop {
namespace {

constexpr int kLockWindowWidth = 460;
constexpr int kLockWindowHeight = 560;

// A lock window: titled, closable and minimisable, not resizable. Closing it only hides it: the
// lock stays, and a launch or a second instance brings it back.
std::unique_ptr<QWidget> makeLockWindowFrame(std::unique_ptr<QWidget> content) {
  auto window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                                        Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint);
  window->setWindowTitle(QStringLiteral("Corvane Chat"));
  window->setAccessibleName(QStringLiteral("Lock window"));
  window->setFixedSize(kLockWindowWidth, kLockWindowHeight);
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  if (content) layout->addWidget(content.release());
  return window;
}

}  // namespace

bool lockWindowWanted(model::AppPhase phase, bool locked) { return phase == model::AppPhase::ready && locked; }

LockWindowController::LockWindowController(std::function<std::unique_ptr<QWidget>()> makeLockContent,
                                           QObject* parent)
    : QObject(parent), makeLockContent_(std::move(makeLockContent)) {}

LockWindowController::~LockWindowController() {
  if (lockWindow_ && qApp != nullptr) qApp->removeEventFilter(this);
}

void LockWindowController::lockWindowChanged(bool locked) {
  if (locked) {
    if (lockWindow_) return;
    lockWindow_ = makeLockWindowFrame(makeLockContent_ ? makeLockContent_() : nullptr);
    hidden_.clear();
    // Owners before the dialogs over them, so that a dialog comes back above its window.
    std::vector<QWidget*> owners;
    std::vector<QWidget*> owned;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window == lockWindow_.get() || !window->isVisible() || !window->isWindow()) continue;
      (window->parentWidget() == nullptr ? owners : owned).push_back(window);
    }
    for (QWidget* window : owners) hidden_.emplace_back(window);
    for (QWidget* window : owned) hidden_.emplace_back(window);
    for (const QPointer<QWidget>& window : hidden_) window->hide();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame = lockWindow_->frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      lockWindow_->move(frame.topLeft());
    }
    qApp->installEventFilter(this);
    raiseLockWindow();
    return;
  }
  if (!lockWindow_) return;
  qApp->removeEventFilter(this);
  std::vector<QPointer<QWidget>> restore;
  restore.swap(hidden_);
  for (const QPointer<QWidget>& window : restore) {
    if (!window) continue;
    // The person has just unlocked from the lock window in front: the chats come forward with it,
    // also a window that was minimised when the lock came.
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
  }
  lockWindow_->hide();
  lockWindow_.reset();
}

std::vector<QWidget*> LockWindowController::hiddenWindows() const {
  std::vector<QWidget*> windows;
  for (const QPointer<QWidget>& window : hidden_) {
    if (window) windows.push_back(window.data());
  }
  return windows;
}

bool LockWindowController::raiseLockWindow() {
  if (!lockWindow_) return false;
  // A lock window the person minimised comes back too: shown minimised, it would bring nothing forward.
  if (lockWindow_->isMinimized()) lockWindow_->setWindowState(lockWindow_->windowState() & ~Qt::WindowMinimized);
  lockWindow_->show();
  lockWindow_->raise();
  lockWindow_->activateWindow();
  return true;
}

bool LockWindowController::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && lockWindow_ && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->isWindow() && !belongsToLockWindow(widget)) holdBack(widget);
  }
  return QObject::eventFilter(watched, event);
}

bool LockWindowController::belongsToLockWindow(const QWidget* widget) const {
  for (const QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
    if (at == lockWindow_.get()) return true;
  }
  return false;
}

void LockWindowController::holdBack(QWidget* window) {
  // Menus and tooltips of the lock screen itself are windows too; only real windows wait.
  const Qt::WindowType type = window->windowType();
  if (type != Qt::Window && type != Qt::Dialog && type != Qt::Sheet) return;
  const bool known = std::any_of(hidden_.begin(), hidden_.end(),
                                 [window](const QPointer<QWidget>& held) { return held == window; });
  if (!known) hidden_.emplace_back(window);
  // Hidden after the show that is under way has finished.
  QTimer::singleShot(0, this, [held = QPointer<QWidget>(window), this] {
    if (held && lockWindow_) held->hide();
  });
}

}  // namespace corvane::app::desktop

