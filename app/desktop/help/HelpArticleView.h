#pragma once
// One help article: a progress indicator until the first answer, then its summary, its body and
// its related articles, or "Not available" when no load has succeeded. Links to other help
// articles open as further pages on the stack.
//
// Nothing of the article holds the main thread long: the answer is sanitised and cut into pages on
// the pool, each distinct picture address is fetched once and its picture read on the pool (PNG,
// JPEG and GIF only, within the model's bounds), the pages are read into documents there, and the
// browser lays them out a few pages a turn. The text shows first; once every picture has arrived
// the article is read once more with all of them (a reading that a newer one already follows is
// never shown).
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <QImage>

#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/help/ArticleBrowser.h"
#include "app/desktop/help/HelpScrollPage.h"
#include "app/desktop/help/LongText.h"

namespace corvane::app::desktop::help {

class HelpArticleView final : public HelpScrollPage {
  Q_OBJECT

 public:
  HelpArticleView(const HelpContext& context, std::string slug, QWidget* parent = nullptr);

  QString title() const override;
  void appeared() override { load(); }
  void refresh() override { load(); }

  const std::string& slug() const { return slug_; }
  ArticleBrowser* browser() const { return browser_; }
  // Nothing of the article is being loaded, fetched, read or shown.
  bool settled() const;

 private:
  void load();
  void fail();
  void show(app::help::HelpArticlePage page, std::shared_ptr<const app::help::PreparedArticle> prepared);
  void fetchPictures();
  // Reads the article for the browser's width, appearance and pictures; while a reading runs, one
  // more follows it.
  void read();
  void follow(const app::help::LinkDecision& decision);
  async::Executor& pool() const;
  // The width the article shows at: the browser's once it is placed, before that the page body's;
  // a long article is read for the width it will have beside the page's scroll bar.
  int articleWidth() const;

  std::string slug_;
  ViewTasks tasks_{context().main};
  LatestLoad loads_;
  std::optional<app::help::HelpArticlePage> page_;
  std::shared_ptr<const app::help::PreparedArticle> prepared_;
  std::map<std::string, QImage> pictures_;  // fetched and read, by absolute address
  std::set<std::string> fetching_;
  bool picturesChanged_ = false;
  bool loading_ = false;
  bool reading_ = false;
  bool readAgain_ = false;
  int readFor_ = 0;      // the width of the last reading asked for
  bool placed_ = false;  // the browser has had a width from the page's layout
  bool failed_ = false;

  WrappingText* progress_;
  QWidget* unavailable_;
  QWidget* content_;
  LongText* summary_;
  ArticleBrowser* browser_;
  QWidget* related_;
};

}  // namespace corvane::app::desktop::help
