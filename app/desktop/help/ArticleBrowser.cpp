#include "app/desktop/help/ArticleBrowser.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/help/HelpRules.h"

namespace corvane::app::desktop::help {

ArticleBrowser::ArticleBrowser(app::help::HelpSite site, QWidget* parent) : QTextBrowser(parent), site_(std::move(site)) {
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setAccessibleName(QStringLiteral("Article"));
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTextInteractionFlags(Qt::TextBrowserInteraction);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
  document()->setBaseUrl(QUrl(qtText(site_.webRoot())));
  connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
    emit linkDecided(app::help::decideLink(link.toString(QUrl::FullyEncoded).toStdString(), site_));
  });
}

void ArticleBrowser::setArticle(app::help::SanitizedArticle article, look::Appearance appearance) {
  article_ = std::move(article);
  appearance_ = appearance;
  render();
}

void ArticleBrowser::setAppearance(look::Appearance appearance) {
  if (appearance == appearance_) return;
  appearance_ = appearance;
  render();
}

void ArticleBrowser::addImage(const std::string& url, QImage image) {
  images_[url] = std::move(image);
  render();
}

void ArticleBrowser::render() {
  const auto shown = [this](const app::help::ArticleImage& image) {
    const auto url = app::help::fetchableImageURL(image.src, site_);
    return url && images_.contains(*url);
  };
  const look::Appearance appearance = appearance_;
  shown_ = app::help::articleDisplayHtml(
      article_, shown, [appearance](const std::string& classes) { return calloutOpening(classes, appearance); },
      [] { return calloutClosing(); });
  document()->setDefaultStyleSheet(qtText(articleStyleSheet(appearance_)));
  const int scroll = verticalScrollBar()->value();
  setHtml(qtText(shown_));
  verticalScrollBar()->setValue(scroll);
  fitHeight();
}

QVariant ArticleBrowser::loadResource(int type, const QUrl& name) {
  // Only images this page fetched; never a file, a style sheet or any other address.
  if (type != QTextDocument::ImageResource) return {};
  const auto url = app::help::fetchableImageURL(name.toString(QUrl::FullyEncoded).toStdString(), site_);
  if (!url) return {};
  const auto found = images_.find(*url);
  if (found == images_.end()) return {};
  return found->second;
}

std::optional<int> ArticleBrowser::anchorTop(const QString& name) const {
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.charFormat().anchorNames().contains(name)) continue;
      QTextCursor cursor(document());
      cursor.setPosition(fragment.position());
      return cursorRect(cursor).top();
    }
    if (block.charFormat().anchorNames().contains(name)) {
      QTextCursor cursor(block);
      return cursorRect(cursor).top();
    }
  }
  return std::nullopt;
}

void ArticleBrowser::resizeEvent(QResizeEvent* event) {
  QTextBrowser::resizeEvent(event);
  fitHeight();
}

void ArticleBrowser::fitHeight() {
  document()->setTextWidth(viewport()->width());
  const int height = static_cast<int>(document()->size().height()) + 8;
  const int wanted = std::max(minArticleHeight, height);
  if (this->height() != wanted) setFixedHeight(wanted);
}

}  // namespace corvane::app::desktop::help
