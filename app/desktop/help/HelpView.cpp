/*
 * Runs the help home from two independent loads, the article search and the user's requests, each
 * with its own turn counter so that neither cancels the other. Typing passes through
 * searchChanged(), which may wait on a timer before search() asks the model; appeared() and
 * refresh() start both loads. Each answer is stored in a field, and showState() then redraws the
 * page from those fields. Nothing is loaded by the constructor.
 */
#include "app/desktop/help/HelpView.h"

#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/RetireWidget.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/help/HelpArticleView.h"
#include "app/desktop/help/HelpRules.h"
#include "app/desktop/help/HelpTicketsView.h"
#include "app/desktop/help/NewHelpRequestView.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop::help {

using app::help::HelpArticle;
using app::help::HelpTicket;

namespace {

// Builds one section of article rows. The click handlers outlive this call, so they hold their own
// copies of the context and the slug: the article list passed in may be a short-lived group or be
// replaced by the next answer. With `page` as the connection's receiver, a handler goes when the
// page does.
QWidget* articleRows(const HelpContext& context, HelpPage* page, const std::vector<HelpArticle>& articles,
                     const QString& header) {
  FormSection* section = pageSection(context.appearance, header, {});
  for (const HelpArticle& article : articles) {
    auto* row =
        new HelpRow(context.appearance, qtText(article.title), article.summary ? qtText(*article.summary) : QString());
    const std::string slug = article.slug;
    QObject::connect(row, &HelpRow::clicked, page, [context, page, slug] {
      if (page->stack()) page->stack()->push(new HelpArticleView(context, slug));
    });
    section->addRow(row);
  }
  return section;
}

}  // namespace

HelpView::HelpView(const HelpContext& context, QWidget* parent)
    : HelpScrollPage(context, parent),
      search_(new QLineEdit),
      requests_(new HelpRow(context.appearance, std::string("tray"), QStringLiteral("Your requests"))),
      errorLabel_(new WrappingText),
      listing_(new QWidget) {
  search_->setPlaceholderText(QStringLiteral("Search help"));
  search_->setAccessibleName(QStringLiteral("Search help"));
  search_->setClearButtonEnabled(true);
  body()->addWidget(search_);
  // Help is opened to ask something: the page hands the keys to its search.
  setFocusProxy(search_);

  connect(requests_, &HelpRow::clicked, this, [this] {
    if (stack()) stack()->push(new HelpTicketsView(this->context()));
  });
  FormSection* requests = pageSection(context.appearance, {}, QString::fromUtf8(requestsFooter));
  requests->addRow(requests_);
  auto* newRequest = new HelpRow(context.appearance, std::string("square.and.pencil"), QStringLiteral("New request"));
  connect(newRequest, &HelpRow::clicked, this, &HelpView::openNewRequest);
  requests->addRow(newRequest);
  body()->addWidget(requests);

  errorLabel_->setAccessibleName(QStringLiteral("Help error"));
  tintLabel(context.appearance, errorLabel_, look::Palette::danger);
  // Hidden by hand, since showState() first runs when an answer lands.
  errorLabel_->hide();
  body()->addWidget(errorLabel_);

  // showState() fills this layout through listing_->layout(), so it is set up before any load can
  // start.
  new QVBoxLayout(listing_);
  listing_->layout()->setContentsMargins(0, 0, 0, 0);
  body()->addWidget(listing_);

  connect(search_, &QLineEdit::textChanged, this, &HelpView::searchChanged);
}

// The timer source is reached through the context held by the base class, which is still alive at
// this point.
HelpView::~HelpView() { cancelWait(); }

// Goes through searchChanged(), so a search already waiting is replaced, not doubled.
void HelpView::appeared() {
  searchChanged();
  loadTickets();
}

// Unlike typing, a refresh asks at once; the waiting search is cancelled first, as it would only
// repeat the question.
void HelpView::refresh() {
  cancelWait();
  search();
  loadTickets();
}

// May be called with nothing waiting. Forgetting the id keeps a timer from being cancelled twice.
void HelpView::cancelWait() {
  if (wait_) context().timers->cancel(*wait_);
  wait_.reset();
}

void HelpView::searchChanged() {
  cancelWait();
  // A search still running answers for text no longer typed: it lands nowhere.
  const std::uint64_t turn = searches_.begin();
  const auto delay = searchDelay(search_->text().toStdString());
  if (delay.count() == 0) {
    search();
    return;
  }
  // Each change replaces the wait before it: typing "vpn" faster than the delay asks once, for
  // "vpn", and not for "v" or "vp". The turn is checked again when the timer fires, in case
  // another search has begun since.
  wait_ = tasks_.after(*context().timers, delay, [this, turn] {
    if (searches_.isLatest(turn)) search();
  });
}

void HelpView::search() {
  // No cancel is needed: the timer has either just fired or been cancelled by the caller, so the
  // id is spent.
  wait_.reset();
  tasks_.load<model::Outcome<std::vector<HelpArticle>>>(
      searches_, "help search", context().model->helpArticles(search_->text().toStdString()),
      [this](model::Outcome<std::vector<HelpArticle>>&& answer) {
        // There are three outcomes. Success replaces the articles and clears the error; a failure
        // that is to be shown sets the error and keeps the earlier articles below it; any other
        // failure changes neither.
        if (answer) {
          articles_ = std::move(*answer);
          error_.reset();
        } else if (answer.error().shown()) {
          logFailure("help search", answer.error());
          error_ = helpUnreachableText(context().model->supportEmail());
        }
        showState();
      });
}

// Asks for the user's own requests, not the organisation's. A failure counts as an empty list and
// puts no error on the page, as the list only labels the requests row.
void HelpView::loadTickets() {
  tasks_.load<model::Outcome<app::help::HelpTicketPage>>(
      ticketLoads_, "help requests", context().model->helpTickets(false),
      [this](model::Outcome<app::help::HelpTicketPage>&& answer) {
        tickets_ = answer ? std::move(answer->tickets) : std::vector<HelpTicket>();
        showState();
      });
}

void HelpView::openNewRequest() {
  // The created ticket itself is ignored; the list is fetched again and the row's label worked out
  // from that.
  NewHelpRequestView::open(this, context(), tasks_.bound([this](const HelpTicket&) { loadTickets(); }));
}

void HelpView::showState() {
  const QString requestsLabel = qtText(requestsRowLabel(tickets_));
  requests_->titleLabel()->setPlainText(requestsLabel);
  // The row took its accessible name from its first title, and its label carries none, so the name
  // has to be changed along with the text.
  requests_->setAccessibleName(requestsLabel);
  errorLabel_->setPlainText(error_ ? qtText(*error_) : QString());
  errorLabel_->setVisible(error_.has_value());

  QLayout* layout = listing_->layout();
  retireLayoutItems(layout);
  // The field's present text decides the form: one section under a results header, or one section
  // for each group.
  if (showsSearchResults(search_->text().toStdString())) {
    layout->addWidget(articleRows(context(), this, articles_, qtText(resultsHeader(articles_))));
  } else {
    for (const ArticleGroup& group : articleGroups(articles_)) {
      layout->addWidget(articleRows(context(), this, group.articles, qtText(group.title)));
    }
  }
}

}  // namespace corvane::app::desktop::help
