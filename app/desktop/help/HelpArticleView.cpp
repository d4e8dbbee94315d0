/*
 * Drives one article from request to laid-out pages through callbacks that land back in the view.
 * load() asks the model for the article and prepares its HTML, show() fills the widgets and starts
 * the picture fetches, and read() turns the prepared pages into documents for the browser.
 * Pictures, width and appearance can change at any moment, and each change ends in read(), which
 * runs one reading at a time and folds requests made meanwhile into a single follow-up.
 * `prepared_` must be set before a width is worked out or a reading starts.
 */
#include "app/desktop/help/HelpArticleView.h"

#include <QScrollArea>

#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/RetireWidget.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/help/HelpRow.h"
#include "app/desktop/help/HelpRules.h"
#include "app/look/CurrentAppearance.h"
#include "app/look/Palette.h"
#include "app/model/PictureReader.h"
#include "app/model/PoolWork.h"

namespace corvane::app::desktop::help {

namespace {

using app::help::PreparedArticle;

// The parameters are values because the coroutine may be suspended after its caller's arguments
// are gone. Both are moved on into the task, which owns them on the pool.
async::Task<std::optional<PreparedArticle>> preparedOn(async::Executor* pool, std::string html, app::help::HelpSite site) {
  std::function<std::optional<PreparedArticle>()> prepare = [html = std::move(html), site = std::move(site)] {
    return app::help::prepareArticle(html, site);
  };
  co_return co_await model::onPool<std::optional<PreparedArticle>>(pool, std::move(prepare));
}

// The picture at `url` (fetched by the model) read on `pool` within `box`; none for anything that
// is no PNG, JPEG or GIF the reader takes.
async::Task<std::optional<QImage>> fetchedPicture(std::shared_ptr<HelpScreenModel> model, async::Executor* pool,
                                                  std::string url, QSize box) {
  // The coroutine's own shared pointer keeps the model alive while the fetch is suspended.
  std::optional<kit::Bytes> bytes = co_await model->fetchImage(std::move(url));
  if (!bytes) co_return std::nullopt;
  co_return co_await model::readPictureOn(pool, std::move(*bytes), box, model::PictureFit::inside);
}

// The pages of the article read into documents on `pool`, each handed to `owner`.
async::Task<std::optional<std::vector<ArticlePageDocument>>> readOn(async::Executor* pool, ArticleRenderInput input,
                                                                    QThread* owner) {
  std::exception_ptr failure;
  try {
    // One constant input is shared by the display task and all the page reads, so it lives until
    // the last of them is done and none can change it under another.
    auto shared = std::make_shared<const ArticleRenderInput>(std::move(input));
    std::function<std::vector<ArticlePageHtml>()> display = [shared] { return articleDisplayPages(*shared); };
    // The HTML of all pages is made in one task before any page is read, since the picture budget
    // runs on from page to page.
    std::vector<ArticlePageHtml> pages = co_await model::onPool<std::vector<ArticlePageHtml>>(pool, std::move(display));
    // Every page read side by side on the pool's threads.
    std::vector<std::function<ArticlePageDocument()>> reads;
    reads.reserve(pages.size());
    for (ArticlePageHtml& page : pages) {
      // Each task owns its page's HTML and shares the input. The lambda is not mutable, so the
      // call hands readArticlePage() a copy of the page.
      reads.emplace_back([shared, owner, page = std::move(page)] { return readArticlePage(page, *shared, owner); });
    }
    co_return co_await model::eachOnPool<ArticlePageDocument>(pool, std::move(reads));
  } catch (...) {
    // A failure becomes an empty answer, so the callback in read() still gets a value, clears
    // `reading_` and can start a waiting follow-up.
    failure = std::current_exception();
  }
  logFailure("reading a help article", failure);
  co_return std::nullopt;
}

}  // namespace

// Puts three alternatives into the page body: the progress text, the "Not available" notice and
// the content. The last two start hidden, and show() and fail() switch between them. No article is
// requested here; appeared() does that.
HelpArticleView::HelpArticleView(const HelpContext& context, std::string slug, QWidget* parent)
    : HelpScrollPage(context, parent),
      slug_(std::move(slug)),
      progress_(new WrappingText(QStringLiteral("Loading\u2026"))),
      unavailable_(new QWidget),
      content_(new QWidget),
      summary_(new LongText),
      browser_(new ArticleBrowser(context.model->site(), *context.main)),
      related_(new QWidget) {
  progress_->setAccessibleName(QStringLiteral("Loading"));
  progress_->setAlignment(Qt::AlignCenter);
  tintLabel(context.appearance, progress_, look::Palette::secondaryText);
  body()->addWidget(progress_);

  auto* unavailableLayout = new QVBoxLayout(unavailable_);
  auto* unavailableTitle = new WrappingText(QStringLiteral("Not available"));
  unavailableTitle->setAccessibleName(QStringLiteral("Not available"));
  unavailableTitle->setFont(textFont(look::TextStyle::title2, QFont::Bold));
  unavailableTitle->setAlignment(Qt::AlignCenter);
  auto* description = new WrappingText(QStringLiteral("This article couldn't be loaded."));
  description->setAlignment(Qt::AlignCenter);
  tintLabel(context.appearance, description, look::Palette::secondaryText);
  unavailableLayout->addSpacing(60);
  unavailableLayout->addWidget(unavailableTitle);
  unavailableLayout->addWidget(description);
  unavailable_->hide();
  body()->addWidget(unavailable_);

  auto* contentLayout = new QVBoxLayout(content_);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  contentLayout->setSpacing(12);
  summary_->label()->setAccessibleName(QStringLiteral("Summary"));
  summary_->label()->setTextInteractionFlags(Qt::TextSelectableByMouse);
  tintLabel(context.appearance, summary_->label(), look::Palette::secondaryText);
  contentLayout->addWidget(summary_);
  contentLayout->addWidget(browser_);
  // The layout belongs to `related_` from here on, and show() finds it again through layout() to
  // refill it.
  new QVBoxLayout(related_);
  related_->layout()->setContentsMargins(0, 0, 0, 0);
  contentLayout->addWidget(related_);
  content_->hide();
  body()->addWidget(content_);

  connect(browser_, &ArticleBrowser::linkDecided, this, &HelpArticleView::follow);
  connect(browser_, &ArticleBrowser::widthChanged, this, [this] {
    // From now on articleWidth() measures the browser instead of the page body. The comparison
    // with `readFor_` below skips width signals that would repeat the last reading.
    placed_ = true;
    // Before its first reading the article is being shown, which reads it.
    if (readFor_ != 0 && articleWidth() != readFor_) read();
  });
  // A change of appearance needs a new reading because the colours are written into the HTML and
  // the style sheet. Before an article is prepared, read() returns at once.
  context.appearance->follow(browser_, [this] { read(); });
}

QString HelpArticleView::title() const {
  return page_ ? qtText(page_->article.title) : QStringLiteral("Help");
}

// `loading_` spans both the request and the preparation, so there is no settled moment between the
// two.
bool HelpArticleView::settled() const { return !loading_ && !reading_ && fetching_.empty() && browser_->settled(); }

async::Executor& HelpArticleView::pool() const { return *context().pool; }

int HelpArticleView::articleWidth() const {
  // For example, a body 640 wide with a two-page article and 14 for the coming scroll bar gives
  // 626. The result is at least 1, which lets `readFor_` use 0 for "no reading yet".
  int width = placed_ ? browser_->width() : body()->contentsRect().width();
  if (width <= 0) width = browser_->width();
  // More than a page of article is always taller than the window: the scroll bar will show.
  if (prepared_ && prepared_->pages.size() > 1) width -= scrollBarToCome();
  return std::max(width, 1);
}

void HelpArticleView::load() {
  loading_ = true;
  tasks_.load<model::Outcome<app::help::HelpArticlePage>>(
      loads_, "help article", context().model->helpArticle(slug_),
      [this](model::Outcome<app::help::HelpArticlePage> answer) {
        if (!answer) {
          logFailure("help article", answer.error());
          loading_ = false;
          fail();
          return;
        }
        // Sanitised and cut into pages on the pool, once.
        std::string html = std::move(answer->html);
        // A moved-from string has no specified content, so it is emptied before the record is
        // kept. The body then lives on in the prepared pages alone.
        answer->html.clear();
        auto page = std::make_shared<app::help::HelpArticlePage>(std::move(*answer));
        // The same run of loads: a newer load keeps this one from landing.
        tasks_.load<std::optional<PreparedArticle>>(
            loads_, "preparing a help article", preparedOn(&pool(), std::move(html), context().model->site()),
            [this, page](std::optional<PreparedArticle> prepared) {
              // Cleared here and on the failed request above, but not between the two stages,
              // which keeps settled() false throughout.
              loading_ = false;
              if (!prepared) {
                fail();
                return;
              }
              show(std::move(*page), std::make_shared<const PreparedArticle>(std::move(*prepared)));
            });
      });
}

void HelpArticleView::fail() {
  // A page shown once stays when a later load fails.
  failed_ = true;
  progress_->setVisible(false);
  unavailable_->setVisible(!page_);
}

void HelpArticleView::show(app::help::HelpArticlePage page, std::shared_ptr<const PreparedArticle> prepared) {
  // Both are replaced before anything below runs: the rows are built from `page_`, while
  // fetchPictures(), read() and articleWidth() use `prepared_`.
  page_ = std::move(page);
  prepared_ = std::move(prepared);
  progress_->hide();
  unavailable_->hide();
  content_->show();
  summary_->setText(page_->article.summary.value_or(std::string()), QStringLiteral("Summary"));
  summary_->setVisible(page_->article.summary.has_value());

  QLayout* layout = related_->layout();
  // A refresh comes through here again, so the rows of the previous answer are removed before new
  // ones are added.
  retireLayoutItems(layout);
  if (!page_->article.related.empty()) {
    FormSection* section = pageSection(context().appearance, QStringLiteral("Related"), {});
    for (const app::help::HelpArticle& article : page_->article.related) {
      auto* row = new HelpRow(context().appearance, qtText(article.title), QString());
      // Copied for the click handler, since `article` refers into `page_`, which the next show()
      // replaces.
      const std::string slug = article.slug;
      connect(row, &HelpRow::clicked, this, [this, slug] {
        if (stack()) stack()->push(new HelpArticleView(context(), slug));
      });
      section->addRow(row);
    }
    layout->addWidget(section);
  }
  related_->setVisible(!page_->article.related.empty());
  emit titleChanged();
  fetchPictures();
  read();
}

void HelpArticleView::fetchPictures() {
  // The same text width that articleDisplayPages() works out, so a picture is read no wider than
  // the page can draw it. Pictures already held are not read again when the width changes; the
  // display HTML sizes them anew.
  const QSize box(std::max(articleWidth() - 2 * articleDocumentMargin, 1), app::help::maxImageSide);
  for (const std::string& url : prepared_->pictures) {
    // Each address once: a picture already read stays for the page's life.
    if (pictures_.contains(url) || !fetching_.insert(url).second) continue;
    tasks_.fetch<std::optional<QImage>>("help article picture", fetchedPicture(context().model, &pool(), url, box),
                                        [this, url](std::optional<QImage> picture) {
                                        // Erased first, so that the emptiness test below sees the
                                        // last arrival. A picture that failed is not in
                                        // `pictures_` either, so a later show() asks for it again.
                                        fetching_.erase(url);
                                        if (picture) {
                                          pictures_[url] = std::move(*picture);
                                          picturesChanged_ = true;
                                        }
                                        // Every picture in one reading, once the last has arrived.
                                        if (fetching_.empty() && picturesChanged_) read();
                                      });
  }
}

void HelpArticleView::read() {
  if (!prepared_) return;
  if (reading_) {
    // Several requests during one reading set the same flag and so cost one further reading, which
    // takes the state as it is by then.
    readAgain_ = true;
    return;
  }
  reading_ = true;
  readAgain_ = false;
  // This reading takes every picture held so far. If the fetches still running all fail,
  // `picturesChanged_` stays false and no needless reading follows.
  picturesChanged_ = false;
  ArticleRenderInput input;
  input.article = prepared_;
  // Just the sizes go to the pool, as the HTML needs no pixels. The images themselves go to the
  // browser with the finished pages.
  for (const auto& [url, picture] : pictures_) input.pictures[url] = {picture.width(), picture.height()};
  input.appearance = context().appearance->appearance();
  input.width = articleWidth();
  readFor_ = input.width;
  input.site = context().model->site();
  input.font = browser_->font();
  const int width = input.width;
  // The callback keeps the article, pictures and width this reading started from. The pictures
  // given to present() therefore match the sizes in the HTML even if more have arrived since.
  tasks_.fetch<std::optional<std::vector<ArticlePageDocument>>>(
      "reading a help article", readOn(&pool(), std::move(input), thread()),
      [this, article = prepared_, pictures = pictures_, width](std::optional<std::vector<ArticlePageDocument>> pages) {
        // Must be cleared before the read() below, which would otherwise set `readAgain_` once
        // more and start nothing.
        reading_ = false;
        // A reading of an article since replaced shows nothing; nor does one that a newer reading
        // (the pictures in, another width or look) already follows: laying it out would be undone
        // at once. The pages shown stay until that one is in.
        if (pages && article == prepared_ && !readAgain_) browser_->present(std::move(*pages), pictures, width);
        if (readAgain_) read();
      });
}

void HelpArticleView::follow(const app::help::LinkDecision& decision) {
  using Kind = app::help::LinkDecision::Kind;
  switch (decision.kind) {
    case Kind::scrollTo: {
      // An anchor that isn't found leaves the page where it is. Otherwise its top is mapped from
      // the browser to the scrolled widget, and a point 40 below it is kept in view with a margin
      // of 40: a top at 1000 brings 1000 to 1080 into view.
      const auto top = browser_->anchorTop(qtText(decision.target));
      auto* scroll = findChild<QScrollArea*>();
      if (top && scroll) scroll->ensureVisible(0, browser_->mapTo(scroll->widget(), QPoint(0, *top)).y() + 40, 0, 40);
      break;
    }
    case Kind::openArticle:
      if (stack()) stack()->push(new HelpArticleView(context(), decision.target));
      break;
    case Kind::openExternal:
      context().model->openExternal(decision.target);
      break;
    case Kind::ignore:
      break;
  }
}

}  // namespace corvane::app::desktop::help
