#pragma once
// Message mark-up: fenced code blocks, inline code, bold, strike-through, italic, links and
// @mentions, read into runs of the message's own text. The runs carry no toolkit types; the rich
// text of a message is made from them by `richText` (RichText.h).
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QRegularExpression;

namespace corvane::app::look {

// What fills a run's background; the colour is chosen when the run is drawn.
enum class RunBackground {
  none,
  fill,             // Palette.fill: code on another person's bubble
  mentionTint,      // Palette.text at opacity 0.09: a mention on another person's bubble
  mineCodeBlock,    // white at opacity 0.12
  mineCode,         // white at opacity 0.14
  mineMention,      // white at opacity 0.16
};

struct TextRun {
  std::string text;  // UTF-8, always a piece of the message's own text
  bool code = false;       // inline code: monospaced
  bool codeBlock = false;  // a fenced block: monospaced, on lines of its own
  bool bold = false;
  bool italic = false;
  bool strikeThrough = false;
  std::string link;  // the target of a link run (an http or https URL with a host), else empty
  bool mention = false;
  RunBackground background = RunBackground::none;

  bool plain() const { return !code && !codeBlock && !bold && !italic && !strikeThrough && link.empty() && !mention; }
  bool operator==(const TextRun&) const = default;
};

// The most runs a text is read into. A text of endless mark-up would otherwise become as many
// styled runs, each laid out and painted on its own; past the cap the rest of the text is one
// plain run, as written.
inline constexpr std::size_t kMaxStyledRuns = 1'000;

// Answers whether a handle (the text after "@") names a member of the message's room.
using MentionTest = std::function<bool(std::string_view handle)>;

// The expression that finds inline mark-up: inline code, bold, strike-through, italic, link,
// mention, tried in that order at each position. Built once, on first use, with Unicode
// properties on so that white space and word characters are Unicode's, not ASCII's.
const QRegularExpression& stylingPattern();

// The runs of a whole message (UTF-8). Text between "```" fences is a code block; a fence left
// open runs to the end. `isMention` is asked once per @-match, in order, until the runs reach
// `kMaxStyledRuns`. Invalid UTF-8 is read with replacement characters.
std::vector<TextRun> styledMessage(std::string_view text, bool mine, const MentionTest& isMention);

// The runs of text without fences: inline mark-up only.
std::vector<TextRun> styledText(std::string_view text, bool mine, const MentionTest& isMention);

// The text the runs show: their texts in order, each code block on lines of its own.
std::string runsPlainText(const std::vector<TextRun>& runs);

}  // namespace corvane::app::look
