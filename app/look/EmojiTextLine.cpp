#include "app/look/EmojiTextLine.h"

#include <algorithm>
#include <tuple>

#include <QTextLayout>

#include "app/look/EmojiFont.h"
#include "app/look/EmojiRuns.h"
#include "app/look/RecentlyUsed.h"

namespace corvane::app::look {
namespace {

// The text laid out as one unbroken line.
class OneLine {
 public:
  OneLine(const QString& text, const QFont& font) : layout_(text, font) {
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout_.setTextOption(option);
    layout_.setFormats(emojiFormatRanges(text));
    layout_.beginLayout();
    line_ = layout_.createLine();
    if (line_.isValid()) line_.setPosition(QPointF(0, 0));
    layout_.endLayout();
  }
  OneLine(const OneLine&) = delete;
  OneLine& operator=(const OneLine&) = delete;

  qreal width() const { return line_.isValid() ? line_.naturalTextWidth() : 0; }
  qreal height() const { return line_.isValid() ? line_.height() : 0; }
  // The last place at or before `x` where the text may be cut.
  int cutBefore(qreal x) const { return line_.isValid() ? line_.xToCursor(x, QTextLine::CursorBetweenCharacters) : 0; }
  void draw(QPainter& painter, const QPointF& topLeft) const { layout_.draw(&painter, topLeft); }

 private:
  QTextLayout layout_;
  QTextLine line_;
};

// `cut` moved back to the start of the emoji run it falls inside.
qsizetype outsideEmoji(const QString& text, qsizetype cut) {
  for (const TextSpan& span : emojiSpans(text)) {
    if (span.emoji && cut > span.start && cut < span.start + span.length) return span.start;
  }
  return cut;
}

}  // namespace

qreal emojiTextWidth(const QString& text, const QFont& font) { return OneLine(text, font).width(); }

QString elidedEmojiText(const QString& text, const QFont& font, qreal width) {
  const OneLine whole(text, font);
  if (whole.width() <= width) return text;
  const QString ellipsis(QChar(0x2026));
  const qreal room = width - emojiTextWidth(ellipsis, font);
  if (room < 0) return QString();
  qsizetype cut = outsideEmoji(text, whole.cutBefore(room));
  // The cursor's place is measured on the whole line; a shorter text may shape a little wider.
  while (cut > 0) {
    QString shown = text.left(cut) + ellipsis;
    if (emojiTextWidth(shown, font) <= width) return shown;
    cut = outsideEmoji(text, cut - 1);
    if (cut > 0 && text[cut].isLowSurrogate() && text[cut - 1].isHighSurrogate()) --cut;
  }
  return ellipsis;
}

namespace {

// Draws the laid-out line in the box with the alignment; answers the width it took.
qreal drawLine(QPainter& painter, const OneLine& line, const QRectF& box, Qt::Alignment alignment) {
  qreal x = box.left();
  if (alignment & Qt::AlignRight) x = box.right() - line.width();
  else if (alignment & Qt::AlignHCenter) x = box.left() + (box.width() - line.width()) / 2;
  qreal y = box.top();
  if (alignment & Qt::AlignBottom) y = box.bottom() - line.height();
  else if (alignment & Qt::AlignVCenter) y = box.top() + (box.height() - line.height()) / 2;
  line.draw(painter, QPointF(x, y));
  return std::min(box.width(), line.width());
}

}  // namespace

qreal drawEmojiText(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text,
                    const QFont& font) {
  const qreal width = std::max<qreal>(0, box.width());
  const OneLine line(elidedEmojiText(text, font, width), font);
  return drawLine(painter, line, box, alignment);
}

namespace {

// Longer texts are laid out at every draw, so that the kept keys stay small whatever people write.
constexpr qsizetype kLongestKeptText = 2000;

struct LineKey {
  QString text;
  QString font;  // QFont::key
  qreal width = 0;
  bool operator<(const LineKey& other) const {
    return std::tie(text, font, width) < std::tie(other.text, other.font, other.width);
  }
};

}  // namespace

struct EmojiTextLines::Kept {
  explicit Kept(std::size_t capacity) : lines(capacity) {}
  RecentlyUsed<LineKey, std::unique_ptr<OneLine>> lines;
};

EmojiTextLines::EmojiTextLines(std::size_t capacity) : kept_(std::make_unique<Kept>(capacity)) {}
EmojiTextLines::~EmojiTextLines() = default;

std::size_t EmojiTextLines::size() const { return kept_->lines.size(); }
std::size_t EmojiTextLines::laidOut() const { return kept_->lines.made(); }

qreal EmojiTextLines::draw(QPainter& painter, const QRectF& box, Qt::Alignment alignment, const QString& text,
                           const QFont& font) {
  const qreal width = std::max<qreal>(0, box.width());
  if (text.size() > kLongestKeptText) return drawEmojiText(painter, box, alignment, text, font);
  const std::unique_ptr<OneLine>& line = kept_->lines.get(LineKey{text, font.key(), width}, [&] {
    return std::make_unique<OneLine>(elidedEmojiText(text, font, width), font);
  });
  return drawLine(painter, *line, box, alignment);
}

}  // namespace corvane::app::look
