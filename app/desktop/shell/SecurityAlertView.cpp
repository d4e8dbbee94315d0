/*
 * Builds a sheet of two pages, the alert and the new recovery key, and runs the lock-down between
 * them. A click leads to startLockDown(), which runs the caller's task through runLockDown() and
 * brings its answer to finishLockDown(). Those steps only change busy_, code_ and problem_;
 * render() turns the three into what the widgets show. Once code_ is set, it also keeps reject()
 * and closeEvent() from closing the sheet.
 */
#include "app/desktop/shell/SecurityAlertView.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <stdexcept>

#include "app/async/Run.h"
#include "app/desktop/components/ApplicationStyle.h"
#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/shell/SecurityAlertTexts.h"
#include "app/kit/service/UserMessage.h"
#include "app/look/Palette.h"
#include "app/look/Pasteboard.h"
#include "app/look/SymbolImage.h"

namespace corvane::app::desktop {
namespace {

constexpr int kSecurityAlertSymbolSide = 40;

// The service's time, problem and key are outside text: a long word breaks inside itself.
WrappingText* securityAlertLabel(const QString& text, const QString& name, QWidget* parent) {
  auto* label = new WrappingText(parent);
  label->setAccessibleName(name);
  label->setPlainText(text);
  return label;
}

// The heading is its own accessible name, which setting another text later would not change.
WrappingText* securityAlertHeading(const QString& text, QWidget* parent) {
  WrappingText* label = securityAlertLabel(text, text, parent);
  label->setFont(textFont(look::TextStyle::title3, QFont::Bold));
  return label;
}

}  // namespace

SecurityAlertView::SecurityAlertView(model::SecurityAlert alert, LockDown lockDown, async::Executor& mainThread,
                                     const look::CurrentAppearance& appearance, QWidget* parent)
    : QDialog(parent), alert_(std::move(alert)), lockDown_(std::move(lockDown)), mainThread_(mainThread) {
  setWindowModality(Qt::WindowModal);
  setWindowTitle(QStringLiteral("Security alert"));
  setAccessibleName(QStringLiteral("Security alert"));
  setMinimumWidth(420);
  // Reads the member, as the parameter has been moved from by now.
  const SecurityAlertTexts texts = securityAlertTexts(alert_.kind);

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(16);
  auto* symbol = new QLabel(this);
  symbol->setAccessibleName(QStringLiteral("Warning"));
  // A symbol that is missing or can't be drawn leaves the label without a picture; the sheet works
  // all the same.
  if (const auto shield = look::SymbolImage::named("exclamationmark.shield.fill"); shield && shield->drawable()) {
    symbol->setPixmap(QPixmap::fromImage(
        shield->image(kSecurityAlertSymbolSide, QColor(0xFF, 0x95, 0x00), devicePixelRatioF())));
  }
  layout->addWidget(symbol);

  pages_ = new QStackedWidget(this);
  layout->addWidget(pages_);
  layout->addStretch(1);

  // What happened, and the two answers.
  auto* alertPage = new QWidget(pages_);
  auto* alertLayout = new QVBoxLayout(alertPage);
  alertLayout->setContentsMargins(0, 0, 0, 0);
  alertLayout->setSpacing(16);
  alertLayout->addWidget(securityAlertHeading(QString::fromStdString(texts.title), alertPage));
  if (alert_.at) {
    WrappingText* at = securityAlertLabel(QString::fromStdString(*alert_.at), QStringLiteral("Time"), alertPage);
    // A palette holds a plain colour, so it has to be resolved again for another appearance. The
    // callback keeps a reference to the appearance, which must last as long as the callback can
    // run.
    appearance.follow(at, [at, &appearance] {
      QPalette palette = at->palette();
      palette.setColor(QPalette::WindowText, appearance.resolve(look::Palette::secondaryText));
      at->setPalette(palette);
    });
    at->setFont(textFont(look::TextStyle::footnote));
    alertLayout->addWidget(at);
  }
  alertLayout->addWidget(securityAlertLabel(QString::fromStdString(texts.explanation),
                                            QStringLiteral("Explanation"), alertPage));
  problemLabel_ = securityAlertLabel({}, QStringLiteral("Problem"), alertPage);
  QPalette problemPalette = problemLabel_->palette();
  problemPalette.setColor(QPalette::WindowText, QColor(0xD7, 0x26, 0x2E));
  problemLabel_->setPalette(problemPalette);
  alertLayout->addWidget(problemLabel_);
  lockDownButton_ = new QPushButton(QString::fromStdString(texts.lockDownButton), alertPage);
  lockDownButton_->setAccessibleName(QString::fromStdString(texts.lockDownButton));
  // A dialog's push buttons are auto-default, so without this Return could press the button and
  // start the lock-down.
  lockDownButton_->setAutoDefault(false);
  markDestructive(lockDownButton_);
  alertLayout->addWidget(lockDownButton_);
  auto* itWasMe = new QPushButton(QStringLiteral("It was me"), alertPage);
  itWasMe->setAccessibleName(QStringLiteral("It was me"));
  itWasMe->setAutoDefault(false);
  alertLayout->addWidget(itWasMe, 0, Qt::AlignHCenter);
  // The first page added has index 0 and the key's page below has 1; render() relies on this
  // order.
  pages_->addWidget(alertPage);

  // The new recovery key.
  auto* keyPage = new QWidget(pages_);
  auto* keyLayout = new QVBoxLayout(keyPage);
  keyLayout->setContentsMargins(0, 0, 0, 0);
  keyLayout->setSpacing(16);
  keyLayout->addWidget(securityAlertHeading(QString::fromUtf8(kNewKeyTitle), keyPage));
  keyLayout->addWidget(securityAlertLabel(QString::fromUtf8(kNewKeyAdvice), QStringLiteral("Advice"), keyPage));
  keyLabel_ = securityAlertLabel({}, QStringLiteral("Recovery key"), keyPage);
  keyLabel_->setFont(monospacedFont(look::TextStyle::body));
  keyLabel_->setAlignment(Qt::AlignCenter);
  // Lets the key be selected and copied by hand, besides the Copy button.
  keyLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  keyLabel_->setContentsMargins(12, 12, 12, 12);
  // Without this the label would not paint the Window colour set below.
  keyLabel_->setAutoFillBackground(true);
  appearance.follow(keyLabel_, [label = keyLabel_, &appearance] {
    QPalette keyPalette = label->palette();
    keyPalette.setColor(QPalette::Window, appearance.resolve(look::Palette::surface));
    label->setPalette(keyPalette);
  });
  keyLayout->addWidget(keyLabel_);
  auto* copy = new QPushButton(QStringLiteral("Copy"), keyPage);
  copy->setAccessibleName(QStringLiteral("Copy"));
  copy->setAutoDefault(false);
  keyLayout->addWidget(copy, 0, Qt::AlignLeft);
  auto* saved = new QPushButton(QStringLiteral("I saved it"), keyPage);
  saved->setAccessibleName(QStringLiteral("I saved it"));
  keyLayout->addWidget(saved, 0, Qt::AlignLeft);
  pages_->addWidget(keyPage);

  connect(lockDownButton_, &QPushButton::clicked, this, &SecurityAlertView::startLockDown);
  // Closes the sheet even while a lock-down runs; its key still comes back when it ends.
  connect(itWasMe, &QPushButton::clicked, this, [this] { QDialog::reject(); });
  connect(copy, &QPushButton::clicked, this, [this] {
    if (code_) look::copySecretToPasteboard(QString::fromStdString(*code_));
  });
  // accept() does not pass through reject(), so this button can close the sheet while the key
  // shows.
  connect(saved, &QPushButton::clicked, this, [this] { QDialog::accept(); });
  // Sets the first state: the alert page, no problem and the button enabled.
  render();
}

// Escape ends up here. Before there is a key it closes the sheet as usual, even during a
// lock-down.
void SecurityAlertView::reject() {
  if (code_) return;
  QDialog::reject();
}

// A close event counts as accepted unless it is ignored, so returning alone would let the window
// close with the key.
void SecurityAlertView::closeEvent(QCloseEvent* event) {
  if (code_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// A second click while one runs, or once there is a key, starts nothing. After a failure both are
// clear, so the lock-down can be tried again.
void SecurityAlertView::startLockDown() {
  if (busy_ || code_) return;
  busy_ = true;
  // Disables the button before the task starts.
  render();
  // The lockdown runs to its end; the sheet shows its answer while it lives.
  tasks_.run<LockDownAnswer>("account lockdown", runLockDown(lockDown_, alert_), [this](LockDownAnswer answer) {
    finishLockDown(std::move(answer.code), std::move(answer.problem));
  });
}

// Static, with its arguments taken by value: the coroutine keeps its own copies and touches
// nothing of the dialog, so it does not depend on the sheet while it is suspended.
async::Task<SecurityAlertView::LockDownAnswer> SecurityAlertView::runLockDown(LockDown lockDown,
                                                                              model::SecurityAlert alert) {
  LockDownAnswer answer;
  try {
    // Calling an empty function would throw a less helpful error. Thrown inside the try, this one
    // becomes a problem sentence like other failures.
    if (!lockDown) throw std::runtime_error("The account can't be locked down now.");
    answer.code = co_await lockDown(std::move(alert));
  } catch (...) {
    logFailure("account lockdown", std::current_exception());
    // When the lock-down throws, the assignment to code never happens, so an answer holds either a
    // key or a problem.
    answer.problem = kit::userMessage(std::current_exception());
  }
  co_return answer;
}

// Runs for an answer of either sort. A failure that arrives after the sheet was closed is stored
// but doesn't open it again; only a key does.
void SecurityAlertView::finishLockDown(std::optional<std::string> code, std::optional<std::string> problem) {
  busy_ = false;
  if (code) {
    code_ = std::move(code);
  } else {
    problem_ = std::move(problem);
  }
  // Drawn before the sheet may open again, so that it comes back on the key's page.
  render();
  // Closed with "It was me" meanwhile: the new key must not be lost, so the sheet comes back.
  if (code_ && !isVisible()) open();
  // Sent last, when busy(), code() and problem() already give the outcome.
  emit lockDownEnded();
}

// Depends only on code_, problem_ and busy_, so it can be called after any change to them and
// repeated without harm. With a key it shows page 1, whatever problem an earlier try left.
void SecurityAlertView::render() {
  pages_->setCurrentIndex(code_ ? 1 : 0);
  problemLabel_->setVisible(problem_.has_value());
  problemLabel_->setPlainText(QString::fromStdString(problem_.value_or("")));
  lockDownButton_->setEnabled(!busy_);
  keyLabel_->setPlainText(QString::fromStdString(code_.value_or("")));
}

}  // namespace corvane::app::desktop
