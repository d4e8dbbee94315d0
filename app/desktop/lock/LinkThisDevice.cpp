/*
 * Builds the linking step and runs two independent ways to link side by side: a polled request
 * another device approves, and a typed recovery key. The constructor starts the polling task,
 * which reports through hooks that swap the busy bar, QR code, numbers and waiting label. The key
 * attempt starts from the button, with `working_` barring a second one while it runs. Both report
 * problems in the same failure section, and both have the model read the keys again after linking.
 */
#include "app/desktop/lock/LinkThisDevice.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <exception>
#include <utility>

#include "app/desktop/components/FailureBanner.h"
#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/lock/FailureSection.h"
#include "app/desktop/lock/KeysRules.h"
#include "app/desktop/lock/LinkTask.h"
#include "app/desktop/lock/QRCode.h"
#include "app/desktop/lock/RecoveryKeyField.h"
#include "app/kit/service/UserMessage.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

// Builds all widgets before starting the link task at the end, because its hooks write to the
// progress bar, the rows and the failure section.
LinkThisDevice::LinkThisDevice(KeysContext context, QWidget* parent) : QWidget(parent), context_(std::move(context)) {
  const look::CurrentAppearance& appearance = *context_.appearance;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(18);

  auto* fromDevice = new FormSection(&appearance, qtText(keys_text::kFromAnotherDevice), this);
  QLabel* explanation = textLabel(appearance, qtText(keys_text::kLinkExplanation),
                                  textFont(look::TextStyle::subheadline), look::Palette::text, fromDevice);
  explanation->setWordWrap(true);
  fromDevice->rows()->addWidget(explanation);
  progress_ = new QProgressBar(fromDevice);
  progress_->setRange(0, 0);  // busy
  progress_->setTextVisible(false);
  progress_->setAccessibleName(QStringLiteral("Starting a link request"));
  fromDevice->rows()->addWidget(progress_);

  // The code and the numbers each sit in a row widget of their own, so one setVisible call hides a
  // row together with its captions and stretches.
  codeRow_ = new QWidget(fromDevice);
  auto* codeLine = new QHBoxLayout(codeRow_);
  codeLine->setContentsMargins(0, 0, 0, 0);
  qr_ = new QRCode({}, codeRow_);
  qr_->setFixedSize(200, 200);
  codeLine->addStretch(1);
  codeLine->addWidget(qr_);
  codeLine->addStretch(1);
  fromDevice->rows()->addWidget(codeRow_);

  numbersRow_ = new QWidget(fromDevice);
  auto* numbersLine = new QHBoxLayout(numbersRow_);
  numbersLine->setContentsMargins(0, 0, 0, 0);
  numbersLine->addWidget(textLabel(appearance, qtText(keys_text::kNumbers), textFont(look::TextStyle::title2),
                                   look::Palette::text, numbersRow_));
  numbers_ = textLabel(appearance, {}, monospacedFont(look::TextStyle::title2), look::Palette::text, numbersRow_);
  numbers_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  numbers_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  numbersLine->addWidget(numbers_, 1);
  fromDevice->rows()->addWidget(numbersRow_);

  waiting_ = labelWithSymbol(appearance, "hourglass", 16, qtText(keys_text::kWaitingForOtherDevice),
                             textFont(look::TextStyle::body), look::Palette::secondaryText, fromDevice);
  fromDevice->rows()->addWidget(waiting_);
  column->addWidget(fromDevice);

  auto* withKey = new FormSection(&appearance, qtText(keys_text::kWithRecoveryKey), this);
  field_ = new RecoveryKeyField(withKey);
  field_->setAccessibleName(qtText(keys_text::kRecoveryKey));
  field_->setPlaceholderText(qtText(keys_text::kRecoveryKey));
  withKey->rows()->addWidget(field_);
  use_ = new QPushButton(qtText(keys_text::kUseRecoveryKey), withKey);
  use_->setAccessibleName(qtText(keys_text::kUseRecoveryKey));
  // Inside a QDialog a push button is auto-default, so Enter could press it; this turns that off.
  use_->setAutoDefault(false);
  withKey->rows()->addWidget(use_, 0, Qt::AlignLeft);
  column->addWidget(withKey);

  failure_ = new FailureSection(appearance, this);
  column->addWidget(failure_);

  // Until the first request has started only the busy bar shows; showStart and showDigits reveal
  // the rest.
  codeRow_->setVisible(false);
  numbersRow_->setVisible(false);
  waiting_->setVisible(false);
  connect(field_, &QPlainTextEdit::textChanged, this, &LinkThisDevice::refreshAction);
  connect(use_, &QPushButton::clicked, this, &LinkThisDevice::useRecoveryKey);
  refreshAction();

  // The request's checks belong to this step: they start with it and stop when it goes.
  LinkTaskHooks hooks;
  hooks.started = tasks_.bound([this](const bridge::LinkStart& start) { showStart(start); });
  hooks.digits = tasks_.bound([this](const std::optional<std::string>& digits) { showDigits(digits); });
  hooks.message = tasks_.bound([this](const std::string& sentence) { showMessage(sentence); });
  // The hook captures the shared model and not `this`, so the key read holds the model alive and
  // touches no widget.
  std::shared_ptr<KeysScreenModel> model = context_.model;
  hooks.checkKeys = [model] { return showFailure(model, model->checkKeys()); };
  tasks_.fetch<void>("linking this device", runLinkTask(linkCallsOf(model), context_.timers, std::move(hooks)), {});
}

// `tasks_` is the last member declared and so the first destroyed, while `context_`, which it was
// built from, still exists; the child widgets go later, in QWidget's destructor.
LinkThisDevice::~LinkThisDevice() = default;

// isVisibleTo asks whether the row is hidden within this step, so the answer holds even while the
// step itself is not on screen.
QString LinkThisDevice::shownNumbers() const { return numbersRow_->isVisibleTo(this) ? numbers_->text() : QString(); }

bool LinkThisDevice::waitingShown() const { return waiting_->isVisibleTo(this); }

bool LinkThisDevice::progressShown() const { return progress_->isVisibleTo(this); }

QString LinkThisDevice::message() const { return failure_->sentence(); }

// Runs for the first request and again after each refusal. It leaves the failure section alone, so
// the sentence about the refusal stays beside the new code.
void LinkThisDevice::showStart(const bridge::LinkStart& start) {
  started_ = true;
  progress_->setVisible(false);
  codeRow_->setVisible(true);
  qr_->setText(QString::fromStdString(start.qr));
  // After a refusal the old numbers may still be up. The waiting label then stays off until the
  // task's following call, showDigits without digits, swaps the two.
  if (!numbersRow_->isVisible()) waiting_->setVisible(true);
}

// Keeps the numbers and the waiting label exclusive: digits show the row, as in "123 456", and no
// digits empty it and bring the label back. Calls before the first showStart are ignored, so
// neither appears beside the busy bar.
void LinkThisDevice::showDigits(const std::optional<std::string>& digits) {
  if (!started_) return;
  numbers_->setText(digits ? QString::fromStdString(groupedDigits(*digits)) : QString());
  numbers_->setAccessibleName(numbers_->text());
  numbersRow_->setVisible(digits.has_value());
  waiting_->setVisible(!digits.has_value());
}

void LinkThisDevice::showMessage(const std::string& sentence) { failure_->showSentence(QString::fromStdString(sentence)); }

// Runs on each edit of the field and whenever `working_` changes, since the button's state depends
// on both.
void LinkThisDevice::refreshAction() {
  use_->setEnabled(recoveryKeyActionEnabled(field_->toPlainText().toStdString(), working_));
}

void LinkThisDevice::useRecoveryKey() {
  // The same rule that enables the button is checked again here, so a call during a running
  // attempt or with an unsuitable text does nothing.
  if (!recoveryKeyActionEnabled(field_->toPlainText().toStdString(), working_)) return;
  working_ = true;
  refreshAction();
  // Not tied to the step: the attempt runs to its end if the sheet closes meanwhile.
  auto ended = [this] {
    working_ = false;
    refreshAction();
  };
  // The key is read from the field now, so edits made while the attempt runs do not change what is
  // sent.
  tasks_.run<model::Done>(
      "linking with the recovery key",
      runRecoveryKey(context_.model, recoveryKeyToSend(field_->toPlainText().toStdString())),
      [this, ended](model::Done linked) {
        // Success clears the field, while a failure keeps the typed key so it can be corrected. A
        // failure that is not meant to be shown passes silently, but `ended` still frees the
        // button.
        if (linked) {
          field_->clear();
        } else if (linked.error().shown()) {
          showMessage(linked.error().message);
        }
        ended();
      },
      [this, ended](const std::exception_ptr& failure) {
        // An exception arrives here instead of as a Done, so this path must also call `ended`, or
        // the button would stay disabled.
        showMessage(kit::userMessage(failure));
        ended();
      });
}

// Static, with its arguments taken by value: the coroutine keeps its own copies and never reaches
// into the widget, which may be gone before it finishes.
async::Task<model::Done> LinkThisDevice::runRecoveryKey(std::shared_ptr<KeysScreenModel> model, std::string code) {
  model::Done linked = co_await model->linkWithRecoveryKey(std::move(code));
  if (!linked) co_return linked;
  // Linked: a key read that fails is said, and a session that ends meanwhile leaves nothing to tell.
  try {
    (void)co_await showFailure(model, model->checkKeys());
  } catch (const async::CancelledError&) {
  }
  // The result is that of the linking alone; a failed key read afterwards does not turn it into a
  // failure.
  co_return linked;
}

}  // namespace corvane::app::desktop
