/*
 * Fixes the behaviour of the article sanitizer, which turns HTML into a reduced, balanced form and
 * reports the images and callouts it kept. One table of input and output pairs serves two tests:
 * the first compares the output, the second feeds that output back in and expects no change.
 * Further tests cover the size, depth, attribute and nesting limits. Image and callout records
 * hold offsets into the returned html, so they are meaningful only together with that exact
 * string.
 */
#include <gtest/gtest.h>

#include "app/help/HtmlSanitizer.h"

namespace corvane::app::help {
namespace {

// Uses EXPECT because the ASSERT macros need a function that returns void. A refused article is
// recorded as a failure and yields an empty string, so the caller's loop goes on with the next
// case.
std::string sanitized(std::string_view html) {
  auto result = sanitizeArticleHtml(html);
  EXPECT_TRUE(result);
  return result ? result->html : std::string();
}

struct SanitizeCase {
  std::string in;
  std::string out;
};

// Mismatched tags are repaired by closing inner elements first: in <b><i>x</b>y</i> the </b> also
// closes the i, and the later </i> matches nothing and goes. Numbers are capped or dropped: a
// width of 99999 becomes 2000, a colspan of 1000000000 becomes 20, and a height or rowspan of 0
// disappears. Link addresses are judged after decoding, so &#106;avascript:x loses its href
// although the raw text does not spell the scheme. The row with a NUL passes the length 20, since
// the text would otherwise end at the NUL.
const SanitizeCase kCases[] = {
    // Kept elements and text.
    {"<p>Hello <b>bold</b> <STRONG>x</STRONG></p>", "<p>Hello <b>bold</b> <strong>x</strong></p>"},
    {"<h1>a</h1><h6>b</h6><ul><li>c</li></ul><ol><li>d</ol>", "<h1>a</h1><h6>b</h6><ul><li>c</li></ul><ol><li>d</li></ol>"},
    {"<dl><dt>t<dd>d</dl>", "<dl><dt>t<dd>d</dd></dt></dl>"},
    {"<pre><code>x  y</code></pre><blockquote>q</blockquote>", "<pre><code>x  y</code></pre><blockquote>q</blockquote>"},
    {"a<br>b<br/>c<hr>", "a<br>b<br>c<hr>"},
    {"<i>i</i><em>e</em><u>u</u><s>s</s><sub>1</sub><sup>2</sup>", "<i>i</i><em>e</em><u>u</u><s>s</s><sub>1</sub><sup>2</sup>"},
    // Dropped with content.
    {"a<script>alert(1)</script>b", "ab"},
    {"a<SCRIPT type=x>if (a<b) {}</script >b", "ab"},
    {"a<style>p{}</style>b<iframe src=x>in</iframe>c", "abc"},
    {"a<svg><p>no</p><svg>deeper</svg>still</svg>b", "ab"},
    {"a<math><mi>x</mi></math>b<form><p>f</p></form>c<template><p>t</p></template>d", "abcd"},
    {"a<object><p>o</p></object>b<embed src=x>c<video>v</video>d<audio>x</audio>e", "abcde"},
    {"a<noscript><p>n</p></noscript>b<head><title>t</title></head>c", "abc"},
    {"a<svg><script>x</svg></script>b</svg>c", "ac"},
    // Comments and declarations.
    {"a<!-- c -->b<!---->c<!-->d<!doctype html>e<?php x ?>f", "abcdef"},
    {"a<!-- never closed <p>x", "a"},
    // Unwrapped: tags go, text stays.
    {"<section><article>x</article></section><font color=red>y</font>", "xy"},
    {"<textarea><b>raw</b></textarea>", "&lt;b&gt;raw&lt;/b&gt;"},
    // Attributes: event and style attributes go; id and the callout classes stay.
    {"<p onclick=\"x()\" style=\"color:red\" id=top class=\"kb-callout other kb-warning\">t</p>",
     "<p id=\"top\" class=\"kb-callout kb-warning\">t</p>"},
    {"<div class=\"kb-important\"><span class=kb-caution>c</span></div><div class=\"x\">y</div>",
     "<div class=\"kb-important\"><span class=\"kb-caution\">c</span></div><div>y</div>"},
    {"<p id=a id=b>x</p>", "<p id=\"a\">x</p>"},
    // Links.
    {"<a href=\"/help/kb/x\">r</a>", "<a href=\"/help/kb/x\">r</a>"},
    {"<a href=\"https://e.com/?a=1&amp;b=2\">h</a>", "<a href=\"https://e.com/?a=1&amp;b=2\">h</a>"},
    {"<a href=\"mailto:a@b.c\" target=_blank>m</a>", "<a href=\"mailto:a@b.c\">m</a>"},
    {"<a href=\"#part\">f</a>", "<a href=\"#part\">f</a>"},
    {"<a href=\"javascript:alert(1)\">j</a>", "<a>j</a>"},
    {"<a href=\" JaVa&#x09;Script:alert(1)\">j</a>", "<a>j</a>"},
    {"<a href=\"java\tscript:x\">j</a>", "<a>j</a>"},
    {"<a href=\"data:text/html,x\">d</a><a href=\"file:///etc/passwd\">f</a>", "<a>d</a><a>f</a>"},
    {"<a href=\"com.corvane.chat:/auth/callback\">c</a>", "<a>c</a>"},
    {"<a href=\"&#106;avascript:x\">e</a>", "<a>e</a>"},
    // Images.
    {"<img src=\"https://h/i.png\" alt=\"A\" width=\"99999\" height=\"0\" onerror=\"x\">",
     "<img src=\"https://h/i.png\" alt=\"A\" width=\"2000\">"},
    {"<img src=\"javascript:x\" alt=\"J\">", "<img alt=\"J\">"},
    {"<img src=\"data:image/png;base64,AAAA\">", "<img>"},
    // Cells.
    {"<table><tr><td colspan=\"1000000000\" rowspan=\"0\">a</td><th colspan=3 rowspan=x>b</th></tr></table>",
     "<table><tr><td colspan=\"20\">a</td><th colspan=\"3\">b</th></tr></table>"},
    {"<p colspan=3>x</p>", "<p>x</p>"},
    // Text: references decoded and escaped again; stray markup characters escaped.
    {"a &lt;b&gt; &amp; &quot; &#60;i&#x3E; &nbsp; &unknown; & x < y > z",
     "a &lt;b&gt; &amp; &quot; &lt;i&gt; \xC2\xA0 &amp;unknown; &amp; x &lt; y &gt; z"},
    {"&#0;&#xD800;&#99999999999;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {std::string("bad \xFF byte and \0 nul", 20), std::string("bad \xEF\xBF\xBD byte and \xEF\xBF\xBD nul")},
    {"<p title=\"a>b\">x</p>", "<p>x</p>"},
    // Mismatched and unclosed tags stay balanced.
    {"<b><i>x</b>y</i>", "<b><i>x</i></b>y"},
    {"</p>x</div>", "x"},
    {"<div><p>open", "<div><p>open</p></div>"},
    {"x<p class=\"kb-callout", "x"},
    {"<", "&lt;"},
    {"a </ b> < c", "a  &lt; c"},
};

TEST(HtmlSanitizer, KeepsOnlyWhatIsAllowed) {
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    EXPECT_EQ(sanitized(kCases[i].in), kCases[i].out) << "case " << i << ": " << kCases[i].in;
  }
}

TEST(HtmlSanitizer, SanitisingTwiceChangesNothing) {
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    // Text is decoded and then escaped again, so &amp; must come out as &amp; and not as
    // &amp;amp;. The same goes for repaired nesting: tags closed by the first pass must need no
    // repair in the second.
    const std::string once = sanitized(kCases[i].in);
    EXPECT_EQ(sanitized(once), once) << "case " << i;
  }
}

TEST(HtmlSanitizer, ALinkHoldingControlCharactersGoesAndStaysGoneWhenSanitisedAgain) {
  // Joined from pieces with a separate NUL character, because a literal converted to a string
  // would stop at the NUL.
  const std::string withNul = std::string("<a href=\"") + '\0' + "https://e.org/\">n</a>";
  const std::string cases[] = {withNul, "<a href=\"\x01https://e.org/\">n</a>", "<a href=\"&#1;https://e.org/\">n</a>",
                               "<img src=\"\x7fhttps://h/i.png\" alt=\"A\">"};
  for (const std::string& in : cases) {
    // Dropping just the control character would leave an ordinary https address, which a second
    // pass would accept. The whole attribute has to go in the first pass for both results to
    // agree.
    const std::string once = sanitized(in);
    EXPECT_EQ(once.find("href="), std::string::npos) << once;
    EXPECT_EQ(once.find("src="), std::string::npos) << once;
    EXPECT_EQ(sanitized(once), once);
  }
}

TEST(HtmlSanitizer, NestingDeeperThanTheLimitIsUnwrapped) {
  // The 100 blocks must outnumber maxArticleDepth for this test to reach the limit. The closing
  // paragraph shows that the depth count is back down after the surplus end tags: it keeps its own
  // tags and stands outside the blocks.
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "<div>";
  deep += "x";
  for (int i = 0; i < 100; ++i) deep += "</div>";
  deep += "<p>after</p>";
  std::string expected;
  for (std::size_t i = 0; i < maxArticleDepth; ++i) expected += "<div>";
  expected += "x";
  for (std::size_t i = 0; i < maxArticleDepth; ++i) expected += "</div>";
  expected += "<p>after</p>";
  EXPECT_EQ(sanitized(deep), expected);
}

TEST(HtmlSanitizer, RefusesAnArticleOverOneMebibyte) {
  // The limit is inclusive: exactly maxArticleBytes is accepted and one byte more is refused with
  // tooLarge. The input is plain letters, so no other limit comes into play.
  const std::string fits(maxArticleBytes, 'a');
  EXPECT_TRUE(sanitizeArticleHtml(fits));
  EXPECT_EQ(sanitizeArticleHtml(fits + "a").error(), SanitizeError::tooLarge);
}

TEST(HtmlSanitizer, KeepsItsImagesWithWhatTheirTagsAsk) {
  auto article = sanitizeArticleHtml(
      "<p>A<img src=\"/help/kb/media/a.png\" alt=\"Chart &amp; key\" width=\"300\" height=\"9999\">B"
      "<img src=\"x.png\" width=\"0\">C<img src=\"y.png\" alt=\" \" height=\"40\"></p>");
  ASSERT_TRUE(article);
  ASSERT_EQ(article->images.size(), 3u);
  EXPECT_EQ(article->images[0].src, "/help/kb/media/a.png");
  // The record holds the decoded text, with a bare &, whereas the html holds its escaped form.
  EXPECT_EQ(article->images[0].alt, "Chart & key");
  EXPECT_EQ(article->images[0].width, 300);
  EXPECT_EQ(article->images[0].height, maxImageSide);
  // A missing alt and one of blanks alone both give the record the text Image.
  EXPECT_EQ(article->images[1].alt, "Image");
  // A width of 0 counts as not given, while the oversized height above is cut to maxImageSide.
  EXPECT_EQ(article->images[1].width, std::nullopt);
  EXPECT_EQ(article->images[2].alt, "Image");
  EXPECT_EQ(article->images[2].height, 40);
  for (const ArticleImage& image : article->images) {
    // The range runs from the < of the tag to one past its >, so code that replaces an image can
    // cut out begin to end as it stands.
    EXPECT_EQ(article->html.compare(image.begin, 5, "<img "), 0);
    EXPECT_EQ(article->html[image.end - 1], '>');
  }
}

TEST(HtmlSanitizer, MarksCalloutsForTheirFrames) {
  auto article = sanitizeArticleHtml(
      "<div class=\"kb-callout kb-caution\"><p>Careful</p><div class=\"kb-callout\">inner</div></div>"
      "<span class=\"kb-callout\">inline</span><div class=\"kb-warning\">open");
  ASSERT_TRUE(article);
  // The span carries a callout class but is not a div, so it is not counted. The records follow
  // the order of the opening tags, which puts the outer callout before the one nested in it.
  ASSERT_EQ(article->callouts.size(), 3u);
  EXPECT_EQ(article->callouts[0].classes, "kb-callout kb-caution");
  EXPECT_EQ(article->callouts[1].classes, "kb-callout");
  EXPECT_EQ(article->callouts[2].classes, "kb-warning");
  for (const ArticleCallout& callout : article->callouts) {
    EXPECT_EQ(article->html.compare(callout.openBegin, 5, "<div "), 0);
    // This holds for the last callout as well: its div is left open in the input, and the range
    // points at the end tag the sanitizer added.
    EXPECT_EQ(article->html.substr(callout.closeBegin, callout.closeEnd - callout.closeBegin), "</div>");
  }
}

// Of a tag's attributes only the first 64 are read: the rest go, however many there are.
TEST(HtmlSanitizer, ReadsOnlyTheFirstAttributesOfATag) {
  std::string many = "<p";
  // Adds one attribute fewer than the limit, so the id that follows is the last one read. With
  // data-x in between, the same id falls just past the limit and is lost. Dropped attributes count
  // too, since the data- ones use up the places.
  for (std::size_t i = 0; i + 1 < maxTagAttributes; ++i) many += " data-" + std::to_string(i) + "=x";
  const std::string kept = sanitized(many + " id=last>x</p>");
  EXPECT_EQ(kept, "<p id=\"last\">x</p>");
  EXPECT_EQ(sanitized(many + " data-x=y id=late>x</p>"), "<p>x</p>");
  // Still read to the end of the tag: what follows it is text and markup as ever.
  std::string huge = "<a";
  while (huge.size() < maxArticleBytes - 100) huge += " onclick=\"x\"";
  // An onclick adds 12 bytes and the loop stops within 100 of the limit, so the tag ends at most
  // 89 bytes short of it. The 31 bytes added here still fit, and the article is not refused for
  // its size.
  EXPECT_EQ(sanitized(huge + " href=\"/a\">link</a><b>after</b>"), "<a>link</a><b>after</b>");
}

// Tables and callouts nest three deep; a table deeper in goes with its rows and cells, a callout
// there is a plain block, and the text of both stays.
TEST(HtmlSanitizer, TablesAndCalloutsNestOnlyThreeDeep) {
  std::string tables;
  for (int i = 0; i < 5; ++i) tables += "<table><tr><td>" + std::to_string(i);
  for (int i = 0; i < 5; ++i) tables += "</td></tr></table>";
  tables += "<table><tr><td>next</td></tr></table>";
  // Tables 0, 1 and 2 keep their tags. Tables 3 and 4 lose theirs and leave the text 34 in the
  // cell of table 2. The table after them is kept whole, which shows that the count drops again as
  // tables close.
  std::string expected;
  for (int i = 0; i < 3; ++i) expected += "<table><tr><td>" + std::to_string(i);
  expected += "34";
  for (int i = 0; i < 3; ++i) expected += "</td></tr></table>";
  expected += "<table><tr><td>next</td></tr></table>";
  EXPECT_EQ(sanitized(tables), expected);

  // Tables and callouts share one count: callout, table and kb-warning make three. The kb-caution
  // block would be the fourth and becomes a plain div, and the inner table leaves just its t,
  // although a single table is open around it.
  auto framed = sanitizeArticleHtml(
      "<div class=\"kb-callout\"><table><tr><td><div class=\"kb-warning\"><div class=\"kb-caution\">deep"
      "<table><tr><td>t</td></tr></table></div></div></td></tr></table></div>");
  ASSERT_TRUE(framed);
  EXPECT_EQ(framed->html,
            "<div class=\"kb-callout\"><table><tr><td><div class=\"kb-warning\"><div>deept</div></div></td></tr></table></div>");
  // The div that lost its class is not reported as a callout either.
  ASSERT_EQ(framed->callouts.size(), 2u);
  EXPECT_EQ(framed->callouts[1].classes, "kb-warning");

  // The end tags of an unwrapped table close nothing around it.
  EXPECT_EQ(sanitized("<table><tr><td><table><tr><td><table><tr><td><table><tr><td>a</td></tr></table>b</td></tr>"
                      "</table>c</td></tr></table>d</td></tr></table>"),
            "<table><tr><td><table><tr><td><table><tr><td>ab</td></tr></table>c</td></tr></table>d</td></tr></table>");
}

}  // namespace
}  // namespace corvane::app::help
