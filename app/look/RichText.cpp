#include "app/look/RichText.h"

#include "app/look/EmojiFont.h"
#include "app/look/Palette.h"
#include "app/look/Utf8Text.h"

namespace corvane::app::look {

namespace {

QColor whiteAtOpacity(double opacity) { return withOpacity(QColor(Qt::white), opacity); }

// rgba() with the opacity as a fraction, as Qt's style sheets read it.
QString cssColor(const QColor& color) {
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(static_cast<double>(color.alphaF()), 0, 'f', 3);
}

// The text as mark-up that shows it literally, its emoji in the colour emoji font. Line breaks are explicit: the parser drops a line
// break written as itself at the start or the end of a paragraph. A carriage return, alone or
// before a line feed, is one line break.
QString escapedRunText(const std::string& text) {
  QString escaped = escapedEmojiMarkup(utf8Text(text));
  escaped.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  escaped.replace(u'\r', u'\n');
  escaped.replace(QStringLiteral("\n"), QStringLiteral("<br>"));
  return escaped;
}

QString runStyle(const TextRun& run, Appearance appearance) {
  QString style;
  if (run.code || run.codeBlock) style += QStringLiteral("font-family:monospace;");
  if (run.bold) style += QStringLiteral("font-weight:bold;");
  if (run.italic) style += QStringLiteral("font-style:italic;");
  if (run.strikeThrough) style += QStringLiteral("text-decoration:line-through;");
  if (!run.link.empty()) {
    style += QStringLiteral("text-decoration:underline;color:%1;").arg(cssColor(Palette::accent.resolve(appearance)));
  }
  if (const auto background = runBackgroundColor(run.background, appearance)) {
    style += QStringLiteral("background-color:%1;").arg(cssColor(*background));
  }
  return style;
}

}  // namespace

std::optional<QColor> runBackgroundColor(RunBackground background, Appearance appearance) {
  switch (background) {
    case RunBackground::none: return std::nullopt;
    case RunBackground::fill: return Palette::fill.resolve(appearance);
    case RunBackground::mentionTint: {
      QColor tint = Palette::text.resolve(appearance);
      tint.setAlphaF(0.09f);
      return tint;
    }
    case RunBackground::mineCodeBlock: return whiteAtOpacity(0.12);
    case RunBackground::mineCode: return whiteAtOpacity(0.14);
    case RunBackground::mineMention: return whiteAtOpacity(0.16);
  }
  return std::nullopt;
}

QString richText(const std::vector<TextRun>& runs, Appearance appearance) {
  QString html = QStringLiteral("<p style=\"white-space:pre-wrap;margin:0\">");
  for (const TextRun& run : runs) {
    QString piece = escapedRunText(run.text);
    const QString style = runStyle(run, appearance);
    if (!style.isEmpty()) piece = QStringLiteral("<span style=\"%1\">%2</span>").arg(style, piece);
    if (!run.link.empty()) {
      const QString target = utf8Text(run.link);
      piece = QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), piece);
    }
    if (run.codeBlock) piece = QStringLiteral("<br>%1<br>").arg(piece);
    html += piece;
  }
  html += QStringLiteral("</p>");
  return html;
}

}  // namespace corvane::app::look
