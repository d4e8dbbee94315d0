#include <gtest/gtest.h>

#include "app/help/ArticlePages.h"
#include "app/help/testing/HtmlText.h"

namespace corvane::app::help {
namespace {

// Every page is balanced sanitiser output, none holds much more than a page, and together they
// hold the article's text, in order.
void expectSoundPages(const std::string& html, const std::vector<std::string>& pages, std::size_t pageBytes) {
  std::string text;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    auto again = sanitizeArticleHtml(pages[i]);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->html, pages[i]) << "page " << i;
    EXPECT_LE(testing::htmlText(pages[i]).size(), pageBytes + pageBytes / 2) << "page " << i;
    text += testing::htmlText(pages[i]);
  }
  EXPECT_EQ(text, testing::htmlText(html));
}

TEST(ArticlePages, AShortArticleIsOnePage) {
  EXPECT_EQ(articlePages("<p>short</p>"), std::vector<std::string>{"<p>short</p>"});
  EXPECT_EQ(articlePages(""), std::vector<std::string>{""});
}

TEST(ArticlePages, CutsBetweenTopLevelElementsOncePageIsFull) {
  EXPECT_EQ(articlePages("<p>aaaa</p><p>bbbb</p><hr><p>cccc</p>", 10),
            (std::vector<std::string>{"<p>aaaa</p>", "<p>bbbb</p>", "<hr><p>cccc</p>"}));

  std::string html;
  for (int i = 0; i < 4000; ++i) html += "<h3>Part " + std::to_string(i) + "</h3><p>Open <b>Settings</b> &amp; read.</p>";
  const std::vector<std::string> pages = articlePages(html);
  EXPECT_GT(pages.size(), 4u);
  std::string joined;
  for (const std::string& page : pages) {
    EXPECT_TRUE(page.starts_with("<h3>") || page.starts_with("<p>")) << page.substr(0, 40);
    joined += page;
  }
  EXPECT_EQ(joined, html);
}

// One element longer than a page is cut inside: what is open closes at the cut and opens again,
// without its id; a long start tag opens again with only its class.
TEST(ArticlePages, CutsInsideAnElementLongerThanAPage) {
  EXPECT_EQ(articlePages("<div id=\"top\" class=\"kb-callout\"><p>aaaa</p><p>bbbb</p><p>cccc</p></div>", 10),
            (std::vector<std::string>{"<div id=\"top\" class=\"kb-callout\"><p>a</p></div>",
                                      "<div class=\"kb-callout\"><p>aaa</p><p>bbbb</p></div>",
                                      "<div class=\"kb-callout\"><p>cccc</p></div>"}));

  std::string html = "<ul><li><a href=\"/" + std::string(600, 'x') + "\" id=\"a\">";
  for (int i = 0; i < 500; ++i) html += "word" + std::to_string(i) + " ";
  html += "</a></li></ul>";
  const std::vector<std::string> pages = articlePages(html, 256);
  ASSERT_GT(pages.size(), 2u);
  EXPECT_TRUE(pages[1].starts_with("<ul><li><a>")) << pages[1].substr(0, 40);
  expectSoundPages(html, pages, 256);
}

// A text longer than a page is cut between characters, after a space when one is near, and never
// inside a reference.
TEST(ArticlePages, CutsALongTextBetweenCharacters) {
  const std::string face = "\xF0\x9F\x98\x80";
  struct Case {
    std::string html;
    std::size_t pageBytes;
  };
  const Case cases[] = {
      {"<p>" + std::string(100, 'a') + "</p>", 10},
      {"<pre>" + [&] { std::string t; for (int i = 0; i < 50; ++i) t += face; return t; }() + "</pre>", 10},
      {"<p>" + [] { std::string t; for (int i = 0; i < 60; ++i) t += "&amp;&lt;"; return t; }() + "</p>", 10},
      {"<p>" + [] { std::string t; for (int i = 0; i < 90; ++i) t += "one two "; return t; }() + "</p>", 64},
      {std::string(3000, 'z'), 100},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const std::vector<std::string> pages = articlePages(cases[i].html, cases[i].pageBytes);
    EXPECT_GT(pages.size(), 1u);
    expectSoundPages(cases[i].html, pages, cases[i].pageBytes);
  }
  // Near a space, the cut follows it.
  const std::vector<std::string> words = articlePages("<p>aaaaaaaa bbbbbbbbbb</p>", 10);
  EXPECT_EQ(words, (std::vector<std::string>{"<p>aaaaaaaa </p>", "<p>bbbbbbbbbb</p>"}));
}

// A byte inside tables costs once more for each table around it: pages of nested tables hold less.
TEST(ArticlePages, PagesOfTablesHoldLess) {
  std::string rows;
  for (int i = 0; i < 400; ++i) rows += "<tr><td>cell " + std::to_string(i) + "</td></tr>";
  const std::string flat = "<table>" + rows + "</table>";
  const std::string nested = "<table><tr><td><table><tr><td><table>" + rows + "</table></td></tr></table></td></tr></table>";
  const std::vector<std::string> flatPages = articlePages(flat, 1000);
  const std::vector<std::string> nestedPages = articlePages(nested, 1000);
  expectSoundPages(flat, flatPages, 1000);
  expectSoundPages(nested, nestedPages, 1000);
  EXPECT_GT(nestedPages.size(), flatPages.size() * 3 / 2);
  for (const std::string& page : nestedPages) EXPECT_LE(page.size(), 1500u / 4 + 200) << page.substr(0, 60);
}

TEST(ArticlePages, PreparesPagesAndTheDistinctPicturesToFetch) {
  const HelpSite site{"help.example", -1};
  std::string html = "<p><img src=\"/a.png\"><img src=\"https://help.example/a.png\"><img src=\"https://far.example/b.png\">"
                     "<img src=\"/c.png\"></p>";
  for (int i = 0; i < 40; ++i) html += "<p>" + std::string(2000, 'x') + "<img src=\"/p" + std::to_string(i) + ".png\"></p>";
  const std::optional<PreparedArticle> prepared = prepareArticle(html, site);
  ASSERT_TRUE(prepared);
  ASSERT_GT(prepared->pages.size(), 1u);
  ASSERT_EQ(prepared->pictures.size(), maxArticlePictures);
  EXPECT_EQ(prepared->pictures[0], "https://help.example/a.png");
  EXPECT_EQ(prepared->pictures[1], "https://help.example/c.png");
  EXPECT_EQ(prepared->pictures[2], "https://help.example/p0.png");
  std::size_t images = 0;
  for (const SanitizedArticle& page : prepared->pages) images += page.images.size();
  EXPECT_EQ(images, 44u);

  EXPECT_FALSE(prepareArticle(std::string(maxArticleBytes + 1, 'a'), site));
}

}  // namespace
}  // namespace corvane::app::help
