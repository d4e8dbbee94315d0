/*
 * Runs a dialog that searches GIFs as the user types, lets one be picked and passes it to the
 * caller's send callback. An edit stores the query and starts a delayed search; its answer or
 * failure comes back with the query it was for, is stored only if that is still the current one,
 * and showState then switches the stacked pages to whatever the state calls for. Picking a cell,
 * or Back on the confirming page, changes the choice in the same state and goes through showState
 * too. Results have to be stored before fillResults builds their cells.
 */
#include "app/desktop/components/GifPickerView.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/components/PictureRules.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/components/WrappingText.h"
#include "app/kit/service/UserMessage.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

// Waits out the pause after typing (a cancelled wait ends the task with CancelledError, storing
// nothing), then searches.
async::Task<model::Outcome<std::vector<model::GifRef>>> delayedGifSearch(std::shared_ptr<ComponentModel> source,
                                                                         async::TimerSource* timers,
                                                                         std::string query) {
  // The parameters are held by value, so the query and the source last through the pause, whatever
  // the dialog's state becomes meanwhile.
  const std::chrono::milliseconds delay = gifSearchDelay(query);
  if (delay.count() > 0) co_await async::sleep(*timers, delay);
  co_return co_await source->searchGifs(std::move(query));
}

// The search and the service's problem are outside text: a long word breaks inside itself.
WrappingText* gifPickerLabel(const QString& text, QWidget* parent) {
  auto* label = new WrappingText(text, parent);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

GifPickerView::GifPickerView(ComponentContext context, async::TimerSource& timers, Send send, QWidget* parent)
    : QDialog(parent),
      context_(std::move(context)),
      timers_(timers),
      send_(std::move(send)),
      field_(new QLineEdit(this)),
      pages_(new QStackedWidget(this)),
      waitingPage_(new QWidget),
      resultsPage_(new QScrollArea),
      noResults_(gifPickerLabel(QString(), nullptr)),
      problemText_(nullptr),
      problemPage_(new QWidget),
      chosenPage_(new QWidget),
      chosenLayout_(nullptr) {
  setWindowTitle(QStringLiteral("GIFs"));
  setAccessibleName(QStringLiteral("GIFs"));
  setWindowModality(Qt::WindowModal);
  resize(460, 620);

  field_->setPlaceholderText(QStringLiteral("Search GIFs"));
  field_->setAccessibleName(QStringLiteral("Search GIFs"));
  field_->setClearButtonEnabled(true);
  connect(field_, &QLineEdit::textChanged, this, &GifPickerView::queryEdited);

  {
    auto* layout = new QVBoxLayout(waitingPage_);
    auto* spinner = new QProgressBar(waitingPage_);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(80);
    spinner->setAccessibleName(QStringLiteral("Loading"));
    layout->addWidget(spinner, 0, Qt::AlignCenter);
  }
  resultsPage_->setWidgetResizable(true);
  resultsPage_->setFrameShape(QFrame::NoFrame);
  resultsPage_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A bar that is always there keeps the viewport, and so the two columns, at one width whether
  // the results are tall or short.
  resultsPage_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  resultsPage_->setAccessibleName(QStringLiteral("Results"));
  noResults_->setAccessibleName(QStringLiteral("No results"));
  {
    auto* layout = new QVBoxLayout(problemPage_);
    auto* symbol = new QLabel(problemPage_);
    symbol->setAlignment(Qt::AlignCenter);
    const look::CurrentAppearance& appearance = *context_.appearance;
    // The lambda's reference binds to the appearance the context points at, not to the local name,
    // so it outlasts this block; that object has to outlive the following.
    appearance.follow(symbol, [symbol, &appearance] {
      symbol->setPixmap(
          symbolPixmap("photo.on.rectangle.angled", appearance.resolve(look::Palette::secondaryText), 40, 2));
    });
    auto* title = gifPickerLabel(QString::fromUtf8(kGifsUnavailableTitle), problemPage_);
    title->setFont(textFont(look::TextStyle::title3, QFont::DemiBold));
    title->setAccessibleName(QString::fromUtf8(kGifsUnavailableTitle));
    problemText_ = gifPickerLabel(QString(), problemPage_);
    problemText_->setAccessibleName(QStringLiteral("Problem"));
    layout->addStretch(1);
    layout->addWidget(symbol);
    layout->addWidget(title);
    layout->addWidget(problemText_);
    layout->addStretch(1);
  }
  {
    chosenLayout_ = new QVBoxLayout(chosenPage_);
    chosenLayout_->setSpacing(20);
    chosenLayout_->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* back = new QPushButton(QStringLiteral("Back"), chosenPage_);
    back->setAccessibleName(QStringLiteral("Back"));
    // "Send" confirms and stays the default: a focused "Back" must not take Return over.
    back->setAutoDefault(false);
    auto* sendButton = new QPushButton(QStringLiteral("Send"), chosenPage_);
    sendButton->setAccessibleName(QStringLiteral("Send"));
    sendButton->setDefault(true);
    sendButton_ = sendButton;
    const look::CurrentAppearance& appearance = *context_.appearance;
    appearance.follow(sendButton, [sendButton, &appearance] {
      sendButton->setIcon(symbolIcon("paperplane.fill", appearance.resolve(look::Palette::text)));
    });
    connect(back, &QPushButton::clicked, this, [this] {
      // Only the choice goes: the results, problem and query stay, so showState returns to the
      // screen they give, including answers that came while the choice was up.
      state_.chosen.reset();
      showState();
    });
    connect(sendButton, &QPushButton::clicked, this, [this] {
      if (!state_.chosen) return;
      const model::GifRef gif = *state_.chosen;
      if (send_) send_(gif);
      accept();
    });
    buttons->addStretch(1);
    buttons->addWidget(back);
    buttons->addWidget(sendButton);
    buttons->addStretch(1);
    chosenLayout_->addLayout(buttons);
    chosenLayout_->addStretch(1);
  }
  // The stack takes over the pages, including those made without a parent above.
  pages_->addWidget(waitingPage_);
  pages_->addWidget(resultsPage_);
  pages_->addWidget(noResults_);
  pages_->addWidget(problemPage_);
  pages_->addWidget(chosenPage_);

  auto* closeBox = new QDialogButtonBox(this);
  closeBox->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole)->setAccessibleName(QStringLiteral("Close"));
  connect(closeBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(field_);
  layout->addWidget(pages_, 1);
  layout->addWidget(closeBox);
  // With no results yet this shows the waiting page. Both calls come last because they reach
  // pages, labels and the Send button made above.
  showState();
  startSearch();  // the empty query, at once
}

GifPickerView::~GifPickerView() = default;

void GifPickerView::queryEdited(const QString& text) {
  // The query is stored first, as the answers are checked against it. The page shown stays as it
  // is until an answer is stored, so typing does not flash the waiting page.
  state_.query = text.toStdString();
  startSearch();
}

void GifPickerView::startSearch() {
  // Newer typing cancels the search before it, and an older answer never lands.
  const std::string query = state_.query;
  // The callbacks keep their own copy of the query: when the field goes from "ca" to "cat", an
  // answer for "ca" no longer equals state_.query and is dropped.
  tasks_.load<model::Outcome<std::vector<model::GifRef>>>(
      "GIF search", delayedGifSearch(context_.model, &timers_, query),
      [this, query](model::Outcome<std::vector<model::GifRef>> gifs) {
        if (gifs) {
          searchFinished(query, std::move(*gifs));
        } else if (gifs.error().shown() && storeGifProblem(state_, query, gifs.error().message)) {
          // A search stopped, or ended with the session, shows nothing.
          showState();
        }
      },
      [this, query](const std::exception_ptr& failure) { searchFailed(query, failure); });
}

void GifPickerView::searchFailed(const std::string& query, const std::exception_ptr& failure) {
  // Rethrowing is how the exception's type is learnt: a cancelled search leaves without a word,
  // and anything else falls through to become the problem's sentence.
  try {
    std::rethrow_exception(failure);
  } catch (const async::CancelledError&) {
    return;
  } catch (...) {
  }
  if (storeGifProblem(state_, query, kit::userMessage(failure))) showState();
}

void GifPickerView::searchFinished(const std::string& query, std::vector<model::GifRef> gifs) {
  if (storeGifResults(state_, query, std::move(gifs))) {
    // The cells are built even while a chosen GIF is up; the chosen page stays in front and Back
    // leads to the new results.
    fillResults();
    showState();
  }
}

void GifPickerView::choose(const model::GifRef& gif) {
  state_.chosen = gif;
  delete chosenView_;
  chosenView_ = new GifView(context_, gif, 320, chosenPage_);
  // Deleting the old view also takes it out of the layout, so index 1 is once more between the top
  // stretch (0) and the buttons.
  chosenLayout_->insertWidget(1, chosenView_, 0, Qt::AlignHCenter);
  showState();
}

// Needs state_.gifs to hold a value, as it does once storeGifResults has answered true. Builds the
// content anew from two columns of indices into that list: left {0, 2} and right {1} would give
// the first and third GIF on the left, the second on the right.
void GifPickerView::fillResults() {
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(8, 8, 8, 8);
  row->setSpacing(6);
  const std::vector<model::GifRef>& gifs = *state_.gifs;
  const GifColumns columns = gifColumns(gifs);
  for (const std::vector<std::size_t>* indices : {&columns.left, &columns.right}) {
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    for (const std::size_t index : *indices) {
      auto* cell = new GifCell(context_, gifs[index], content);
      connect(cell, &GifCell::chosen, this, &GifPickerView::choose);
      column->addWidget(cell);
    }
    column->addStretch(1);
    row->addLayout(column, 1);
  }
  row->setAlignment(Qt::AlignTop);
  // takeWidget gives the old content to the caller (null the first time, which delete accepts).
  // Its cells die at once, so this must not run from within a GifCell's own signal.
  delete resultsPage_->takeWidget();
  resultsPage_->setWidget(content);
}

void GifPickerView::showState() {
  switch (gifPickerScreen(state_)) {
    case GifPickerScreen::chosen:
      pages_->setCurrentWidget(chosenPage_);
      sendButton_->setFocus(Qt::OtherFocusReason);
      break;
    case GifPickerScreen::problem:
      problemText_->setPlainText(qtText(*state_.problem));
      pages_->setCurrentWidget(problemPage_);
      break;
    case GifPickerScreen::results: pages_->setCurrentWidget(resultsPage_); break;
    case GifPickerScreen::noResults:
      noResults_->setPlainText(QStringLiteral("No results for \u201C%1\u201D").arg(qtText(state_.query)));
      pages_->setCurrentWidget(noResults_);
      break;
    case GifPickerScreen::waiting: pages_->setCurrentWidget(waitingPage_); break;
  }
}

}  // namespace corvane::app::desktop
