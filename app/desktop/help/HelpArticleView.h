#pragma once
// One help article: a progress indicator until the first answer, then its summary, its body and
// its related articles, or "Not available" when no load has succeeded. Links to other help
// articles open as further pages on the stack.
#include <optional>
#include <string>

#include <QScrollArea>

#include "app/desktop/help/ArticleBrowser.h"
#include "app/desktop/help/HelpTasks.h"
#include "app/desktop/help/HelpWidgets.h"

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

 private:
  void load();
  void show(app::help::HelpArticlePage page);
  void fetchImages();
  void follow(const app::help::LinkDecision& decision);

  std::string slug_;
  HelpTasks tasks_{this};
  Generations loads_;
  std::optional<app::help::HelpArticlePage> page_;
  bool failed_ = false;

  QLabel* progress_;
  QWidget* unavailable_;
  QWidget* content_;
  QLabel* summary_;
  ArticleBrowser* browser_;
  QWidget* related_;
};

}  // namespace corvane::app::desktop::help
