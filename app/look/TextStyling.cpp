#include "app/look/TextStyling.h"

#include <optional>

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QUrl>

#include "app/look/Utf8Text.h"

namespace corvane::app::look {

namespace {

// A fenced block's first line names its language when it has no space and at most this many
// characters (grapheme clusters).
constexpr int kMaxCodeTagCharacters = 19;

void appendStyledRun(std::vector<TextRun>& runs, TextRun run) {
  if (run.text.empty() && !run.codeBlock) return;
  // Neighbouring plain runs are one piece of the text: keep them as one run.
  if (run.plain() && !runs.empty() && runs.back().plain()) {
    runs.back().text += run.text;
    return;
  }
  runs.push_back(std::move(run));
}

void appendPlainRun(std::vector<TextRun>& runs, QStringView text) {
  TextRun run;
  run.text = text.toUtf8().toStdString();
  appendStyledRun(runs, std::move(run));
}

int graphemeCount(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

// The code of a fenced block: without its language line and its last line break.
QString fencedCode(const QString& piece) {
  QString code = piece;
  if (const qsizetype lineEnd = code.indexOf(u'\n'); lineEnd >= 0) {
    const QString firstLine = code.first(lineEnd);
    if (!firstLine.contains(u' ') && graphemeCount(firstLine) <= kMaxCodeTagCharacters) code.remove(0, lineEnd + 1);
  }
  if (code.endsWith(u'\n')) code.chop(1);
  return code;
}

// A link is made only from text that parses as an http or https URL naming a host; its target is
// the URL's encoded form.
std::string linkTarget(const QString& match) {
  const QUrl url(match, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return {};
  const QString scheme = url.scheme();
  if (scheme != u"http" && scheme != u"https") return {};
  return url.toEncoded().toStdString();
}

TextRun styledMatch(const QString& match, bool mine, const MentionTest& isMention) {
  TextRun run;
  if (match.startsWith(u'`')) {
    run.text = match.mid(1, match.size() - 2).toUtf8().toStdString();
    run.code = true;
    run.background = mine ? RunBackground::mineCode : RunBackground::fill;
  } else if (match.startsWith(u"**")) {
    run.text = match.mid(2, match.size() - 4).toUtf8().toStdString();
    run.bold = true;
  } else if (match.startsWith(u"~~")) {
    run.text = match.mid(2, match.size() - 4).toUtf8().toStdString();
    run.strikeThrough = true;
  } else if (match.startsWith(u'_')) {
    run.text = match.mid(1, match.size() - 2).toUtf8().toStdString();
    run.italic = true;
  } else if (match.startsWith(u"http")) {
    run.text = match.toUtf8().toStdString();
    run.link = linkTarget(match);
  } else {
    run.text = match.toUtf8().toStdString();
    const std::string handle = run.text.substr(1);
    if (isMention && isMention(handle)) {
      run.mention = true;
      run.bold = true;
      run.background = mine ? RunBackground::mineMention : RunBackground::mentionTint;
    }
  }
  return run;
}

// Whether one more match (a plain run before it and its styled run) and a plain rest still fit
// under the cap.
bool roomForAMatch(const std::vector<TextRun>& runs) { return runs.size() + 3 <= kMaxStyledRuns; }

// Appends the runs of `text`. Answers where it stopped when the runs reached the cap (the text from
// there on is the caller's to add as it is), else none.
std::optional<qsizetype> appendStyledText(std::vector<TextRun>& runs, const QString& text, bool mine,
                                          const MentionTest& isMention) {
  qsizetype written = 0;
  auto matches = stylingPattern().globalMatch(text);
  while (matches.hasNext()) {
    if (!roomForAMatch(runs)) return written;
    const QRegularExpressionMatch match = matches.next();
    appendPlainRun(runs, QStringView(text).mid(written, match.capturedStart() - written));
    appendStyledRun(runs, styledMatch(match.captured(), mine, isMention));
    written = match.capturedEnd();
  }
  appendPlainRun(runs, QStringView(text).mid(written));
  return std::nullopt;
}

}  // namespace

const QRegularExpression& stylingPattern() {
  static const QRegularExpression pattern = [] {
    QRegularExpression expression(
        QStringLiteral(R"((`[^`\n]+`|\*\*[^*\n]+\*\*|~~[^~\n]+~~|(?<![\p{L}\p{N}_])_[^_\n]+_(?![\p{L}\p{N}_])|)"
                       R"(https?://[^\s<>()]+[^\s<>().,;:!?'"]|@[\p{L}\p{N}_.-]+))"),
        QRegularExpression::UseUnicodePropertiesOption);
    // A constant that does not compile is a programming error.
    if (!expression.isValid()) qFatal("the styling pattern does not compile");
    expression.optimize();
    return expression;
  }();
  return pattern;
}

std::vector<TextRun> styledMessage(std::string_view text, bool mine, const MentionTest& isMention) {
  const QString whole = utf8Text(text);
  const QString fence = QStringLiteral("```");
  const QStringList pieces = whole.split(fence);
  std::vector<TextRun> runs;
  // Where the current piece's text starts in `whole`, and where its fence before it starts.
  qsizetype pieceStart = 0;
  qsizetype fenceStart = 0;
  for (qsizetype index = 0; index < pieces.size(); ++index) {
    if (index > 0) {
      fenceStart = pieceStart + pieces[index - 1].size();
      pieceStart = fenceStart + fence.size();
    }
    if (index % 2 == 0) {
      if (const auto stopped = appendStyledText(runs, pieces[index], mine, isMention)) {
        appendPlainRun(runs, QStringView(whole).mid(pieceStart + *stopped));
        break;
      }
      continue;
    }
    if (!roomForAMatch(runs)) {
      appendPlainRun(runs, QStringView(whole).mid(fenceStart));
      break;
    }
    TextRun block;
    block.text = fencedCode(pieces[index]).toUtf8().toStdString();
    block.codeBlock = true;
    block.background = mine ? RunBackground::mineCodeBlock : RunBackground::fill;
    appendStyledRun(runs, std::move(block));
  }
  return runs;
}

std::vector<TextRun> styledText(std::string_view text, bool mine, const MentionTest& isMention) {
  std::vector<TextRun> runs;
  const QString whole = utf8Text(text);
  if (const auto stopped = appendStyledText(runs, whole, mine, isMention)) {
    appendPlainRun(runs, QStringView(whole).mid(*stopped));
  }
  return runs;
}

std::string runsPlainText(const std::vector<TextRun>& runs) {
  std::string text;
  for (const TextRun& run : runs) {
    if (run.codeBlock) {
      text += '\n';
      text += run.text;
      text += '\n';
    } else {
      text += run.text;
    }
  }
  return text;
}

}  // namespace corvane::app::look
