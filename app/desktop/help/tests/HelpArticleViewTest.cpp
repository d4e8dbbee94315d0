#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <nlohmann/json.hpp>

#include <functional>
#include <set>

#include "app/async/QtThreadExecutor.h"
#include "app/async/ThreadPool.h"
#include "app/async/tests/TestSupport.h"
#include "app/desktop/components/MessageTextDialog.h"
#include "app/desktop/help/HelpArticleView.h"
#include "app/desktop/help/HelpStack.h"
#include "app/desktop/help/tests/FakeHelpScreenModel.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/model/testing/picture_bytes.h"

namespace corvane::app::desktop::help {
namespace {

using app::help::testing::FakeAnswer;
using app::help::testing::FakeCall;
namespace screen = desktop::testing;

const char* const kPage = R"({"article":{"slug":"reset","title":"Reset your password","summary":"Three steps",)"
                          R"("related":[{"slug":"sign-in","title":"Signing in","type":"howto"}]},)"
                          R"("html":"<h2 id=\"steps\">Steps</h2><p>Open <b>Settings</b>. See <a href=\"/help/kb/sign-in\">signing in</a>, )"
                          R"(<a href=\"https://example.org/x\">elsewhere</a>, <a href=\"javascript:alert(1)\">this</a>.</p>)"
                          R"(<div class=\"kb-callout kb-warning\">Keep your recovery key.</div>)"
                          R"(<p><img src=\"/help/kb/media/chart.png\" alt=\"Chart\"><img src=\"https://other.example/x.png\" alt=\"Far\"></p>)"
                          R"(<table><tr><th>Plan</th><td>Team</td></tr></table><script>alert(1)</script>"})";

QByteArray png() {
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// An article answer with this body (and summary).
std::string articleAnswer(const std::string& html, std::optional<std::string> summary = {}) {
  nlohmann::json article{{"slug", "long"}, {"title", "Long"}, {"related", nlohmann::json::array()}};
  if (summary) article["summary"] = *summary;
  return nlohmann::json{{"article", article}, {"html", html}}.dump();
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

class HelpArticleViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.service.holdAll();
    harness.model->images["https://help.example/help/kb/media/chart.png"] = png();
  }
  HelpArticleView* open(std::string slug = "reset") {
    view = new HelpArticleView(harness.context(), std::move(slug));
    stack = std::make_unique<HelpStack>(harness.context(), view);
    stack->resize(640, 900);
    harness.drain();
    return view;
  }
  bool shown(const QString& name) { return screen::widgetNamed<QWidget>(stack.get(), name)->isVisibleTo(stack.get()); }

  testing::HelpHarness harness;
  HelpArticleView* view = nullptr;
  std::unique_ptr<HelpStack> stack;
};

TEST_F(HelpArticleViewTest, SpinnerThenTheArticleWithSummaryAndRelated) {
  open();
  EXPECT_TRUE(shown("Loading"));
  EXPECT_EQ(view->title(), "Help");
  EXPECT_EQ(harness.service.calls().back().path, "/help/articles/reset");
  ASSERT_TRUE(harness.service.answer(FakeAnswer::ok(kPage)));
  harness.drain();
  EXPECT_FALSE(shown("Loading"));
  EXPECT_EQ(view->title(), "Reset your password");
  EXPECT_EQ(screen::widgetNamed<WrappingText>(stack.get(), "Summary")->text(), "Three steps");
  EXPECT_TRUE(shown("Signing in"));
  const QString text = view->browser()->toPlainText();
  EXPECT_TRUE(text.contains("Open Settings")) << text.toStdString();
  EXPECT_FALSE(text.contains("alert")) << "the script is gone";
  // The fetched image shows; the one off the service's host stays its alt text, never fetched.
  EXPECT_EQ(harness.model->fetched, (std::vector<std::string>{"https://help.example/help/kb/media/chart.png"}));
  EXPECT_NE(view->browser()->shownHtml().find(
                "<img src=\"https://help.example/help/kb/media/chart.png\" alt=\"Chart\" width=\"40\" height=\"20\">"),
            std::string::npos);
  EXPECT_NE(view->browser()->shownHtml().find("Far"), std::string::npos);
  EXPECT_EQ(view->browser()->shownHtml().find("other.example"), std::string::npos);
  EXPECT_GE(view->browser()->height(), 420);
}

TEST_F(HelpArticleViewTest, WithoutSummaryOrRelatedNeitherShows) {
  open();
  harness.service.answer(FakeAnswer::ok(R"({"article":{"slug":"x","title":"X","related":[]},"html":"<p>x</p>"})"));
  harness.drain();
  EXPECT_FALSE(shown("Summary"));
  for (QLabel* label : view->findChildren<QLabel*>()) {
    if (label->text() == "Related") {
      EXPECT_FALSE(label->isVisibleTo(stack.get()));
    }
  }
}

TEST_F(HelpArticleViewTest, AFailedFirstLoadIsNotAvailableALaterOneKeepsTheArticle) {
  open();
  harness.service.answer(FakeAnswer::error(404, R"({"message":"not found"})"));
  harness.drain();
  EXPECT_TRUE(shown("Not available"));
  EXPECT_FALSE(shown("Loading"));
  EXPECT_EQ(view->title(), "Help");

  view->refresh();
  harness.drain();
  harness.service.answer(FakeAnswer::ok(kPage));
  harness.drain();
  EXPECT_FALSE(shown("Not available"));
  view->refresh();
  harness.drain();
  harness.service.answer(FakeAnswer::unreachable());
  harness.drain();
  EXPECT_FALSE(shown("Not available"));
  EXPECT_TRUE(shown("Article"));
  EXPECT_EQ(view->title(), "Reset your password");
}

TEST_F(HelpArticleViewTest, LinksOpenArticlesInTheAppOthersOutsideOrNowhere) {
  open();
  harness.service.answer(FakeAnswer::ok(kPage));
  harness.drain();
  ArticlePageView* page = view->browser()->pages().front();
  emit page->anchorClicked(QUrl("https://example.org/x"));
  EXPECT_EQ(harness.model->opened, (std::vector<std::string>{"https://example.org/x"}));
  emit page->anchorClicked(QUrl("javascript:alert(1)"));
  emit page->anchorClicked(QUrl("file:///etc/passwd"));
  emit page->anchorClicked(QUrl("#steps"));
  EXPECT_EQ(harness.model->opened.size(), 1u);
  EXPECT_EQ(stack->depth(), 1);
  emit page->anchorClicked(QUrl("mailto:support@corvane.com?subject=Hi&attach=/etc/passwd"));
  EXPECT_EQ(harness.model->opened.back(), "mailto:support@corvane.com?subject=Hi");

  emit page->anchorClicked(QUrl("/help/kb/sign-in"));
  harness.drain();
  ASSERT_EQ(stack->depth(), 2);
  auto* pushed = qobject_cast<HelpArticleView*>(stack->top());
  ASSERT_NE(pushed, nullptr);
  EXPECT_EQ(pushed->slug(), "sign-in");
  EXPECT_EQ(harness.service.calls().back().path, "/help/articles/sign-in");
  // Back returns to this article, which loads again.
  stack->back();
  harness.drain();
  EXPECT_EQ(stack->top(), view);
  EXPECT_EQ(harness.service.calls().back().path, "/help/articles/reset");
}

// Each distinct address is fetched once, however often the article uses it, and every picture comes
// in one reading; pictures in before the text's own reading ends leave that one unshown (it would be
// laid out only to be replaced).
TEST_F(HelpArticleViewTest, EachPictureIsFetchedOnceAndAllShowInOneReading) {
  harness.model->images["https://help.example/b.png"] = png();
  std::string html = "<p>Top</p>";
  for (int i = 0; i < 30; ++i) {
    html += "<p>Step " + std::to_string(i) + " <img src=\"/help/kb/media/chart.png\"><img src=\"/b.png\" alt=\"B\">"
            "<img src=\"/missing.png\" alt=\"Gone\"></p>";
  }
  open();
  QSignalSpy shown(view->browser(), &ArticleBrowser::settledChanged);
  ASSERT_TRUE(harness.service.answer(FakeAnswer::ok(articleAnswer(html))));
  harness.drain();
  EXPECT_EQ(harness.model->fetched, (std::vector<std::string>{"https://help.example/help/kb/media/chart.png",
                                                              "https://help.example/b.png",
                                                              "https://help.example/missing.png"}));
  EXPECT_EQ(shown.count(), 1) << "every picture at once, the text alone never laid out";
  const std::string shownHtml = view->browser()->shownHtml();
  EXPECT_EQ(count(shownHtml, "<img src=\"https://help.example/help/kb/media/chart.png\""), 30u);
  EXPECT_EQ(count(shownHtml, "<img src=\"https://help.example/b.png\""), 30u);
  EXPECT_EQ(count(shownHtml, "Gone"), 30u);
  EXPECT_TRUE(view->settled());

  // Loading it again fetches nothing already read.
  view->refresh();
  harness.drain();
  ASSERT_TRUE(harness.service.answer(FakeAnswer::ok(articleAnswer(html))));
  harness.drain();
  EXPECT_EQ(harness.model->fetched.size(), 4u);
  EXPECT_EQ(harness.model->fetched.back(), "https://help.example/missing.png");
}

// One picture used 4,300 times at 2,000 px: a few of its uses show, the others stand as their alt
// text, and the article stays a bounded height.
TEST_F(HelpArticleViewTest, PicturesFillTheArticleOnlyUpToTheBound) {
  std::string html;
  for (int i = 0; i < 4300; ++i) html += "<img src=\"/help/kb/media/chart.png\" height=\"2000\" alt=\"x\">";
  open();
  ASSERT_TRUE(harness.service.answer(FakeAnswer::ok(articleAnswer(html))));
  harness.drain();
  EXPECT_EQ(harness.model->fetched.size(), 1u);
  const std::size_t pictures = count(view->browser()->shownHtml(), "<img ");
  EXPECT_GT(pictures, 0u);
  EXPECT_LE(pictures, static_cast<std::size_t>(app::help::maxArticlePictureArea / (400 * 200)));
  EXPECT_LT(view->browser()->height(), 100'000);
}

// Pictures are read as the conversation's are: a JPEG of too many scans and an SVG show as their
// alt text (the SVG never reads the file it names); a PNG shows.
TEST_F(HelpArticleViewTest, OnlyPngJpegAndGifPicturesWithinTheScanBoundShow) {
  using namespace model::testing;
  harness.model->images["https://help.example/bomb.jpg"] = jpegWithScans(jpegPicture(16, 16), 2000);
  harness.model->images["https://help.example/file.svg"] = svgPicture();
  harness.model->images["https://help.example/fine.jpg"] = progressiveJpegPicture(16, 16);
  harness.model->images["https://help.example/fine.gif"] = gifPicture(8, 8, 2);
  open();
  harness.service.answer(FakeAnswer::ok(articleAnswer(
      "<p><img src=\"/bomb.jpg\" alt=\"Bomb\"><img src=\"/file.svg\" alt=\"Vector\"><img src=\"/fine.jpg\">"
      "<img src=\"/fine.gif\"><img src=\"/help/kb/media/chart.png\"></p>")));
  harness.drain();
  EXPECT_EQ(harness.model->fetched.size(), 5u);
  const std::string shownHtml = view->browser()->shownHtml();
  EXPECT_NE(shownHtml.find("Bomb"), std::string::npos);
  EXPECT_NE(shownHtml.find("Vector"), std::string::npos);
  EXPECT_EQ(shownHtml.find("bomb.jpg"), std::string::npos);
  EXPECT_EQ(shownHtml.find("file.svg"), std::string::npos);
  EXPECT_NE(shownHtml.find("src=\"https://help.example/fine.jpg\""), std::string::npos);
  EXPECT_NE(shownHtml.find("src=\"https://help.example/fine.gif\""), std::string::npos);
  EXPECT_NE(shownHtml.find("src=\"https://help.example/help/kb/media/chart.png\""), std::string::npos);
}

// A long article shows as pages, laid out a few at a time: every turn of the main executor lays
// out at most two pages, and the text of all of them is the article's.
TEST_F(HelpArticleViewTest, ALongArticleShowsAFewPagesATurn) {
  std::string html;
  for (int i = 0; i < 3000; ++i) html += "<p id=\"p" + std::to_string(i) + "\">Paragraph " + std::to_string(i) + " of the article.</p>";
  open();
  harness.service.answer(FakeAnswer::ok(articleAnswer(html)));
  // Until the pages are read nothing of the article is laid out on the main thread.
  harness.main.drain();
  EXPECT_TRUE(view->browser()->pages().empty());
  std::size_t turns = 0;
  while (!harness.main.empty() || !harness.pool.empty()) {
    harness.pool.drain();
    const std::size_t before = view->browser()->pages().size();
    // One job at a time: each shows at most two pages of this article.
    harness.main.runOne();
    EXPECT_LE(view->browser()->pages().size(), before + 2);
    ++turns;
  }
  const std::size_t pages = view->browser()->pages().size();
  EXPECT_GT(pages, 2u);
  EXPECT_GE(2 * turns, pages);
  const QString text = view->browser()->toPlainText();
  EXPECT_TRUE(text.startsWith("Paragraph 0 of the article.")) << text.left(40).toStdString();
  EXPECT_TRUE(text.endsWith("Paragraph 2999 of the article.")) << text.right(40).toStdString();
  // An anchor on a later page is found where that page stands.
  const std::optional<int> top = view->browser()->anchorTop("p2999");
  ASSERT_TRUE(top);
  EXPECT_GT(*top, view->browser()->pages().back()->y());
}

// Shown, the article is read for the width it shows at, and read again when that changes.
TEST_F(HelpArticleViewTest, TheArticleIsReadForTheWidthItShowsAt) {
  open();
  stack->setAttribute(Qt::WA_DontShowOnScreen);
  stack->show();
  QApplication::processEvents();
  std::string html;
  for (int i = 0; i < 2000; ++i) html += "<p>Paragraph " + std::to_string(i) + " of the article.</p>";
  harness.service.answer(FakeAnswer::ok(articleAnswer(html)));
  // The page's layout reaches the scroll area a level a round; each round also runs the readings
  // it brings.
  std::set<int> readFor;  // the widths of the readings shown
  const auto settleUntil = [&](const std::function<bool()>& done) {
    for (int round = 0; round < 100 && !(done() && view->settled()); ++round) {
      QApplication::processEvents();
      harness.drain();
      if (view->browser()->readWidth() != 0) readFor.insert(view->browser()->readWidth());
    }
    return done() && view->settled();
  };
  const QScrollBar* bar = stack->findChild<QScrollArea*>()->verticalScrollBar();
  // Taller than the window: the page's scroll bar shows, and the article was read once, for the
  // width left beside it.
  ASSERT_TRUE(settleUntil([&] { return bar->isVisible(); }));
  const int wide = view->browser()->width();
  EXPECT_EQ(readFor, std::set<int>{wide});
  ASSERT_GT(view->browser()->pages().size(), 1u);
  for (const ArticlePageView* page : view->browser()->pages()) EXPECT_EQ(page->width(), wide);
  stack->resize(480, 900);
  ASSERT_TRUE(settleUntil([&] { return view->browser()->width() < wide; }));
  const int narrow = view->browser()->width();
  EXPECT_LT(narrow, wide);
  for (const ArticlePageView* page : view->browser()->pages()) EXPECT_EQ(page->width(), narrow);
}

// A long summary shows its start and offers the whole as plain text.
TEST_F(HelpArticleViewTest, ALongSummaryShowsItsStartAndTheWholeOpensAsPlainText) {
  std::string summary;
  while (summary.size() < 1024 * 1024) summary += "Summary words ";
  open();
  harness.service.answer(FakeAnswer::ok(articleAnswer("<p>x</p>", summary)));
  harness.drain();
  auto* label = screen::widgetNamed<WrappingText>(stack.get(), "Summary");
  EXPECT_LE(label->text().size(), 20'000);
  auto* more = screen::widgetNamed<QPushButton>(stack.get(), "Show more");
  ASSERT_TRUE(more->isVisibleTo(stack.get()));
  more->click();
  auto* dialog = stack->findChild<MessageTextDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->textView()->toPlainText(), QString::fromStdString(summary));
  dialog->reject();
}

// The article read on real threads: its pages are read on the pool and laid out on the main thread.
TEST(HelpArticleViewThreads, PagesReadOnThePoolShowOnTheMainThread) {
  app::help::testing::FakeHelpService service;
  async::MainThreadExecutor main;
  async::ThreadPool pool(4);
  async::ManualTimerSource timers;
  auto model = std::make_shared<testing::FakeHelpScreenModel>(service);
  model->images["https://help.example/a.png"] = png();
  std::string html;
  for (int i = 0; i < 2000; ++i) {
    html += "<div class=\"kb-callout\"><p>Step <b>" + std::to_string(i) + "</b></p><table><tr><td>cell</td></tr></table>";
    if (i % 100 == 0) html += "<img src=\"/a.png\">";
    html += "</div>";
  }
  service.respond([&](const FakeCall&) { return FakeAnswer::ok(articleAnswer(html)); });
  const look::CurrentAppearance appearance;
  const HelpContext context{model, &main, &timers, &appearance, &pool};
  auto* view = new HelpArticleView(context, "long");
  HelpStack stack(context, view);
  stack.resize(640, 900);
  stack.show();
  // Laying out two thousand callouts is seconds of the main thread's work, minutes on a loaded
  // machine under the sanitizers: only a hang stops the wait.
  ASSERT_TRUE(async::testing::pumpUntil([&] { return view->settled() && !view->browser()->pages().empty(); },
                                        async::testing::kHangGuard));
  EXPECT_GT(view->browser()->pages().size(), 2u);
  EXPECT_EQ(count(view->browser()->shownHtml(), "<img src=\"https://help.example/a.png\""), 20u);
  for (const ArticlePageView* page : view->browser()->pages()) {
    EXPECT_EQ(page->document()->thread(), view->thread());
    EXPECT_GT(page->height(), 1);
  }
  screen::saveScreenshot(stack, "help", "article-long", look::Appearance::light, QSize(640, 900));
}

TEST_F(HelpArticleViewTest, Screenshots) {
  for (look::Appearance appearance : screen::kScreenshotAppearances) {
    screen::AppearanceScope scope(appearance);
    open();
    // Shown before the answer, as in the program: the article is read for the width it shows at.
    stack->setAttribute(Qt::WA_DontShowOnScreen);
    stack->show();
    QApplication::processEvents();
    harness.service.answer(FakeAnswer::ok(kPage));
    harness.drain();
    screen::saveScreenshot(*stack, "help", "article", appearance, QSize(640, 900));
  }
}

}  // namespace
}  // namespace corvane::app::desktop::help
