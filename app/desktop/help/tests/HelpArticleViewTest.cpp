#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "app/desktop/help/HelpArticleView.h"
#include "app/desktop/help/HelpStack.h"
#include "app/desktop/help/tests/FakeHelpScreenModel.h"
#include "app/desktop/testing/OffscreenWidgets.h"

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
  EXPECT_EQ(screen::widgetNamed<QLabel>(stack.get(), "Summary")->text(), "Three steps");
  EXPECT_TRUE(shown("Signing in"));
  const QString text = view->browser()->toPlainText();
  EXPECT_TRUE(text.contains("Open Settings")) << text.toStdString();
  EXPECT_FALSE(text.contains("alert")) << "the script is gone";
  // The fetched image shows; the one off the service's host stays its alt text, never fetched.
  EXPECT_EQ(harness.model->fetched, (std::vector<std::string>{"https://help.example/help/kb/media/chart.png"}));
  EXPECT_NE(view->browser()->shownHtml().find("<img src=\"/help/kb/media/chart.png\""), std::string::npos);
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
  emit view->browser()->anchorClicked(QUrl("https://example.org/x"));
  EXPECT_EQ(harness.model->opened, (std::vector<std::string>{"https://example.org/x"}));
  emit view->browser()->anchorClicked(QUrl("javascript:alert(1)"));
  emit view->browser()->anchorClicked(QUrl("file:///etc/passwd"));
  emit view->browser()->anchorClicked(QUrl("#steps"));
  EXPECT_EQ(harness.model->opened.size(), 1u);
  EXPECT_EQ(stack->depth(), 1);

  emit view->browser()->anchorClicked(QUrl("/help/kb/sign-in"));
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

TEST_F(HelpArticleViewTest, Screenshots) {
  for (look::Appearance appearance : screen::kScreenshotAppearances) {
    screen::AppearanceScope scope(appearance);
    open();
    harness.service.answer(FakeAnswer::ok(kPage));
    harness.drain();
    screen::saveScreenshot(*stack, "help", "article", appearance, QSize(640, 900));
  }
}

}  // namespace
}  // namespace corvane::app::desktop::help
