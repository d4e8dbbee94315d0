#pragma once
// A help article's body: the sanitised HTML in a text browser that never navigates by itself and
// loads nothing but the images this page fetched (no files, no other address). Links are decided
// by the help desk's rule; images show as their alt text until fetched; it is as tall as its
// document, at least 420 points, and scrolls with the page around it.
#include <functional>
#include <map>
#include <string>

#include <QImage>
#include <QTextBrowser>

#include "app/help/HelpLinks.h"
#include "app/help/HtmlSanitizer.h"
#include "app/look/Color.h"

namespace corvane::app::desktop::help {

class ArticleBrowser final : public QTextBrowser {
  Q_OBJECT

 public:
  ArticleBrowser(app::help::HelpSite site, QWidget* parent = nullptr);

  void setArticle(app::help::SanitizedArticle article, look::Appearance appearance);
  void setAppearance(look::Appearance appearance);
  // An image of the article, fetched from `url` (absolute); it shows from now on.
  void addImage(const std::string& url, QImage image);
  const app::help::SanitizedArticle& article() const { return article_; }
  // The top of the anchor's text in this widget, when the document has it.
  std::optional<int> anchorTop(const QString& name) const;
  // The HTML last shown (for tests).
  const std::string& shownHtml() const { return shown_; }

 signals:
  void linkDecided(const app::help::LinkDecision& decision);

 protected:
  QVariant loadResource(int type, const QUrl& name) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render();
  void fitHeight();

  app::help::HelpSite site_;
  app::help::SanitizedArticle article_;
  look::Appearance appearance_ = look::Appearance::light;
  std::map<std::string, QImage> images_;  // by absolute URL
  std::string shown_;
};

}  // namespace corvane::app::desktop::help
