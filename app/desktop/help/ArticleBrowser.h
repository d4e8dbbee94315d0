#pragma once
// A help article's body: its pages, each a text browser over a document read off the main thread,
// one under the other. The browsers never navigate by themselves and load nothing but the pictures
// the page fetched (no files, no other address); links are decided by the help desk's rule. A new
// reading replaces the pages shown a few at a time, one turn after another, so that no turn lays
// out much of a long article. The whole is at least 420 points tall and scrolls with the page
// around it.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPixmap>
#include <QTextBrowser>
#include <QWidget>

#include "app/async/Executor.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/help/ArticleRender.h"
#include "app/help/HelpLinks.h"

namespace corvane::app::desktop::help {

// One page of the article.
class ArticlePageView final : public QTextBrowser {
  Q_OBJECT

 public:
  // Takes `page`'s document and lays it out at `width`, as tall as it is; a later resize lays out
  // nothing again.
  ArticlePageView(ArticlePageDocument page, int width, QWidget* parent = nullptr);

  const std::string& shownHtml() const { return html_; }

 protected:
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  std::string html_;
};

class ArticleBrowser final : public QWidget {
  Q_OBJECT

 public:
  // `main` runs the next turn's pages.
  ArticleBrowser(app::help::HelpSite site, async::Executor& main, QWidget* parent = nullptr);

  // Shows `pages`, read for the width `readFor`, with `pictures` (by absolute address) in place of
  // what shows, a few pages each turn; a later call replaces the pages still to come.
  void present(std::vector<ArticlePageDocument> pages, std::map<std::string, QImage> pictures, int readFor);
  // Nothing left to show of the last reading.
  bool settled() const { return pending_.empty() && !turnPosted_; }
  // The width the pages shown were read for (0 before the first).
  int readWidth() const { return width_; }

  const std::vector<ArticlePageView*>& pages() const { return pages_; }
  // The top of the anchor's text in this widget, when a page has it.
  std::optional<int> anchorTop(const QString& name) const;
  QString toPlainText() const;
  // The display HTML of the pages shown, one after another (for tests).
  std::string shownHtml() const;

  // Emitted with the decision on a link a person followed.
  void follow(const QUrl& link);

 signals:
  void linkDecided(const app::help::LinkDecision& decision);
  // Its width changed: the pages it shows were read for another.
  void widthChanged();
  void settledChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showSomePages();
  void place();
  QPixmap pixmap(const std::string& url);

  app::help::HelpSite site_;
  async::Executor& main_;
  std::vector<ArticlePageView*> pages_;
  std::vector<ArticlePageDocument> pending_;  // of the last reading, still to show, in order
  std::size_t next_ = 0;                      // the page of pending_ to show next
  bool turnPosted_ = false;
  int width_ = 0;
  std::map<std::string, QImage> pictures_;
  std::map<std::string, QPixmap> pixmaps_;  // made on first use from pictures_
  ViewTasks tasks_{main_};
};

}  // namespace corvane::app::desktop::help
