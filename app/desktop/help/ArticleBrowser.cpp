/*
 * Shows an article as a column of page widgets and swaps in a new reading a few pages per turn of
 * the executor. present() stores the reading and posts a turn; each turn gives the next pages
 * their pictures, lays them out, puts them in the old pages' places and posts another turn while
 * pages remain. The last turn drops surplus old pages and reports the widget settled. Until then
 * old and new pages can stand together, and place() restacks them after each turn.
 */
#include "app/desktop/help/ArticleBrowser.h"

#include <QResizeEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <cmath>

#include "app/desktop/help/HelpRules.h"

namespace corvane::app::desktop::help {

namespace {

// How many pages one turn lays out: pages are cut by what they cost to lay out, so that two of
// them take a few tens of milliseconds, and fewer turns repaint the page fewer times.
constexpr std::size_t kPagesPerTurn = 2;

// The top of the anchor `name` in `view`'s document, in its own coordinates.
std::optional<int> anchorIn(const QTextBrowser& view, const QString& name) {
  QTextDocument* document = view.document();
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.charFormat().anchorNames().contains(name)) continue;
      QTextCursor cursor(document);
      cursor.setPosition(fragment.position());
      // The rectangle is in viewport coordinates. These match the document's because a page is as
      // tall as its document and so isn't scrolled.
      return view.cursorRect(cursor).top();
    }
    if (block.charFormat().anchorNames().contains(name)) return view.cursorRect(QTextCursor(block)).top();
  }
  return std::nullopt;
}

}  // namespace

ArticlePageView::ArticlePageView(ArticlePageDocument page, int width, QWidget* parent)
    : QTextBrowser(parent), html_(std::move(page.html)) {
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setAccessibleName(QStringLiteral("Article page"));
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTextInteractionFlags(Qt::TextBrowserInteraction);
  viewport()->setAutoFillBackground(false);
  // Laid out at the width it was read for, whatever the widget's size: a resize lays out nothing.
  setLineWrapMode(QTextEdit::FixedPixelWidth);
  setLineWrapColumnOrWidth(std::max(width, 1));
  // setDocument() takes no ownership, so the view becomes the document's parent first. Qt requires
  // both to live in the same thread by then.
  QTextDocument* document = page.document.release();
  document->setParent(this);
  setDocument(document);
  const int height = static_cast<int>(std::ceil(document->size().height()));
  resize(std::max(width, 1), std::max(height, 1));
}

QVariant ArticlePageView::loadResource(int, const QUrl&) {
  // The pictures come with the document; nothing else is ever loaded (no file, no other address).
  return {};
}

ArticleBrowser::ArticleBrowser(app::help::HelpSite site, async::Executor& main, QWidget* parent)
    : QWidget(parent), site_(std::move(site)), main_(main) {
  setAccessibleName(QStringLiteral("Article"));
  setFixedHeight(minArticleHeight);
}

void ArticleBrowser::present(std::vector<ArticlePageDocument> pages, std::map<std::string, QImage> pictures,
                             int readFor) {
  pending_ = std::move(pages);
  next_ = 0;
  width_ = readFor;
  // Compared before the old pictures are overwritten. Equal addresses and cache keys mean the same
  // images, as when an article is read again for a new width, and then the pixmaps already made
  // are kept.
  if (pictures.size() != pictures_.size() ||
      !std::equal(pictures.begin(), pictures.end(), pictures_.begin(),
                  [](const auto& a, const auto& b) { return a.first == b.first && a.second.cacheKey() == b.second.cacheKey(); })) {
    pixmaps_.clear();
  }
  pictures_ = std::move(pictures);
  // A turn already posted reads pending_ and next_ when it runs, so it picks up this reading from
  // its first page. Posting again would put two chains of turns to work.
  if (turnPosted_) return;
  turnPosted_ = true;
  main_.post(tasks_.bound([this] { showSomePages(); }));
}

void ArticleBrowser::showSomePages() {
  // Cleared first, so that settled() can hold at the end of this turn.
  turnPosted_ = false;
  // Five pages take three turns, of two, two and one.
  for (std::size_t shown = 0; next_ < pending_.size() && shown < kPagesPerTurn; ++shown) {
    ArticlePageDocument& page = pending_[next_];
    // The pictures must be in the document before the view is built, because its constructor lays
    // the document out and takes its height.
    for (const std::string& url : page.pictures) {
      page.document->addResource(QTextDocument::ImageResource, QUrl(QString::fromStdString(url)), pixmap(url));
    }
    // Moves the page out but leaves its slot in pending_, whose size is still needed to tell when
    // the reading ends and how many old pages to drop.
    auto* view = new ArticlePageView(std::move(page), width_, this);
    connect(view, &QTextBrowser::anchorClicked, this, &ArticleBrowser::follow);
    view->show();
    if (next_ < pages_.size()) {
      pages_[next_]->hide();
      pages_[next_]->deleteLater();
      pages_[next_] = view;
    } else {
      pages_.push_back(view);
    }
    ++next_;
  }
  if (next_ < pending_.size()) {
    turnPosted_ = true;
    main_.post(tasks_.bound([this] { showSomePages(); }));
  } else {
    // A reading of fewer pages than the one before: the rest go.
    while (pages_.size() > pending_.size()) {
      pages_.back()->hide();
      pages_.back()->deleteLater();
      pages_.pop_back();
    }
    pending_.clear();
    next_ = 0;
  }
  place();
  // Comes after place(), so listeners find the final positions and height. A reading with no pages
  // gets here too, after removing the old ones.
  if (settled()) emit settledChanged();
}

void ArticleBrowser::place() {
  int top = 0;
  for (ArticlePageView* view : pages_) {
    view->move(0, top);
    top += view->height();
  }
  setFixedHeight(std::max(minArticleHeight, top));
}

QPixmap ArticleBrowser::pixmap(const std::string& url) {
  const auto made = pixmaps_.find(url);
  if (made != pixmaps_.end()) return made->second;
  const auto found = pictures_.find(url);
  // An address without a picture gets a null pixmap, which is remembered like the others.
  QPixmap pixmap = found == pictures_.end() ? QPixmap() : QPixmap::fromImage(found->second);
  pixmaps_.emplace(url, pixmap);
  return pixmap;
}

// The first page with the anchor wins. A page at 900 with the anchor 40 below its top gives 940.
std::optional<int> ArticleBrowser::anchorTop(const QString& name) const {
  for (const ArticlePageView* view : pages_) {
    if (const std::optional<int> top = anchorIn(*view, name)) return view->y() + *top;
  }
  return std::nullopt;
}

QString ArticleBrowser::toPlainText() const {
  QStringList texts;
  for (const ArticlePageView* view : pages_) texts << view->toPlainText();
  return texts.join(QLatin1Char('\n'));
}

std::string ArticleBrowser::shownHtml() const {
  std::string html;
  for (const ArticlePageView* view : pages_) html += view->shownHtml();
  return html;
}

void ArticleBrowser::follow(const QUrl& link) {
  emit linkDecided(app::help::decideLink(link.toString(QUrl::FullyEncoded).toStdString(), site_));
}

void ArticleBrowser::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Height changes are left out because place() causes them itself, and they don't make the pages'
  // reading width stale.
  if (event->oldSize().width() != event->size().width()) emit widthChanged();
}

}  // namespace corvane::app::desktop::help
