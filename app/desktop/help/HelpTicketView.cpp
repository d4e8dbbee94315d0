/*
 * Shows one support conversation and runs what the user may do with it. A landed load, a started
 * action and a finished one end in showState(), which works out what is visible from thread_,
 * error_ and the busy count. load() and the reload inside act() both write thread_ and take their
 * turns from the same loads_, so the later of the two outdates the other. The constructor builds
 * the fixed widgets once; after that only the message rows are made anew.
 */
#include "app/desktop/help/HelpTicketView.h"

#include <QHBoxLayout>

#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/RetireWidget.h"
#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/help/HelpRules.h"
#include "app/desktop/help/LongText.h"
#include "app/help/HelpText.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop::help {

using app::help::HelpMessage;

HelpTicketView::HelpTicketView(const HelpContext& context, std::string id, QWidget* parent)
    : HelpScrollPage(context, parent),
      id_(std::move(id)),
      progress_(new WrappingText(QStringLiteral("Loading\u2026"))),
      status_(new WrappingText),
      messages_(new QWidget),
      replySection_(new QWidget),
      reply_(new LimitedTextEdit),
      replyCut_(wrappingLabel(context.appearance, QString::fromUtf8(kHelpMessageCut), {}, look::Palette::danger)),
      sendReply_(new QPushButton(QStringLiteral("Send reply"))),
      statusButton_(new QPushButton),
      ratingSection_(new QWidget),
      ratingHeader_(wrappingLabel(context.appearance, {}, sectionHeaderFont(), look::Palette::secondaryText)),
      errorLabel_(new WrappingText) {
  // The line under the reply when its text was cut to what the help desk takes; shown at the cut.
  replyCut_->hide();
  ratingHeader_->setContentsMargins(0, 10, 0, 2);
  progress_->setAccessibleName(QStringLiteral("Loading"));
  progress_->setAlignment(Qt::AlignCenter);
  tintLabel(context.appearance, progress_, look::Palette::secondaryText);
  // The order of these additions is the order on the page. The widgets stay in the body for good,
  // and showState() only shows or hides them.
  body()->addWidget(progress_);

  status_->setAccessibleName(QStringLiteral("Status"));
  tintLabel(context.appearance, status_, look::Palette::secondaryText);
  body()->addWidget(status_);
  // The layout is installed on messages_ by its constructor; showState() fetches it back through
  // layout(), so it must exist before the first call.
  new QVBoxLayout(messages_);
  messages_->layout()->setContentsMargins(0, 0, 0, 0);
  messages_->layout()->setSpacing(8);
  body()->addWidget(messages_);

  auto* replyLayout = new QVBoxLayout(replySection_);
  replyLayout->setContentsMargins(0, 0, 0, 0);
  WrappingText* replyHeader =
      wrappingLabel(context.appearance, QStringLiteral("Reply"), sectionHeaderFont(), look::Palette::secondaryText);
  replyHeader->setContentsMargins(0, 10, 0, 2);
  replyLayout->addWidget(replyHeader);
  reply_->setPlaceholderText(QStringLiteral("Write a reply"));
  reply_->setAccessibleName(QStringLiteral("Write a reply"));
  // Tab moves on to the next widget instead of typing a tab, so the field can be left by keyboard.
  reply_->setTabChangesFocus(true);
  replyLayout->addWidget(reply_);
  replyLayout->addWidget(replyCut_);
  sendReply_->setAccessibleName(QStringLiteral("Send reply"));
  replyLayout->addWidget(sendReply_, 0, Qt::AlignLeft);
  body()->addWidget(replySection_);

  statusButton_->setAccessibleName(QStringLiteral("Status action"));
  body()->addWidget(statusButton_, 0, Qt::AlignLeft);

  auto* ratingLayout = new QVBoxLayout(ratingSection_);
  ratingLayout->setContentsMargins(0, 0, 0, 0);
  // A fixed name: the header's text is empty here and comes from the ticket's actions later.
  ratingHeader_->setAccessibleName(QStringLiteral("Rating question"));
  ratingLayout->addWidget(ratingHeader_);
  auto* buttons = new QHBoxLayout;
  auto* yes = new QPushButton(QStringLiteral("Yes, it did"));
  auto* no = new QPushButton(QStringLiteral("Not really"));
  for (QPushButton* button : {yes, no}) {
    button->setFlat(true);
    button->setAccessibleName(button->text());
  }
  buttons->addWidget(yes);
  buttons->addStretch(1);
  buttons->addWidget(no);
  ratingLayout->addLayout(buttons);
  body()->addWidget(ratingSection_);

  errorLabel_->setAccessibleName(QStringLiteral("Action error"));
  tintLabel(context.appearance, errorLabel_, look::Palette::danger);
  body()->addWidget(errorLabel_);

  // The handlers outlive the `context` reference, so they capture this pointer instead; the page's
  // own copy of the context keeps the model.
  HelpScreenModel* desk = context.model.get();
  connect(sendReply_, &QPushButton::clicked, this, [this, desk] {
    const std::string text = reply_->toPlainText().toStdString();
    // Asked again at the click, with the text as it is now, rather than relying on the button's
    // enabled state.
    if (!canSendReply(text, busy())) return;
    act(desk->replyToHelpTicket(id_, text), text);
  });
  // The new state is the opposite of the one on screen: a "resolved" ticket is sent false and so
  // reopened, and one with another status is sent true. Without a loaded thread there is nothing
  // to reverse.
  connect(statusButton_, &QPushButton::clicked, this, [this, desk] {
    if (!thread_) return;
    act(desk->setHelpTicketResolved(id_, thread_->ticket.status != "resolved"));
  });
  connect(yes, &QPushButton::clicked, this, [this, desk] { act(desk->rateHelpTicket(id_, true)); });
  connect(no, &QPushButton::clicked, this, [this, desk] { act(desk->rateHelpTicket(id_, false)); });
  // A reply holds what a request's message may: longer text is cut and said under the field, a
  // paste of megabytes never laid out. The note goes at the next change, before a cut says it again.
  connect(reply_, &QPlainTextEdit::textChanged, replyCut_, &QWidget::hide);
  boundTextEdit(*reply_, kHelpMessageLimit, [note = replyCut_] { note->show(); });
  connect(reply_, &QPlainTextEdit::textChanged, this, [this] {
    sendReply_->setEnabled(canSendReply(reply_->toPlainText().toStdString(), busy()));
    fitReply();
  });
  // Must come last, as it touches the widgets made above. With no thread yet it leaves the
  // progress line showing and the conversation hidden.
  showState();
}

// Falls back to "Request" before the first answer and again after a failed load, which is why
// titleChanged() is emitted for both outcomes.
QString HelpTicketView::title() const { return thread_ ? qtText(thread_->ticket.number) : QStringLiteral("Request"); }

void HelpTicketView::load() {
  // Of overlapping loads only the newest lands, so an older answer never replaces a newer one.
  tasks_.load<model::Outcome<app::help::HelpThread>>(
      loads_, "help request", context().model->helpTicket(id_),
      [this](model::Outcome<app::help::HelpThread> answer) {
        if (answer) {
          thread_ = std::move(*answer);
        } else {
          logFailure("help request", answer.error());
          // The old conversation is dropped rather than left standing as if it were current.
          thread_.reset();
        }
        emit titleChanged();
        showState();
      });
}

// Runs one action and then fetches the thread again. busy_ is a count, not a flag, because actions
// may overlap: with two running it goes from 2 to 1 when the first ends, and busy() stays true.
// Each way out, including an exception from either task, must therefore call `reloaded` once.
// `sentReply` is given for replies only.
void HelpTicketView::act(Action action, std::optional<std::string> sentReply) {
  ++busy_;
  showState();
  auto reloaded = [this] {
    --busy_;
    showState();
  };
  tasks_.run<model::Done>("help request action", std::move(action), [this, sentReply, reloaded](model::Done done) {
    if (done) {
      error_.reset();
      // The field is emptied only while it still holds what was sent.
      if (sentReply && reply_->toPlainText().toStdString() == *sentReply) reply_->clear();
    } else {
      // A failed reply stays in the field, so it can be sent again without retyping. The reload
      // below follows a failure too.
      logFailure("help request action", done.error());
      error_ = actionFailureText(done.error().kind == model::Failure::Kind::local, done.error().message);
    }
    // Not a load that a newer one cancels: the work ends, and the busy mark with it, whatever
    // else loads meanwhile; only the newest answer is shown.
    const std::uint64_t turn = loads_.begin();
    // An answer that is no longer the latest leaves thread_ and the title to the newer load, yet
    // still lowers the count. An exception here keeps the thread already shown.
    tasks_.run<model::Outcome<app::help::HelpThread>>(
        "help request", context().model->helpTicket(id_),
        [this, turn, reloaded](model::Outcome<app::help::HelpThread> answer) {
          if (loads_.isLatest(turn)) {
            if (answer) {
              thread_ = std::move(*answer);
            } else {
              thread_.reset();
            }
            emit titleChanged();
          }
          reloaded();
        },
        [reloaded](const std::exception_ptr&) { reloaded(); });
  }, [reloaded](const std::exception_ptr&) { reloaded(); });
}

// Brings the whole page in line with the fields. It may be called at any time and any number of
// times, since it depends on nothing but the present state and the text in the reply field.
void HelpTicketView::showState() {
  progress_->setVisible(!thread_);
  status_->setVisible(thread_.has_value());
  messages_->setVisible(thread_.has_value());
  QLayout* layout = messages_->layout();
  // The rows of the previous call go first; otherwise each refresh would add the conversation once
  // more below itself.
  retireLayoutItems(layout);
  // Without a thread this stays at its defaults, whose empty optionals hide the status button and
  // the rating.
  ThreadActions actions;
  if (thread_) {
    status_->setPlainText(qtText(app::help::ticketStatusLabel(thread_->ticket)));
    for (const HelpMessage& message : thread_->messages) {
      auto* row = new QWidget;
      auto* rowLayout = new QVBoxLayout(row);
      rowLayout->setContentsMargins(0, 4, 0, 4);
      rowLayout->setSpacing(4);
      auto* author = new WrappingText(qtText(messageAuthor(message)));
      author->setFont(textFont(look::TextStyle::caption, QFont::DemiBold));
      tintLabel(context().appearance, author, look::Palette::text);
      // A long reply shows its start; the whole opens in its own window.
      auto* text = new LongText;
      text->setText(message.body, QStringLiteral("Message from ") + author->text());
      text->label()->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      text->label()->setAccessibleName(QStringLiteral("Message"));
      tintLabel(context().appearance, text->label(), look::Palette::text);
      rowLayout->addWidget(author);
      rowLayout->addWidget(text);
      layout->addWidget(row);
    }
    actions = threadActions(thread_->ticket);
    // With no header the old text stays in the label, unseen, because the section is hidden below.
    if (actions.ratingHeader) ratingHeader_->setPlainText(qtText(*actions.ratingHeader));
  }
  replySection_->setVisible(actions.reply);
  statusButton_->setVisible(actions.statusButton.has_value());
  if (actions.statusButton) statusButton_->setText(qtText(*actions.statusButton));
  ratingSection_->setVisible(actions.ratingHeader.has_value());
  // Needed here as well as on textChanged: busy_ changes without the text changing, and the button
  // has to follow both.
  sendReply_->setEnabled(canSendReply(reply_->toPlainText().toStdString(), busy()));
  errorLabel_->setPlainText(error_ ? qtText(*error_) : QString());
  errorLabel_->setVisible(error_.has_value());
  fitReply();
}

void HelpTicketView::fitReply() {
  // Grows with its text from three lines to eight.
  const int line = reply_->fontMetrics().lineSpacing();
  // A plain text edit's document gives its height in lines, not pixels, wrapped lines included. An
  // empty field counts one line and is raised to 3; twelve lines are held at 8, and the rest
  // scrolls.
  const int lines = std::clamp(static_cast<int>(reply_->document()->size().height()), 3, 8);
  // With a line spacing of 16 and a document margin of 4, three lines give 3 * 16 + 2 * 4 + 4 = 60
  // pixels and eight give 140.
  reply_->setFixedHeight(lines * line + 2 * static_cast<int>(reply_->document()->documentMargin()) + 4);
}

}  // namespace corvane::app::desktop::help
