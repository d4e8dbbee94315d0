// Feeds arbitrary text to the message styling: texts come from other people. On any valid UTF-8
// every run's text must be a piece of the input, a link must be an http or https URL, and the rich
// text of the runs must read back as exactly the runs' plain text (nothing became mark-up). The
// first byte picks the bubble and which handles are members.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <QGuiApplication>
#include <QString>
#include <QTextDocument>

#include "app/look/RichText.h"
#include "app/look/TextStyling.h"
#include "app/look/Utf8Text.h"

namespace {

bool isValidUtf8(std::string_view text) {
  const QString decoded = corvane::app::look::utf8Text(text);
  const QByteArray encoded = decoded.toUtf8();
  return std::string_view(encoded.constData(), static_cast<size_t>(encoded.size())) == text;
}

// The document keeps line and paragraph separators as its own; both read as line breaks, and so
// does a carriage return, alone or before a line feed.
QString withLineBreaks(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(u'\r', u'\n');
  text.replace(QChar(QChar::LineSeparator), u'\n');
  text.replace(QChar(QChar::ParagraphSeparator), u'\n');
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Fonts and documents need a GUI application; it lives as long as the process.
  new QGuiApplication(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!isValidUtf8(text)) return 0;
  const bool mine = (data[0] & 1) != 0;
  const int members = (data[0] >> 1) % 3;  // none, every handle, handles of even length
  size_t asked = 0;
  const auto isMention = [members, &asked](std::string_view handle) {
    ++asked;
    return members == 1 || (members == 2 && handle.size() % 2 == 0);
  };
  const std::vector<corvane::app::look::TextRun> runs = corvane::app::look::styledMessage(text, mine, isMention);
  size_t mentionCandidates = 0;
  for (const auto& run : runs) {
    if (text.find(run.text) == std::string_view::npos) std::abort();
    if (!run.link.empty() && run.link.rfind("http://", 0) != 0 && run.link.rfind("https://", 0) != 0) std::abort();
    if (run.mention && (run.text.empty() || run.text[0] != '@')) std::abort();
    if (run.mention) ++mentionCandidates;
  }
  if (mentionCandidates > asked) std::abort();

  // Each run's own line breaks, and the code blocks' lines.
  QString expected;
  for (const auto& run : runs) {
    const QString runText = withLineBreaks(corvane::app::look::utf8Text(run.text));
    expected += run.codeBlock ? u'\n' + runText + u'\n' : runText;
  }
  QTextDocument document;
  document.setHtml(corvane::app::look::richText(runs, corvane::app::look::Appearance::light));
  const QString shown = withLineBreaks(document.toRawText());
  if (shown != expected) std::abort();
  return 0;
}
