/*
 * Turns a prepared article into per-page HTML, then each page's HTML into a QTextDocument.
 * articleDisplayPages() goes through the pages in order because they draw on one picture budget.
 * readArticlePage() needs nothing from the other pages, so its calls can run side by side, each on
 * its own document.
 */
#include "app/desktop/help/ArticleRender.h"

#include <algorithm>

#include <QThread>
#include <QUrl>

#include "app/desktop/help/HelpRules.h"

namespace corvane::app::desktop::help {

std::vector<ArticlePageHtml> articleDisplayPages(const ArticleRenderInput& input) {
  std::vector<ArticlePageHtml> pages;
  if (!input.article) return pages;
  // Both side margins come off the width: 608 leaves 600 for text. The floor of 1 keeps the width
  // positive in a very narrow view.
  const int textWidth = std::max(input.width - 2 * articleDocumentMargin, 1);
  app::help::PictureBudget budget(textWidth);
  const look::Appearance appearance = input.appearance;
  for (const app::help::SanitizedArticle& page : input.article->pages) {
    ArticlePageHtml shown;
    app::help::ArticleDisplay display;
    display.picture = [&](const app::help::ArticleImage& image) -> std::optional<app::help::PlacedPicture> {
      std::optional<std::string> url = app::help::fetchableImageURL(image.src, input.site);
      if (!url) return std::nullopt;
      const auto found = input.pictures.find(*url);
      if (found == input.pictures.end()) return std::nullopt;
      const app::help::PictureSize size = app::help::shownPictureSize(image, found->second, textWidth);
      // The budget is asked before the address is recorded, so `shown.pictures` lists just what
      // the page draws.
      if (!budget.take(size)) return std::nullopt;
      if (std::find(shown.pictures.begin(), shown.pictures.end(), *url) == shown.pictures.end()) {
        shown.pictures.push_back(*url);
      }
      return app::help::PlacedPicture{std::move(*url), size};
    };
    display.calloutOpening = [appearance](const std::string& classes) { return calloutOpening(classes, appearance); };
    display.calloutClosing = [] { return calloutClosing(); };
    shown.html = app::help::articleDisplayHtml(page, display);
    pages.push_back(std::move(shown));
  }
  return pages;
}

ArticlePageDocument readArticlePage(ArticlePageHtml page, const ArticleRenderInput& input, QThread* owner) {
  auto document = std::make_unique<QTextDocument>();
  document->setDocumentMargin(articleDocumentMargin);
  document->setDefaultFont(input.font);
  document->setBaseUrl(QUrl(QString::fromStdString(input.site.webRoot())));
  // Must come before setHtml(), which applies the default style sheet while it parses.
  document->setDefaultStyleSheet(QString::fromStdString(articleStyleSheet(input.appearance)));
  // For its width, before it has a layout: showing it lays it out once, at that width.
  document->setTextWidth(std::max(input.width, 1));
  // Read only: laying out would tie it to this thread's fonts.
  document->setHtml(QString::fromStdString(page.html));
  // Comes last: a QObject can be pushed to another thread only from the one it lives in, and this
  // thread must not touch it afterwards.
  if (owner) document->moveToThread(owner);
  return {std::move(document), std::move(page.html), std::move(page.pictures)};
}

}  // namespace corvane::app::desktop::help
