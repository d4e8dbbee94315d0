#include "app/desktop/help/NewHelpRequestView.h"

#include <QVBoxLayout>

#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/RetireWidget.h"
#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/help/HelpArticleView.h"
#include "app/desktop/help/HelpRow.h"
#include "app/desktop/help/HelpRules.h"
#include "app/help/HelpText.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop::help {

using app::help::HelpArticle;
using app::help::HelpTicket;

namespace {

// A header over a field of the form, in the section headers' font and colour.
WrappingText* requestFormHeader(NotNull<const look::CurrentAppearance> appearance, const QString& text) {
  WrappingText* header = wrappingLabel(appearance, text, sectionHeaderFont(), look::Palette::secondaryText);
  header->setContentsMargins(0, 10, 0, 2);
  return header;
}

// The opener hears of a request sent even when the form has gone by then.
async::Task<model::Outcome<HelpTicket>> toldToOpener(async::Task<model::Outcome<HelpTicket>> sending,
                                                     SentRequest sent) {
  model::Outcome<HelpTicket> answer = co_await std::move(sending);
  if (answer) {
    if (sent) sent(*answer);
  } else {
    logFailure("help new request", answer.error());
  }
  co_return answer;
}

}  // namespace

NewHelpRequestView::NewHelpRequestView(const HelpContext& context, SentRequest sent, QWidget* parent)
    : HelpScrollPage(context, parent),
      sent_(std::move(sent)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this)),
      send_(new QPushButton(QStringLiteral("Send"), this)),
      category_(new QComboBox),
      subject_(new QLineEdit),
      subjectCut_(wrappingLabel(context.appearance, QString::fromUtf8(kHelpSubjectCut), {}, look::Palette::danger)),
      hitsSection_(new QWidget),
      message_(new LimitedTextEdit),
      messageCut_(wrappingLabel(context.appearance, QString::fromUtf8(kHelpMessageCut), {}, look::Palette::danger)),
      blocking_(new QCheckBox(QStringLiteral("This stops me working"))),
      errorLabel_(new WrappingText) {
  // The lines under the fields whose text was cut to what the help desk takes; shown at the cut.
  subjectCut_->hide();
  messageCut_->hide();
  cancel_->setAccessibleName(QStringLiteral("Cancel"));
  send_->setAccessibleName(QStringLiteral("Send"));
  send_->setDefault(true);
  cancel_->hide();
  send_->hide();

  body()->addWidget(requestFormHeader(context.appearance, QStringLiteral("What's it about?")));
  category_->setAccessibleName(QStringLiteral("What's it about?"));
  for (app::help::HelpCategory category : app::help::allHelpCategories) {
    category_->addItem(qtText(app::help::categoryLabel(category)), static_cast<int>(category));
  }
  body()->addWidget(category_);
  body()->addWidget(requestFormHeader(context.appearance, QStringLiteral("Subject")));
  subject_->setAccessibleName(QStringLiteral("Subject"));
  subject_->setPlaceholderText(QStringLiteral("Subject"));
  body()->addWidget(subject_);
  body()->addWidget(subjectCut_);
  new QVBoxLayout(hitsSection_);
  hitsSection_->layout()->setContentsMargins(0, 0, 0, 0);
  hitsSection_->layout()->setSpacing(4);
  hitsSection_->hide();
  body()->addWidget(hitsSection_);
  body()->addWidget(requestFormHeader(context.appearance, QStringLiteral("Message")));
  message_->setAccessibleName(QStringLiteral("Message"));
  message_->setPlaceholderText(QStringLiteral("Tell us what's happening"));
  message_->setTabChangesFocus(true);
  const int line = message_->fontMetrics().lineSpacing();
  message_->setMinimumHeight(5 * line + 12);
  message_->setMaximumHeight(12 * line + 12);
  body()->addWidget(message_);
  body()->addWidget(messageCut_);
  blocking_->setAccessibleName(QStringLiteral("This stops me working"));
  body()->addWidget(blocking_);
  errorLabel_->setAccessibleName(QStringLiteral("Send error"));
  tintLabel(context.appearance, errorLabel_, look::Palette::danger);
  body()->addWidget(errorLabel_);

  // What the help desk takes, cut in the fields and said under them: a request the service would
  // refuse for its size is never written, and a paste of megabytes is never laid out. The notes go
  // at the next change, before the bound's cut says so again.
  connect(subject_, &QLineEdit::textChanged, subjectCut_, &QWidget::hide);
  boundLineEdit(*subject_, kHelpSubjectLimit, [note = subjectCut_] { note->show(); });
  connect(message_, &QPlainTextEdit::textChanged, messageCut_, &QWidget::hide);
  boundTextEdit(*message_, kHelpMessageLimit, [note = messageCut_] { note->show(); });
  connect(subject_, &QLineEdit::textChanged, this, &NewHelpRequestView::subjectChanged);
  connect(message_, &QPlainTextEdit::textChanged, this, &NewHelpRequestView::showState);
  connect(send_, &QPushButton::clicked, this, &NewHelpRequestView::send);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (QWidget* dialog = window(); qobject_cast<QDialog*>(dialog)) static_cast<QDialog*>(dialog)->reject();
  });
  showState();
}

NewHelpRequestView::~NewHelpRequestView() {
  if (wait_) context().timers->cancel(*wait_);
}

QDialog* NewHelpRequestView::open(QWidget* over, const HelpContext& context, SentRequest sent) {
  QWidget* owner = over ? over->window() : nullptr;
  auto* dialog = new QDialog(owner);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setWindowTitle(QStringLiteral("New request"));
  dialog->setAccessibleName(QStringLiteral("New request"));
  QPointer<QDialog> guard(dialog);
  // The sheet closes once the request is made, then the opener hears of it.
  auto closing = [guard, sent = std::move(sent)](const HelpTicket& ticket) {
    if (QDialog* open = guard.data()) open->accept();
    if (sent) sent(ticket);
  };
  auto* form = new NewHelpRequestView(context, std::move(closing));
  auto* stack = new HelpStack(context, form, dialog);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(stack);
  dialog->resize(560, 640);
  // The category starts on a choice that fits most requests: the subject is where one begins.
  form->subject_->setFocus(Qt::OtherFocusReason);
  // The sheet it sat over comes back to the front with it gone (a desktop without a window manager
  // would otherwise leave the main window on top).
  if (owner) {
    QObject::connect(dialog, &QDialog::finished, owner, [owner] {
      owner->raise();
      owner->activateWindow();
    });
  }
  dialog->open();
  return dialog;
}

void NewHelpRequestView::appeared() {
  cancel_->show();
  send_->show();
  showState();
}

void NewHelpRequestView::subjectChanged() {
  if (wait_) context().timers->cancel(*wait_);
  wait_.reset();
  const std::uint64_t turn = suggestions_.begin();
  std::optional<std::string> query = suggestionQuery(subject_->text().toStdString());
  if (!query) {
    hits_.clear();
    showState();
    return;
  }
  wait_ = tasks_.after(*context().timers, std::chrono::milliseconds(300), [this, turn, text = std::move(*query)] {
    if (suggestions_.isLatest(turn)) suggest(text);
  });
  showState();
}

void NewHelpRequestView::suggest(std::string query) {
  wait_.reset();
  tasks_.load<model::Outcome<std::vector<HelpArticle>>>(
      suggestions_, "help suggestions", context().model->helpArticles(std::move(query)),
      [this](model::Outcome<std::vector<HelpArticle>>&& answer) {
        hits_ = answer ? std::move(*answer) : std::vector<HelpArticle>();
        showState();
      });
}

void NewHelpRequestView::send() {
  const std::string subject = subject_->text().toStdString();
  const std::string message = message_->toPlainText().toStdString();
  if (!canSendRequest(subject, message, busy_)) return;
  busy_ = true;
  showState();
  const auto category = static_cast<app::help::HelpCategory>(category_->currentData().toInt());
  // Not tied to the form: a request sent before "Cancel" still reaches the opener.
  tasks_.run<model::Outcome<HelpTicket>>(
      "help new request",
      toldToOpener(context().model->createHelpTicket(category, subject, message, blocking_->isChecked()), sent_),
      [this](const model::Outcome<HelpTicket>& answer) {
        if (!answer && answer.error().shown()) error_ = answer.error().message;
        busy_ = false;
        showState();
      },
      [this](const std::exception_ptr&) {
        busy_ = false;
        showState();
      });
}

void NewHelpRequestView::showState() {
  send_->setText(qtText(sendLabel(busy_)));
  send_->setEnabled(canSendRequest(subject_->text().toStdString(), message_->toPlainText().toStdString(), busy_));
  QLayout* layout = hitsSection_->layout();
  retireLayoutItems(layout);
  if (!hits_.empty()) {
    FormSection* section = pageSection(context().appearance, QStringLiteral("These articles might help"), {});
    for (std::size_t i = 0; i < hits_.size() && i < maxSuggestions; ++i) {
      auto* row = new HelpRow(context().appearance, qtText(hits_[i].title), QString());
      const std::string slug = hits_[i].slug;
      connect(row, &HelpRow::clicked, this, [this, slug] {
        if (stack()) stack()->push(new HelpArticleView(context(), slug));
      });
      section->addRow(row);
    }
    layout->addWidget(section);
  }
  hitsSection_->setVisible(!hits_.empty());
  errorLabel_->setPlainText(error_ ? qtText(*error_) : QString());
  errorLabel_->setVisible(error_.has_value());
}

}  // namespace corvane::app::desktop::help
