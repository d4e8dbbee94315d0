#include "app/desktop/lock/LinkPromptView.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "app/async/Cancellation.h"
#include "app/async/Run.h"
#include "app/desktop/components/ApplicationStyle.h"
#include "app/desktop/components/FailureBanner.h"
#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/lock/KeysRules.h"
#include "app/look/Form.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

// A row of the "who asks" section: its label, and its value on the right. The value comes from the
// service (a device's or a place's name): one long word of it wraps rather than widening the sheet.
WrappingText* addValueRow(const look::CurrentAppearance& appearance, FormSection* section, std::string_view label) {
  auto* row = new QWidget(section);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(textLabel(appearance, qtText(label), textFont(look::TextStyle::body), look::Palette::text, row));
  auto* value = new WrappingText(row);
  value->setFont(textFont(look::TextStyle::body));
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  appearance.follow(value, [value, &appearance] {
    setTextColor(value, appearance.resolve(look::Palette::secondaryText));
  });
  line->addWidget(value, 1);
  section->rows()->addWidget(row);
  return value;
}

}  // namespace

LinkPromptView::LinkPromptView(KeysContext context, bridge::LinkPrompt prompt, QWidget* parent)
    : QDialog(parent), context_(std::move(context)) {
  const look::CurrentAppearance& appearance = *context_.appearance;
  setWindowTitle(qtText(keys_text::kNewLogin));
  setAccessibleName(qtText(keys_text::kNewLogin));
  setWindowModality(Qt::WindowModal);
  setMinimumSize(420, 440);
  fillBackground(appearance, this, look::Palette::canvas);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 12, 0, 0);
  column->setSpacing(0);
  QLabel* heading = textLabel(appearance, qtText(keys_text::kNewLogin), textFont(look::TextStyle::headline),
                              look::Palette::text, this);
  heading->setAlignment(Qt::AlignHCenter);
  column->addWidget(heading);

  auto* form = new look::Form([&] {
    auto* content = new QWidget;
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(18);

    auto* who = new FormSection(&appearance, {}, content);
    QLabel* isThisYou = textLabel(appearance, qtText(keys_text::kIsThisYou), textFont(look::TextStyle::headline),
                                  look::Palette::text, who);
    isThisYou->setWordWrap(true);
    who->rows()->addWidget(isThisYou);
    device_ = addValueRow(appearance, who, keys_text::kDevice);
    place_ = addValueRow(appearance, who, keys_text::kWhere);
    sections->addWidget(who);

    auto* numbers = new FormSection(&appearance, {}, content);
    numbersBox_ = new QWidget(numbers);
    auto* numbersColumn = new QVBoxLayout(numbersBox_);
    numbersColumn->setContentsMargins(0, 0, 0, 0);
    QLabel* check = textLabel(appearance, qtText(keys_text::kCheckNumbers), textFont(look::TextStyle::body),
                              look::Palette::text, numbersBox_);
    check->setWordWrap(true);
    numbersColumn->addWidget(check);
    // The large title, which no text style of the scale has, in fixed-width digits.
    QFont large = pixelFont(26, QFont::Bold);
    large.setFamily(QStringLiteral("monospace"));
    large.setStyleHint(QFont::Monospace);
    numbers_ = textLabel(appearance, {}, large, look::Palette::text, numbersBox_);
    numbers_->setAlignment(Qt::AlignHCenter);
    numbersColumn->addWidget(numbers_);
    newRequest_ = textLabel(appearance, qtText(keys_text::kNewRequest), textFont(look::TextStyle::footnote),
                            look::Palette::secondaryText, numbersBox_);
    newRequest_->setAccessibleName(newRequest_->text());
    newRequest_->setWordWrap(true);
    newRequest_->setAlignment(Qt::AlignHCenter);
    newRequest_->setVisible(false);
    numbersColumn->addWidget(newRequest_);
    numbers->rows()->addWidget(numbersBox_);
    waiting_ = labelWithSymbol(appearance, "hourglass", 16, qtText(keys_text::kWaitingForTheOtherDevice),
                               textFont(look::TextStyle::body), look::Palette::secondaryText, numbers);
    numbers->rows()->addWidget(waiting_);
    sections->addWidget(numbers);

    auto* answers = new FormSection(&appearance, {}, content);
    approve_ = new QPushButton(qtText(keys_text::kApprove), answers);
    approve_->setAccessibleName(qtText(keys_text::kApprove));
    approve_->setAutoDefault(false);
    answers->rows()->addWidget(approve_, 0, Qt::AlignLeft);
    refuse_ = new QPushButton(qtText(keys_text::kRefuse), answers);
    refuse_->setAccessibleName(qtText(keys_text::kRefuse));
    refuse_->setAutoDefault(false);
    markDestructive(refuse_);
    answers->rows()->addWidget(refuse_, 0, Qt::AlignLeft);
    sections->addWidget(answers);
    return content;
  }, this);
  column->addWidget(form, 1);

  connect(approve_, &QPushButton::clicked, this, [this] { answer(Answer::approve); });
  connect(refuse_, &QPushButton::clicked, this, [this] { answer(Answer::refuse); });
  connect(context_.model.get(), &KeysScreenModel::changed, this, &LinkPromptView::follow);
  // A sheet that opens as another closes (one request ended, the next began) must not take a click
  // aimed at the one before.
  holdApproval();
  showPrompt(prompt);
  resize(460, 480);
}

QString LinkPromptView::deviceText() const { return device_->plainText(); }

QString LinkPromptView::placeText() const { return place_->text(); }

QString LinkPromptView::shownNumbers() const { return numbersBox_->isVisibleTo(this) ? numbers_->text() : QString(); }

bool LinkPromptView::waitingShown() const { return waiting_->isVisibleTo(this); }

bool LinkPromptView::newRequestShown() const { return newRequest_->isVisibleTo(this); }

void LinkPromptView::reject() {
  // Only the buttons answer; Escape leaves the request waiting.
  if (closing_) QDialog::reject();
}

void LinkPromptView::closeEvent(QCloseEvent* event) {
  if (closing_) {
    QDialog::closeEvent(event);
    return;
  }
  event->ignore();
}

void LinkPromptView::follow(model::AppField field) {
  if (field != model::AppField::linkPrompt) return;
  if (const std::optional<bridge::LinkPrompt>& current = context_.model->linkPrompt()) {
    showPrompt(*current);
    return;
  }
  // The request was answered or withdrawn: nothing is left to show.
  finish();
}

void LinkPromptView::showPrompt(const bridge::LinkPrompt& prompt) {
  prompt_ = prompt;
  // The service's texts are plain text.
  device_->setPlainText(QString::fromStdString(linkDeviceText(prompt_)));
  place_->setPlainText(QString::fromStdString(linkPlaceText(prompt_)));
  const bool hasCode = prompt_.code.has_value();
  numbers_->setText(hasCode ? QString::fromStdString(groupedDigits(*prompt_.code)) : QString());
  numbers_->setAccessibleName(numbers_->text());
  numbersBox_->setVisible(hasCode);
  waiting_->setVisible(!hasCode);
  if (hasCode) {
    std::pair<std::string, std::string> shown{prompt_.session, *prompt_.code};
    // The first numbers of the sheet were never compared with others; later ones replace some.
    if (lastNumbers_ && *lastNumbers_ != shown) {
      newRequest_->setVisible(true);
      holdApproval();
    }
    lastNumbers_ = std::move(shown);
  }
  const bool answering = answering_ == prompt_.session;
  approve_->setEnabled(hasCode && !answering && !hold_.pending());
  refuse_->setEnabled(!answering);
}

void LinkPromptView::holdApproval() {
  tasks_.after(hold_, *context_.timers, kApproveDelay, [this] { showPrompt(prompt_); });
}

void LinkPromptView::answer(Answer answer) {
  if (answering_ == prompt_.session) return;
  if (answer == Answer::approve && (!prompt_.code || hold_.pending())) return;
  answering_ = prompt_.session;
  showPrompt(prompt_);
  // The request as it is on screen now: the model approves it only while it is still the one shown.
  tasks_.run<Answered>("answering a link request", runAnswer(context_.model, answer, prompt_),
                       [this](const Answered& done) { answered(done.session, done.approvedCode); });
}

async::Task<LinkPromptView::Answered> LinkPromptView::runAnswer(std::shared_ptr<KeysScreenModel> model, Answer answer,
                                                                bridge::LinkPrompt shown) {
  std::optional<std::string> approvedCode;
  try {
    // The sheet closes whatever the answer; a failure is said in the banner.
    if (answer == Answer::approve) {
      approvedCode = shown.code.value_or(std::string());
      (void)co_await showFailure(model, model->approveLink(shown.session, *approvedCode));
    } else {
      (void)co_await showFailure(model, model->denyLink());
    }
  } catch (const async::CancelledError&) {
    // The session ended meanwhile: nothing to show; the sheet goes with the signed-in screens.
  }
  co_return Answered{shown.session, approvedCode};
}

void LinkPromptView::answered(const std::string& session, const std::optional<std::string>& approvedCode) {
  if (answering_ == session) answering_.reset();
  // A request that replaced the answered one meanwhile stays on screen, to be answered itself; so
  // does the same request showing other numbers than those approved (it was not approved).
  if (prompt_.session != session || (approvedCode && prompt_.code != approvedCode)) {
    showPrompt(prompt_);
    return;
  }
  finish();
}

void LinkPromptView::finish() {
  if (closing_) return;
  closing_ = true;
  done(QDialog::Accepted);
}

}  // namespace corvane::app::desktop
