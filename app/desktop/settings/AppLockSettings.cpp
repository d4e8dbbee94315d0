/*
 * Builds the app lock page and carries out what the user asks of it. A click becomes a request,
 * planLockRequest turns it into a plan, follow gets the current proof when the plan wants one, and
 * make starts the change. The page keeps no copy of the lock's settings: refresh reads the lock's
 * record again each time the lock signals a change. Work that waits runs as tasks on the lock, and
 * their results come back to the page as a problem text, empty when there is nothing to report.
 */
#include "app/desktop/settings/AppLockSettings.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/async/Task.h"
#include "app/desktop/components/FormButton.h"
#include "app/desktop/components/FormPage.h"
#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/SwitchRow.h"
#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/lock/PinSheets.h"
#include "app/desktop/settings/SettingsSheetRows.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

// An unlock option: its symbol and title, and a checkmark while its method is in use.
class OptionButton final : public QAbstractButton {
 public:
  OptionButton(NotNull<const look::CurrentAppearance> appearance, std::string_view symbol, const QString& title,
               QWidget* parent)
      : QAbstractButton(parent), appearance_(appearance), symbol_(symbol) {
    setText(title);
    setAccessibleName(title);
    setCheckable(false);
    // The mark follows the lock's record, not the click, so the button must not toggle by itself.
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  void setMarked(bool marked) {
    marked_ = marked;
    update();
  }
  bool marked() const { return marked_; }
  QSize sizeHint() const override { return {200, 32}; }

 protected:
  // The title starts at 28 and leaves 28 free on the right for the mark. At a width of 200 it ends
  // at 172, and the checkmark covers 180 to 194.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QColor text = resolved(appearance_, look::Palette::text);
    painter.drawPixmap(QPointF(4, (height() - 16) / 2.0), symbolPixmap(symbol_, text, 16, devicePixelRatioF()));
    painter.setPen(text);
    painter.drawText(QRect(28, 0, width() - 56, height()), Qt::AlignVCenter | Qt::AlignLeft, this->text());
    if (marked_) {
      painter.drawPixmap(QPointF(width() - 20, (height() - 14) / 2.0),
                         symbolPixmap("checkmark", resolved(appearance_, look::Palette::accent), 14, devicePixelRatioF()));
    }
    // QAbstractButton paints nothing of its own, so keyboard focus has to be drawn here. The inset
    // of 1 keeps the 1.5 wide line inside the widget.
    if (hasFocus()) {
      painter.setPen(QPen(resolved(appearance_, look::Palette::accent), 1.5));
      painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
  }

 private:
  NotNull<const look::CurrentAppearance> appearance_;
  // A view, not a copy: the symbol's name must outlive the button, as the string literals passed
  // in this document do.
  std::string_view symbol_;
  bool marked_ = false;
};

// A change the lock makes by itself (turning it off, or on with the login password), also when
// the page has gone meanwhile: the problem to show, or an empty text.
async::Task<QString> lockChanged(lock::ChatLock* lock, LockChange change) {
  if (change == LockChange::disable) {
    lock->disableLock();
    co_return QString();
  }
  if (change != LockChange::startBiometric) co_return QString();
  // Switching method keeps the delay in use, for example 300 seconds; turning the lock on from off
  // starts at 0, which is "Immediately".
  const int delay = lock->stored().enabled ? lock->stored().delay : 0;
  if (!co_await lock->enableBiometric(delay)) co_return ownerCheckFailedText();
  // The lock wrote its record already; a second write says whether the keyring took it.
  if (!lock->save()) co_return QString::fromUtf8(kLockNotSaved);
  co_return QString();
}

// The problem is filled only after a proof; without one it stays empty and the page shows nothing
// new.
struct LockChangeAnswer {
  bool proved = false;
  QString problem;
};

// The login password's proof, then the lock's own change. No proof is asked once the method has
// become the PIN while the task waited to run.
async::Task<LockChangeAnswer> changedAfterPassword(lock::ChatLock* lock, LockChange change) {
  LockChangeAnswer answer;
  if (lock->stored().method == lock::Method::pin) co_return answer;
  answer.proved = co_await lock->authenticate("Change the app lock");
  if (answer.proved) answer.problem = co_await lockChanged(lock, change);
  co_return answer;
}

}  // namespace

// Builds every section once, shown or not; refresh later only shows, hides and marks them. The
// page holds a reference to the lock, which must outlive it. The signals are connected after the
// layout because the layout creates the widgets they come from.
AppLockSettings::AppLockSettings(lock::ChatLock& lock, async::Executor& main,
                                 NotNull<const look::CurrentAppearance> appearance, QWidget* parent)
    : QWidget(parent), lock_(lock), main_(main), appearance_(appearance), switch_(nullptr), delay_(new QComboBox) {
  layOutFormPage(this, QStringLiteral("App lock"), PageTitle::none, [&](QVBoxLayout* sections, QWidget* content) {
    auto* first = pageSection(appearance_, {}, lockExplanation(lock_.biometryName()), content);
    switch_ = addSwitchRow(*first, appearance_, QStringLiteral("Lock Corvane Chat"));
    // Kept so that refresh can rewrite the text when the owner check appears or goes away.
    explanation_ = first->footer();
    sections->addWidget(first);

    methods_ = pageSection(appearance_, QStringLiteral("Unlock with"), {}, content);
    biometric_ = new OptionButton(appearance_, "lock.open", QString::fromUtf8(lock::ChatLock::kOwnerCheckName), content);
    pin_ = new OptionButton(appearance_, "circle.grid.3x3", QStringLiteral("Chat PIN"), content);
    changePin_ = new FormButton(appearance_, QStringLiteral("Change PIN"), FormButton::Role::normal, {}, content);
    methods_->addRow(biometric_);
    methods_->addRow(pin_);
    methods_->addRow(changePin_);
    sections->addWidget(methods_);

    delayGroup_ = pageSection(
        appearance_, {},
        QStringLiteral(
            "How long Chat can be in the background before it locks again. Chat always locks when it starts."),
        content);
    auto* delayRow = new QWidget(content);
    auto* delayLine = new QHBoxLayout(delayRow);
    delayLine->setContentsMargins(0, 0, 0, 0);
    delayLine->addWidget(plainLabel(QStringLiteral("Require unlock"), delayRow), 1);
    delay_->setAccessibleName(QStringLiteral("Require unlock"));
    // Rows are added in the table's order, so a row's index is also its index in lockDelayChoices.
    // Both the activated handler and refresh rely on this.
    for (const LockDelayChoice& choice : lockDelayChoices()) {
      delay_->addItem(QString::fromUtf8(choice.label), choice.seconds);
    }
    delayLine->addWidget(delay_);
    delayGroup_->addRow(delayRow);
    sections->addWidget(delayGroup_);

    note_ = pageSection(appearance_, {}, {}, content);
    note_->addRow(labelWithSymbol(appearance_, "info.circle", 14,
                                  QStringLiteral("After 10 wrong PINs, the only way back in is to sign out, which "
                                                 "removes this device's copy of your messages."),
                                  textFont(look::TextStyle::footnote), look::Palette::secondaryText, content));
    sections->addWidget(note_);

    problemGroup_ = pageSection(appearance_, {}, {}, content);
    problem_ = new WrappingText(content);
    problem_->setObjectName(QStringLiteral("lockProblem"));
    tintLabel(appearance_, problem_, look::Palette::danger);
    problemGroup_->addRow(problem_);
    sections->addWidget(problemGroup_);
    sections->addStretch(1);
  });

  // Qt emits clicked for the user's action but not for setChecked, so putting the switch back
  // here, or setting it in refresh, starts no new request.
  connect(switch_, &QCheckBox::clicked, this, [this](bool on) {
    // The switch shows the lock; a change that waits for a sheet or a check shows once made.
    switch_->setChecked(lock_.stored().enabled);
    setLockEnabled(on);
  });
  connect(biometric_, &QAbstractButton::clicked, this, [this] { choose(lock::Method::biometric); });
  connect(pin_, &QAbstractButton::clicked, this, [this] { choose(lock::Method::pin); });
  connect(changePin_, &QAbstractButton::clicked, this, &AppLockSettings::changePin);
  // Like clicked, activated comes only from the user, so setCurrentIndex in refresh does not write
  // the delay back to the lock.
  connect(delay_, &QComboBox::activated, this, [this](int index) {
    const auto choices = lockDelayChoices();
    if (index >= 0 && static_cast<std::size_t>(index) < choices.size()) {
      chooseDelay(choices[static_cast<std::size_t>(index)].seconds);
    }
  });
  connect(&lock_, &lock::ChatLock::changed, this, &AppLockSettings::refresh);
  // Hides the empty problem section before the page is first seen.
  setProblem({});
  refresh();
}

QString AppLockSettings::explanation() const { return explanation_->text(); }

// isVisibleTo asks whether the section would show if the page did, so this also answers before the
// page is on screen.
QString AppLockSettings::problem() const { return problemGroup_->isVisibleTo(this) ? problem_->text() : QString(); }

// Rows inside a hidden section count as hidden too, so the list is empty while the lock is off.
// With a PIN in use and no owner check it is "Chat PIN ✓", "Change PIN". The cast gives null for
// the Change PIN button, which carries no mark.
QStringList AppLockSettings::optionTitles() const {
  QStringList titles;
  for (QAbstractButton* each : {biometric_, pin_, changePin_}) {
    if (!each->isVisibleTo(this)) continue;
    auto* option = dynamic_cast<OptionButton*>(each);
    titles.append(each->text() + (option && option->marked() ? QStringLiteral(" ✓") : QString()));
  }
  return titles;
}

void AppLockSettings::refresh() {
  const lock::Stored& stored = lock_.stored();
  const std::optional<std::string> name = lock_.biometryName();
  switch_->setChecked(stored.enabled);
  explanation_->setText(lockExplanation(name));
  methods_->setVisible(stored.enabled);
  delayGroup_->setVisible(stored.enabled);
  note_->setVisible(stored.enabled);
  const std::vector<UnlockOption> options = unlockOptions(stored, name);
  // These two rows are not in every list of options, so they are hidden first and shown again only
  // if listed. The PIN row is always listed and needs no hiding.
  biometric_->hide();
  changePin_->hide();
  for (const UnlockOption& option : options) {
    switch (option.kind) {
      case UnlockOptionKind::biometric:
        biometric_->show();
        static_cast<OptionButton*>(biometric_)->setMarked(option.checked);
        break;
      case UnlockOptionKind::pin: static_cast<OptionButton*>(pin_)->setMarked(option.checked); break;
      case UnlockOptionKind::changePin: changePin_->show(); break;
    }
  }
  // A stored delay outside the table gives -1, which leaves the box with no selection instead of
  // showing a wrong delay.
  const std::optional<int> index = lockDelayIndex(stored.delay);
  delay_->setCurrentIndex(index.value_or(-1));
}

void AppLockSettings::setProblem(const QString& text) {
  problem_->setPlainText(text);
  problem_->setAccessibleName(text);
  problemGroup_->setVisible(!text.isEmpty());
}

void AppLockSettings::setLockEnabled(bool on) {
  follow(planLockRequest(lock_.stored(), lock_.biometryName().has_value(),
                         on ? LockRequest::switchOn : LockRequest::switchOff));
}

void AppLockSettings::choose(lock::Method method) {
  follow(planLockRequest(lock_.stored(), lock_.biometryName().has_value(),
                         method == lock::Method::pin ? LockRequest::choosePin : LockRequest::chooseBiometric));
}

void AppLockSettings::changePin() {
  follow(planLockRequest(lock_.stored(), lock_.biometryName().has_value(), LockRequest::changePin));
}

// Starts from a copy of the whole record, so the method and the on or off state stay as they are.
void AppLockSettings::chooseDelay(int seconds) {
  lock::Stored next = lock_.stored();
  next.delay = seconds;
  lock_.setStored(next);
  if (!lock_.save()) setProblem(QString::fromUtf8(kLockNotSaved));
}

// Three ways lead on from here: straight to make, through the PIN sheet, or through the login
// password's task. Which proof is asked depends on the method stored now, not on the one being
// chosen.
void AppLockSettings::follow(LockPlan plan) {
  if (plan.change == LockChange::nothing) return;
  if (!plan.confirmFirst) {
    make(plan.change);
    return;
  }
  if (lock_.stored().method == lock::Method::pin) {
    const LockChange change = plan.change;
    auto* sheet = new ConfirmPinView(
        *appearance_, lock_, main_,
        tasks_.bound([this, change] {
          // After the confirmation has closed, so a PIN sheet never opens over it.
          QMetaObject::invokeMethod(this, [this, change] { make(change); }, Qt::QueuedConnection);
        }),
        window());
    // open returns at once, so the sheet outlives this call and has to delete itself when it
    // closes.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return;
  }
  // The lock's own change is made also when the page closes during the login password's prompt;
  // only a new PIN needs the page.
  const LockChange change = plan.change;
  tasks_.run<LockChangeAnswer>(
      "changing the app lock after the login password", changedAfterPassword(&lock_, change),
      [this, change](const LockChangeAnswer& answer) {
        // A refused or cancelled prompt leaves the lock and the page as they were.
        if (!answer.proved) return;
        // The task proved the password but changed nothing for a PIN, so the sheet for the new one
        // opens now.
        if (change == LockChange::startPin) {
          make(change);
        } else {
          setProblem(answer.problem);
        }
      },
      [this, change](const std::exception_ptr&) {
        if (change == LockChange::startBiometric) setProblem(ownerCheckFailedText());
      });
}

// Runs after any proof the plan asked for and asks for none of the current method itself. The old
// problem is cleared first, so a text seen afterwards belongs to this change.
void AppLockSettings::make(LockChange change) {
  setProblem({});
  if (change == LockChange::startPin) {
    openSetPin();
    return;
  }
  if (change == LockChange::disable) {
    lock_.disableLock();
    return;
  }
  tasks_.run<QString>(
      "changing the app lock", lockChanged(&lock_, change), [this](const QString& problem) { setProblem(problem); },
      [this, change](const std::exception_ptr&) {
        if (change == LockChange::startBiometric) setProblem(ownerCheckFailedText());
      });
}

// Nothing in the lock changes until a PIN comes back through pinChosen; closing the sheet without
// one leaves the record alone.
void AppLockSettings::openSetPin() {
  auto* sheet = new SetPinView(
      *appearance_, tasks_.bound([this](const QString& pin) { pinChosen(pin); }), window());
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->open();
}

void AppLockSettings::pinChosen(const QString& pin) {
  // The PIN is derived on the pool; the lock stores it also when the page closed meanwhile.
  tasks_.run<std::optional<bool>>(
      "storing the app lock's PIN", lock_.storePin(pin.toStdString()),
      [this](std::optional<bool> stored) {
        // The empty answer must be tested before the value is read. Empty reports that the PIN was
        // not saved, false that the lock was not, and true leaves the page without a problem.
        if (!stored) {
          setProblem(QString::fromUtf8(kPinNotSaved));
        } else if (!*stored) {
          setProblem(QString::fromUtf8(kLockNotSaved));
        }
      },
      [this](const std::exception_ptr&) { setProblem(QString::fromUtf8(kPinNotSaved)); });
}

}  // namespace corvane::app::desktop
