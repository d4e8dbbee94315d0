/*
 * Checks the path from message text to styled runs and on to HTML in a QTextDocument.
 * styledMessage splits out fenced blocks and styles the rest, styledText does the inline styling
 * alone, and runsPlainText and richText turn the runs into plain text and HTML. Mentions are
 * decided by a callback that the caller supplies. The HTML is loaded into a document and read
 * back, so the checks see what Qt makes of it.
 */
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <string>
#include <vector>

#include "app/look/RichText.h"
#include "app/look/TextStyling.h"

namespace corvane::app::look {
namespace {

// Base of the builders below: each one sets only its own fields, and everything else keeps the
// default of TextRun.
TextRun plainRun(std::string text) {
  TextRun run;
  run.text = std::move(text);
  return run;
}
TextRun boldRun(std::string text) {
  TextRun run = plainRun(std::move(text));
  run.bold = true;
  return run;
}
TextRun italicRun(std::string text) {
  TextRun run = plainRun(std::move(text));
  run.italic = true;
  return run;
}
TextRun strikeRun(std::string text) {
  TextRun run = plainRun(std::move(text));
  run.strikeThrough = true;
  return run;
}
// Code has a background as well as its flag; the user's own messages use a different one, passed
// in by the case.
TextRun codeRun(std::string text, RunBackground background = RunBackground::fill) {
  TextRun run = plainRun(std::move(text));
  run.code = true;
  run.background = background;
  return run;
}
TextRun blockRun(std::string text, RunBackground background = RunBackground::fill) {
  TextRun run = plainRun(std::move(text));
  run.codeBlock = true;
  run.background = background;
  return run;
}
// The shown text and the target are separate fields, though the cases below expect them to be
// equal.
TextRun linkRun(std::string text, std::string target) {
  TextRun run = plainRun(std::move(text));
  run.link = std::move(target);
  return run;
}
// A mention is also bold, so all three fields must be set to match.
TextRun mentionRun(std::string text, RunBackground background = RunBackground::mentionTint) {
  TextRun run = plainRun(std::move(text));
  run.bold = true;
  run.mention = true;
  run.background = background;
  return run;
}

// Turns runs into text so that a failed comparison prints something readable. Only the fields
// written here are compared, so a new field of TextRun must be added to be checked. Backgrounds
// appear as their enum numbers.
std::string describeRuns(const std::vector<TextRun>& runs) {
  std::string out;
  for (const TextRun& run : runs) {
    out += "[" + run.text + (run.code ? " code" : "") + (run.codeBlock ? " block" : "") + (run.bold ? " bold" : "") +
           (run.italic ? " italic" : "") + (run.strikeThrough ? " strike" : "") +
           (run.link.empty() ? "" : " link=" + run.link) + (run.mention ? " mention" : "") +
           " bg=" + std::to_string(static_cast<int>(run.background)) + "]";
  }
  return out;
}

struct StylingCase {
  std::string text;
  // Whether the message is the user's own, which changes backgrounds but not how the text is
  // split.
  bool mine;
  std::vector<TextRun> runs;
  std::vector<std::string> asked;  // the handles isMention is asked about, in order
};

// 19 letters "e" each with a combining acute accent: 38 code points, 19 characters.
std::string decomposedTag() {
  std::string tag;
  // Each letter takes three bytes, so the tag has 57 bytes and 38 code points. Counting either
  // instead of characters would pass the limit of 20 and make the tag code.
  for (int i = 0; i < 19; ++i) tag += "e\xCC\x81";
  return tag;
}

TEST(LookStyledMessage, TextBecomesRuns) {
  // A fence's first line is dropped when it reads as a language tag, and so is the line break
  // before the closing fence. An unclosed fence runs to the end, and mark-up inside a block or
  // inline code stays as written. Underscores inside a word do not start italics, and an empty
  // pair such as "****" stays text. Punctuation after a link stays outside it. A handle takes in a
  // trailing full stop, so "@bob." is asked about as "bob.", refused, and left in the plain run
  // before it.
  const std::vector<StylingCase> cases = {
      {"", false, {}, {}},
      {"```json\n{\"a\": 1}\n```", false, {blockRun("{\"a\": 1}")}, {}},
      {"```json\n{}\n```", true, {blockRun("{}", RunBackground::mineCodeBlock)}, {}},
      // A first line with a space, or of 20 characters, is code; 19 decomposed letters are a tag.
      {"```two words\nx\n```", false, {blockRun("two words\nx")}, {}},
      {"```abcdefghijklmnopqrst\nx\n```", false, {blockRun("abcdefghijklmnopqrst\nx")}, {}},
      {"```" + decomposedTag() + "\nx\n```", false, {blockRun("x")}, {}},
      {"```\nx\n```", false, {blockRun("x")}, {}},
      {"```one line```", false, {blockRun("one line")}, {}},
      {"see ```\ncode **not bold**", false, {plainRun("see "), blockRun("code **not bold**")}, {}},
      {"a ```b``` c ```d", false, {plainRun("a "), blockRun("b"), plainRun(" c "), blockRun("d")}, {}},
      {"**word**", false, {boldRun("word")}, {}},
      {"a **** b", false, {plainRun("a **** b")}, {}},
      {"~~gone~~ now", false, {strikeRun("gone"), plainRun(" now")}, {}},
      {"snake_case_name", false, {plainRun("snake_case_name")}, {}},
      {"an _it_ word", false, {plainRun("an "), italicRun("it"), plainRun(" word")}, {}},
      {"go to https://example.com/a.", false,
       {plainRun("go to "), linkRun("https://example.com/a", "https://example.com/a"), plainRun(".")}, {}},
      {"https://example.com/a, then", false,
       {linkRun("https://example.com/a", "https://example.com/a"), plainRun(", then")}, {}},
      {"(http://example.com/x)", false,
       {plainRun("("), linkRun("http://example.com/x", "http://example.com/x"), plainRun(")")}, {}},
      // A no-break space ends a link as any white space does.
      {"https://example.com/a\xC2\xA0next", false,
       {linkRun("https://example.com/a", "https://example.com/a"), plainRun("\xC2\xA0next")}, {}},
      // A match without a host is no link.
      {"http://:80/x", false, {plainRun("http://:80/x")}, {}},
      {"`a **b** c` d", false, {codeRun("a **b** c"), plainRun(" d")}, {}},
      {"`x`", true, {codeRun("x", RunBackground::mineCode)}, {}},
      {"hi @ada and @bob.", false, {plainRun("hi "), mentionRun("@ada"), plainRun(" and @bob.")}, {"ada", "bob."}},
      {"@ada", true, {mentionRun("@ada", RunBackground::mineMention)}, {"ada"}},
      {"mail me@ada", false, {plainRun("mail me"), mentionRun("@ada")}, {"ada"}},
  };
  for (size_t index = 0; index < cases.size(); ++index) {
    const StylingCase& c = cases[index];
    std::vector<std::string> asked;
    // Records each handle before answering, so the test sees which questions were asked and in
    // what order, including those answered no.
    const auto isMention = [&asked](std::string_view handle) {
      asked.emplace_back(handle);
      return handle == "ada";
    };
    const std::vector<TextRun> runs = styledMessage(c.text, c.mine, isMention);
    EXPECT_EQ(describeRuns(runs), describeRuns(c.runs)) << "case " << index << ": " << c.text;
    EXPECT_EQ(asked, c.asked) << "case " << index << ": " << c.text;
  }
}

// Endless mark-up: the runs stop at the cap and the rest of the text follows as written, in one
// plain run at the end.
TEST(LookStyledMessage, RunsStopAtTheCapAndTheRestStaysPlainText) {
  const std::string units[] = {"**b** ", "`c` ", "```x```", "@ada ", "_i_ ", "https://example.com/a "};
  for (const std::string& unit : units) {
    std::string text;
    // Each unit makes at least one run, so twice the cap in units is sure to reach it.
    for (std::size_t count = 0; count < 2 * kMaxStyledRuns; ++count) text += unit;
    std::size_t asked = 0;
    const std::vector<TextRun> runs = styledMessage(text, false, [&asked](std::string_view) {
      ++asked;
      return true;
    });
    // The plain remainder counts towards the cap, so the total never exceeds it. Up to three runs
    // fewer are accepted, since one unit can add more than one run.
    EXPECT_LE(runs.size(), kMaxStyledRuns) << unit;
    EXPECT_GE(runs.size(), kMaxStyledRuns - 3) << unit;
    // The cap also limits the calls of the callback, so endless mentions cannot make it run
    // without end.
    EXPECT_LE(asked, kMaxStyledRuns) << unit;
    ASSERT_FALSE(runs.empty());
    EXPECT_TRUE(runs.back().plain()) << unit;
    // The remainder must be the exact end of the input, with its mark-up characters still in
    // place.
    EXPECT_TRUE(text.ends_with(runs.back().text)) << unit;
    // At one run per unit, at most half of the units fit under the cap, so at least about half of
    // the text is left; units that make more runs leave more.
    EXPECT_GT(runs.back().text.size(), text.size() / 3) << unit;
    // Each run's text must occur in the input: mark-up may be removed, but nothing is added.
    for (const TextRun& run : runs) EXPECT_NE(text.find(run.text), std::string::npos) << unit;
  }
  // Before the cap the text is styled as ever.
  std::string bold;
  for (std::size_t count = 0; count < kMaxStyledRuns; ++count) bold += "**b** ";
  const std::vector<TextRun> runs = styledMessage(bold, false, {});
  // Counts the bold runs to learn how many units were styled, so the test does not depend on the
  // exact point where the cap takes effect.
  const std::size_t styled = static_cast<std::size_t>(std::count_if(runs.begin(), runs.end(), [](const TextRun& run) {
    return run.bold;
  }));
  std::string expected;
  for (std::size_t count = 0; count < styled; ++count) expected += "b ";
  // Each unit is six bytes. With three styled, for example, the text is "b b b " followed by the
  // input from byte 18 on.
  EXPECT_EQ(runsPlainText(runs), expected + bold.substr(6 * styled));
  // Without fences, both functions must give the same text.
  EXPECT_EQ(runsPlainText(styledText(bold, false, {})), runsPlainText(runs));
}

TEST(LookStyledMessage, StyledTextLeavesFencesAlone) {
  const auto runs = styledText("```x```", false, {});
  // Only the innermost pair of backticks makes code; the two left over on each side stay text. The
  // size is asserted because the runs are then read by index.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0], plainRun("``"));
  EXPECT_EQ(runs[1], codeRun("x"));
  EXPECT_EQ(runs[2], plainRun("``"));
}

TEST(LookStyledMessage, PlainTextPutsCodeBlocksOnLinesOfTheirOwn) {
  const auto runs = styledMessage("a```js\nb\n```c", false, {});
  // The runs hold no line breaks around a block; runsPlainText adds them. Here "a", "b" and "c"
  // end up on three lines although "a" and "c" touch the fences.
  EXPECT_EQ(runsPlainText(runs), "a\nb\nc");
}

TEST(LookRichText, MessageTextStaysLiteral) {
  const std::string text = "<b>x</b> <img src=x> &amp; **<i>y</i>** https://example.com/?a=1&b=<2> http://x.org/a\"b";
  const auto runs = styledMessage(text, false, [](std::string_view) { return true; });
  QTextDocument document;
  document.setHtml(richText(runs, Appearance::light));
  // Equal text after parsing shows that every angle bracket and ampersand was escaped; otherwise
  // Qt would have read them as tags or entities. toRawText is used because toPlainText replaces
  // some characters, such as no-break spaces.
  EXPECT_EQ(document.toRawText().toStdString(), runsPlainText(runs));
  EXPECT_EQ(runsPlainText(runs), "<b>x</b> <img src=x> &amp; <i>y</i> https://example.com/?a=1&b=<2> http://x.org/a\"b");
  // Nothing of the message became an image, a resource or a second link.
  EXPECT_FALSE(document.toHtml().contains(u"<img"));
  int links = 0;
  for (auto block = document.begin(); block != document.end(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      // Counts fragments, meaning stretches of one format, so a link split between formats would
      // count more than once.
      if (it.fragment().charFormat().isAnchor()) ++links;
    }
  }
  // The link with a quote in it does not parse as a URL and stays text.
  EXPECT_EQ(links, 1);
  // The target stops before the angle bracket, and its ampersand is written as an entity because
  // this is HTML source.
  EXPECT_TRUE(document.toHtml().contains(u"href=\"https://example.com/?a=1&amp;b=\""));
}

// The document's own separators read as line breaks.
std::string documentText(const std::vector<TextRun>& runs) {
  QTextDocument document;
  document.setHtml(richText(runs, Appearance::light));
  QString text = document.toRawText();
  // In the raw text an HTML line break is U+2028 and a new block is U+2029. Both become "\n", so
  // the result can be compared with ordinary text.
  text.replace(QChar(QChar::LineSeparator), u'\n');
  text.replace(QChar(QChar::ParagraphSeparator), u'\n');
  return text.toStdString();
}

TEST(LookRichText, LineBreaksAndALeadingByteOrderMarkSurvive) {
  // The block gets its own line break on each side even where the text already has one.
  // "\nfirst\n" plus a break, "code", a break and the last "\n" give the expected string. HTML
  // parsing normally collapses such line breaks, so they must be written explicitly.
  EXPECT_EQ(documentText(styledMessage("\nfirst\n```\ncode\n```\n", false, {})), "\nfirst\n\ncode\n\n");
  // A carriage return, alone or before a line feed, is one line break.
  EXPECT_EQ(documentText(styledMessage("a\r\nb\rc", false, {})), "a\nb\nc");
  // Qt's UTF-8 decoding drops a byte order mark at the very start, so the mark survives only if
  // the conversion takes care of it.
  const auto runs = styledMessage("\xEF\xBB\xBFhi", false, {});
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].text, "\xEF\xBB\xBFhi");
  EXPECT_EQ(documentText(runs), "\xEF\xBB\xBFhi");
}

TEST(LookRichText, RunsKeepTheirStyles) {
  const auto runs = styledMessage("**b** _i_ ~~s~~ `c` https://example.com @ada", false,
                                  [](std::string_view) { return true; });
  QTextDocument document;
  document.setHtml(richText(runs, Appearance::dark));
  const auto formatAt = [&document](const QString& piece) {
    // A cursor reports the format of the character before it, so it is placed one past the start
    // of the piece. The first occurrence in the text is the one used.
    const int position = static_cast<int>(document.toRawText().indexOf(piece));
    QTextCursor cursor(&document);
    cursor.setPosition(position + 1);
    return cursor.charFormat();
  };
  EXPECT_GE(formatAt(QStringLiteral("b ")).fontWeight(), QFont::Bold);
  EXPECT_TRUE(formatAt(QStringLiteral("i ")).fontItalic());
  EXPECT_TRUE(formatAt(QStringLiteral("s ")).fontStrikeOut());
  // The appearance given to richText settles the colours: the HTML carries the dark value of the
  // code fill, so it must be built again when the appearance changes.
  EXPECT_EQ(formatAt(QStringLiteral("c ")).background().color(), rgbColor(0x1B212A));
  EXPECT_EQ(formatAt(QStringLiteral("https")).anchorHref(), QStringLiteral("https://example.com"));
  EXPECT_TRUE(formatAt(QStringLiteral("https")).fontUnderline());
  // The callback accepts every handle, so this run is a mention and is bold without any asterisks.
  EXPECT_GE(formatAt(QStringLiteral("@ada")).fontWeight(), QFont::Bold);
}

}  // namespace
}  // namespace corvane::app::look
