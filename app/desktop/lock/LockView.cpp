/*
 * Builds the lock screen and keeps it in step with the lock. refresh() is where state becomes
 * display: it gathers what the lock reports, plus this view's last message and checking flag, into
 * LockScreenFacts, and lockScreenSpec() decides the text and the controls. The lock's changed
 * signal, the tick, a change of appearance and each PIN answer all lead there. A completed PIN
 * goes from the field to attempt(), is checked off the main thread and returns through answered().
 * The login password is asked for by the button, the first show or the application becoming
 * active, and askOwner() decides whether it applies.
 */
#include "app/desktop/lock/LockView.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>

#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/lock/LockTexts.h"
#include "app/desktop/lock/PinField.h"
#include "app/look/Palette.h"
#include "app/look/SymbolImage.h"

namespace corvane::app::desktop {
namespace {

constexpr int kMark = 64;
constexpr int kMarkRadius = 16;
constexpr std::chrono::milliseconds kTick{1000};
// Activation this soon after a prompt ended is the prompt's own closing.
constexpr double kPromptSettleSeconds = 1.0;

// Returns a null pixmap when the symbol is missing; the label's fixed size then keeps the layout
// as it is.
QPixmap roundedBrandMark() {
  const qreal ratio = 2.0;
  const std::optional<look::SymbolImage> symbol = look::SymbolImage::named("BrandMark");
  if (!symbol) return {};
  // The mark in its own colours: no tint.
  QPixmap mark = QPixmap::fromImage(symbol->image(kMark, std::nullopt, ratio));
  mark.setDevicePixelRatio(ratio);
  // mark.size() counts device pixels, so the copy is as large as the source. With the same ratio
  // set on it, the painter works in logical units and the clip can be given as 64 by 64.
  QPixmap rounded(mark.size());
  rounded.setDevicePixelRatio(ratio);
  rounded.fill(Qt::transparent);
  QPainter painter(&rounded);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(0, 0, kMark, kMark), kMarkRadius, kMarkRadius);
  painter.setClipPath(clip);
  painter.drawPixmap(0, 0, mark);
  return rounded;
}

}  // namespace

LockView::LockView(LockViewContext context, QWidget* parent) : QWidget(parent), context_(std::move(context)) {
  const look::CurrentAppearance& appearance = *context_.appearance;
  setAccessibleName(kLockTitle);
  fillBackground(appearance, this, look::Palette::canvas);

  auto* column = new QVBoxLayout(this);
  column->setSpacing(0);
  column->setContentsMargins(0, 0, 0, 16);
  column->addSpacing(24);
  // This stretch and its equal above the sign-out button share the spare height, which centres the
  // mark, texts and controls and leaves the button at the bottom.
  column->addStretch(1);

  auto* mark = new QLabel(this);
  mark->setPixmap(roundedBrandMark());
  mark->setFixedSize(kMark, kMark);
  column->addWidget(mark, 0, Qt::AlignHCenter);

  column->addSpacing(18);
  QLabel* title = plainLabel(kLockTitle, this);
  title->setFont(textFont(look::TextStyle::title2, QFont::Bold));
  title->setWordWrap(true);
  title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  column->addWidget(title);

  column->addSpacing(6);
  status_ = plainLabel({}, this);
  status_->setFont(textFont(look::TextStyle::subheadline));
  status_->setWordWrap(true);
  status_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // Keeps room for the status when it is empty or short, so the controls below move less as it
  // changes.
  status_->setMinimumHeight(40);
  status_->setContentsMargins(32, 0, 32, 0);
  column->addWidget(status_);

  // The field sits in a container so that hiding it takes its top margin away too; the unlock
  // button below is wrapped for the same reason.
  pinSpace_ = new QWidget(this);
  auto* pinColumn = new QVBoxLayout(pinSpace_);
  pinColumn->setContentsMargins(0, 20, 0, 0);
  pin_ = new PinField(appearance, pinSpace_);
  pinColumn->addWidget(pin_, 0, Qt::AlignHCenter);
  column->addWidget(pinSpace_);
  connect(pin_, &PinField::completed, this, &LockView::attempt);

  unlockSpace_ = new QWidget(this);
  auto* unlockColumn = new QVBoxLayout(unlockSpace_);
  unlockColumn->setContentsMargins(0, 28, 0, 0);
  unlock_ = new QPushButton(unlockSpace_);
  unlock_->setFont(textFont(look::TextStyle::headline));
  unlock_->setMinimumHeight(48);
  unlock_->setMaximumWidth(260);
  unlock_->setDefault(true);
  unlockColumn->addWidget(unlock_, 0, Qt::AlignHCenter);
  column->addWidget(unlockSpace_);
  connect(unlock_, &QPushButton::clicked, this, &LockView::askOwner);

  column->addSpacing(24);
  column->addStretch(1);
  signOut_ = new QPushButton(QStringLiteral("Sign out instead"), this);
  signOut_->setAccessibleName(QStringLiteral("Sign out instead"));
  signOut_->setFont(textFont(look::TextStyle::subheadline, QFont::DemiBold));
  signOut_->setFlat(true);
  signOut_->setMinimumHeight(44);
  signOut_->setCursor(Qt::PointingHandCursor);
  column->addWidget(signOut_, 0, Qt::AlignHCenter);
  connect(signOut_, &QPushButton::clicked, this, &LockView::confirmSignOut);

  // The callback uses the sign-out and unlock buttons and, through refresh(), the status and the
  // PIN field, so it is registered only after all of them are built.
  appearance.follow(this, [this, title, &appearance] {
    setTextColor(title, appearance.resolve(look::Palette::text));
    signOut_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                           " padding: 0 12px; }")
                                .arg(appearance.resolve(look::Palette::secondaryText).name()));
    unlock_->setIcon(symbolIcon("lock.open", appearance.resolve(look::Palette::text), 18));
    refresh();
  });
  connect(context_.lock, &lock::ChatLock::changed, this, [this] { refresh(); });
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) applicationBecameActive();
  });

  armTick();
  refresh();
}

LockView::~LockView() = default;

// The second's tick, on the main thread while the view lives.
void LockView::armTick() {
  // Each run arms the next. Without the tick a countdown would stand still, since passing time
  // alone changes nothing that the other callers of refresh() react to.
  tasks_.after(tick_, *context_.timers, kTick, [this] {
    refresh(false);
    armTick();
  });
}

void LockView::refresh(bool askAvailability) {
  // The lock is dereferenced unchecked here and elsewhere, so the context must carry one that
  // outlives the view.
  lock::ChatLock& lock = *context_.lock;
  LockScreenFacts facts;
  facts.unreadable = lock.unreadable();
  facts.countUnstored = lock.countUnstored();
  facts.checking = checking_;
  facts.method = lock.stored().method;
  facts.failures = lock.stored().failures;
  facts.waitingUntil = lock.waitingUntil();
  facts.message = message_;
  facts.now = lock.now();
  const LockScreenSpec spec = lockScreenSpec(facts);

  status_->setText(spec.status);
  status_->setAccessibleName(spec.status);
  setTextColor(status_, context_.appearance->resolve(spec.statusIsWarning ? look::Palette::danger
                                                                          : look::Palette::secondaryText));
  pinSpace_->setVisible(spec.controls == UnlockControls::pinEntry);
  pin_->setEnabled(spec.pinEntryEnabled);
  unlockSpace_->setVisible(spec.controls == UnlockControls::ownerCheckButton);
  // Whether the owner check is available is a question to PAM: asked when something changed, not
  // at every tick.
  if (askAvailability || unlock_->text().isEmpty()) {
    // An empty title means that none has been set yet, so the button gets one even on a refresh
    // that would skip the question.
    const QString unlockTitle = ownerCheckButtonTitle(lock.biometryName());
    unlock_->setText(unlockTitle);
    unlock_->setAccessibleName(unlockTitle);
  }
  // A disabled widget loses the keyboard focus. Taking it back once entry is enabled again, after
  // a check or a wait, lets the user type the next PIN without clicking the dots.
  if (spec.controls == UnlockControls::pinEntry && spec.pinEntryEnabled && isVisible() && !pin_->hasFocus()) {
    pin_->setFocus(Qt::OtherFocusReason);
  }
}

void LockView::attempt(const QString& pin) {
  // The field reports six digits but leaves emptying to its owner. Clearing comes before the
  // guard, so digits that arrive during a check are dropped rather than left standing.
  pin_->clear();
  if (checking_) return;
  // Set before the refresh, which reads it to disable the field until the answer is in.
  checking_ = true;
  refresh(false);
  // A right PIN unlocks, and the shell then removes the lock window with this view: the answer
  // comes on a later turn of the main thread, never inside the field's key handling.
  tasks_.run<lock::PinResult>(
      "checking a PIN", context_.lock->checkPin(pin.toStdString()),
      [this](const lock::PinResult& result) { answered(result); },
      [this](const std::exception_ptr&) { answered(lock::PinResult::notChecked()); });
}

// Runs for a failed check too, which arrives as notChecked(). The flag is dropped in both cases
// and before the refresh; otherwise the field would stay disabled.
void LockView::answered(const lock::PinResult& result) {
  checking_ = false;
  message_ = pinAttemptMessage(result);
  // Only a refused PIN shakes the dots; one that could not be checked does not.
  if (result.kind == lock::PinResult::Kind::wrong || result.kind == lock::PinResult::Kind::wait) pin_->shake();
  refresh();
}

// Does nothing for a PIN lock or an unreadable one, so callers need not look at the method first.
// The outcome has no handler here: the screen follows the lock's changed signal.
void LockView::askOwner() {
  if (context_.lock->stored().method != lock::Method::biometric || context_.lock->unreadable()) return;
  tasks_.run<bool>("unlocking with the login password", context_.lock->unlockWithBiometrics());
}

void LockView::applicationBecameActive() {
  lock::ChatLock& lock = *context_.lock;
  if (!lock.locked() || lock.authenticating()) return;
  // Without this pause, cancelling the prompt would activate the application and open the prompt
  // again. With a prompt settled at 10.0 s, activation at 10.4 s is ignored and at 11.5 s asks.
  if ((lock.now() - lock.settledAt()).count() <= kPromptSettleSeconds) return;
  askOwner();
}

void LockView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show reads again and asks; showing the view again later does neither. The read
  // must come before askOwner(), which gives up while the lock is unreadable.
  if (shownOnce_) return;
  shownOnce_ = true;
  // The keyring may have been unlocked since the lock read it.
  context_.lock->retryRead();
  refresh();
  askOwner();
}

void LockView::confirmSignOut() {
  // The box deletes itself on closing, which empties this guarded pointer: a second click while it
  // is open does nothing, and a later one opens a new box.
  if (confirmation_) return;
  auto* box = new QMessageBox(this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setIcon(QMessageBox::Warning);
  box->setWindowTitle(QStringLiteral("Sign out of Corvane Chat?"));
  box->setTextFormat(Qt::PlainText);
  box->setText(QStringLiteral("Sign out of Corvane Chat?"));
  box->setInformativeText(QStringLiteral(
      "This removes this device's copy of your messages. To read them here again, sign in and approve this device "
      "from another one, or use your recovery key."));
  box->setAccessibleName(QStringLiteral("Sign out of Corvane Chat?"));
  QPushButton* signOut = box->addButton(QStringLiteral("Sign out"), QMessageBox::DestructiveRole);
  signOut->setAccessibleName(QStringLiteral("Sign out"));
  QPushButton* cancel = box->addButton(QMessageBox::Cancel);
  cancel->setAccessibleName(QStringLiteral("Cancel"));
  // Cancel answers both Enter and Escape, so signing out takes a deliberate choice of the other
  // button.
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  connect(signOut, &QPushButton::clicked, this, [this] {
    if (context_.signOut) context_.signOut();
  });
  confirmation_ = box;
  // open() returns at once, unlike exec(), so no nested event loop runs inside the click handler.
  box->open();
}

QString LockView::status() const { return status_->text(); }
int LockView::shakes() const { return pin_->shakes(); }

}  // namespace corvane::app::desktop
