#include "app/desktop/conversation/MessageRow.h"

#include <algorithm>

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QtMath>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "app/desktop/components/Avatars.h"
#include "app/desktop/components/FlowLayout.h"
#include "app/desktop/components/PlainToolTip.h"
#include "app/desktop/conversation/Attachments.h"
#include "app/desktop/conversation/BubbleLayout.h"
#include "app/desktop/conversation/ConversationStyle.h"
#include "app/desktop/conversation/FileChip.h"
#include "app/desktop/conversation/MessageTextCut.h"
#include "app/desktop/conversation/MessageTextDialog.h"
#include "app/desktop/conversation/Quote.h"
#include "app/desktop/conversation/ReplyChannel.h"
#include "app/look/EmojiFont.h"
#include "app/look/EmojiLabel.h"
#include "app/look/Palette.h"
#include "app/look/Pasteboard.h"
#include "app/look/RichText.h"
#include "app/look/Utf8Text.h"

namespace corvane::app::desktop {

namespace {

constexpr int kRowPadX = 10;
constexpr int kRowSpacing = 8;
constexpr int kAvatarSide = 30;
constexpr int kMineLeadSpace = 48;
constexpr int kOtherTrailSpace = 40;
constexpr int kColumnSpacing = 3;
constexpr int kBubbleSpacing = 6;
constexpr double kGifMaxWidth = 240;
const QColor kUrgentRed(0xE5, 0x39, 0x35);
const QColor kFollowUpOrange(0xF0, 0x8C, 0x00);

QLabel* rowPlainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(parent);
  look::setEmojiLabelText(*label, text);
  label->setFont(font);
  setForeground(label, colour);
  return label;
}

// A symbol and a text side by side, as the row's small labels draw them.
QWidget* rowSymbolLabel(std::string_view symbol, const QString& text, const QFont& font, const QColor& colour,
                        QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  auto* icon = new QLabel(box);
  icon->setPixmap(symbolPixmap(symbol, QFontMetrics(font).height() - 2, colour));
  layout->addWidget(icon);
  layout->addWidget(rowPlainLabel(text, font, colour, box));
  layout->addStretch(1);
  box->setAccessibleName(text);
  return box;
}

QPainterPath bubblePath(const QRectF& rect, const BubbleCorners& corners) {
  const qreal maxRadius = std::min(rect.width(), rect.height()) / 2;
  const qreal tl = std::min(corners.topLeft, maxRadius);
  const qreal tr = std::min(corners.topRight, maxRadius);
  const qreal bl = std::min(corners.bottomLeft, maxRadius);
  const qreal br = std::min(corners.bottomRight, maxRadius);
  QPainterPath path;
  path.moveTo(rect.left() + tl, rect.top());
  path.lineTo(rect.right() - tr, rect.top());
  path.quadTo(rect.right(), rect.top(), rect.right(), rect.top() + tr);
  path.lineTo(rect.right(), rect.bottom() - br);
  path.quadTo(rect.right(), rect.bottom(), rect.right() - br, rect.bottom());
  path.lineTo(rect.left() + bl, rect.bottom());
  path.quadTo(rect.left(), rect.bottom(), rect.left(), rect.bottom() - bl);
  path.lineTo(rect.left(), rect.top() + tl);
  path.quadTo(rect.left(), rect.top(), rect.left() + tl, rect.top());
  path.closeSubpath();
  return path;
}

// The bubble's background and border, drawn under the bubble layout's children.
class MessageBubbleFrame final : public QWidget {
 public:
  MessageBubbleFrame(const MessageRowSpec& spec, look::Appearance appearance, QWidget* parent)
      : QWidget(parent), spec_(spec), appearance_(appearance) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    if (spec_.bare) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const QPainterPath path = bubblePath(area, spec_.corners);
    switch (spec_.fill) {
      case BubbleFill::mine: painter.fillPath(path, look::Palette::mineBubble.resolve(appearance_, area)); break;
      case BubbleFill::bot: painter.fillPath(path, look::Palette::botBubble.resolve(appearance_)); break;
      case BubbleFill::other: painter.fillPath(path, look::Palette::otherBubble.resolve(appearance_)); break;
      case BubbleFill::none: break;
    }
    QColor stroke;
    switch (spec_.border) {
      case BorderColor::urgent: stroke = kUrgentRed; break;
      case BorderColor::mention: stroke = withOpacity(look::Palette::text.resolve(appearance_), 0.5); break;
      case BorderColor::bot: stroke = look::Palette::line.resolve(appearance_); break;
      case BorderColor::clear: return;
    }
    QPen pen(stroke, spec_.borderWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(path, pen);
  }

 private:
  MessageRowSpec spec_;
  look::Appearance appearance_;
};

// A flat button of a symbol and a text: the thread summary and the follow-up marker.
class RowTextButton final : public QAbstractButton {
 public:
  RowTextButton(std::string_view symbol, const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
      : QAbstractButton(parent), colour_(colour) {
    setText(text);
    setFont(font);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    icon_ = symbolPixmap(symbol, QFontMetrics(font).height() - 2, colour);
  }
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {iconWidth() + metrics.horizontalAdvance(text()) + 2, metrics.height() + 2};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const int side = QFontMetrics(font()).height() - 2;
    if (!icon_.isNull()) painter.drawPixmap(QRect(0, (height() - side) / 2, side, side), icon_);
    painter.setPen(colour_);
    painter.drawText(rect().adjusted(iconWidth(), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
  }

 private:
  int iconWidth() const { return icon_.isNull() ? 0 : QFontMetrics(font()).height() + 2; }
  QColor colour_;
  QPixmap icon_;
};

// An image attachment's thumbnail as a button that opens the file.
class ThumbnailButton final : public QAbstractButton {
 public:
  ThumbnailButton(ImageThumb* thumb, QWidget* parent) : QAbstractButton(parent), thumb_(thumb) {
    thumb_->setParent(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(thumb_);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
  }
  QSize sizeHint() const override { return thumb_->sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {}

 private:
  ImageThumb* thumb_;
};

// The badge after a bot-like sender's name: "AI" or "App" with its symbol, on a capsule.
class SenderBadgeLabel final : public QWidget {
 public:
  SenderBadgeLabel(SenderBadge badge, look::Appearance appearance, QWidget* parent)
      : QWidget(parent), title_(badgeTitle(badge)), appearance_(appearance) {
    setFont(styleFont(TextStyle::caption2, QFont::Bold));
    icon_ = symbolPixmap(badgeSymbol(badge), QFontMetrics(font()).height() - 2,
                         look::Palette::secondaryText.resolve(appearance));
    setAccessibleName(title_);
  }
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {10 + metrics.height() + 3 + metrics.horizontalAdvance(title_), metrics.height() + 2};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.fillPath(capsule, look::Palette::fill.resolve(appearance_));
    const int side = QFontMetrics(font()).height() - 2;
    if (!icon_.isNull()) painter.drawPixmap(QRect(5, (height() - side) / 2, side, side), icon_);
    painter.setPen(look::Palette::secondaryText.resolve(appearance_));
    painter.drawText(rect().adjusted(5 + side + 3, 0, -5, 0), Qt::AlignLeft | Qt::AlignVCenter, title_);
  }

 private:
  QString title_;
  look::Appearance appearance_;
  QPixmap icon_;
};

}  // namespace

RowInputs messageRowInputs(const MessageRowSetup& setup, const MessageListContext& context) {
  RowInputs inputs;
  inputs.room = setup.room;
  inputs.me = context.model->me();
  inputs.startsGroup = setup.startsGroup;
  inputs.endsGroup = setup.endsGroup;
  inputs.isDM = setup.isDM;
  inputs.inThread = setup.inThread;
  const model::Line& line = setup.line;
  inputs.flaggedInModel = !line.msgId.empty() && context.model->isFlagged(setup.room, line.msgId);
  if (!line.msgId.empty() && !setup.inThread) {
    const std::vector<model::Line> replies = context.model->threadLines(setup.room, line.msgId);
    inputs.threadReplies = replies.size();
    if (!replies.empty()) inputs.lastReplyAt = replies.back().at;
  }
  std::shared_ptr<HistoryModel> source = context.model;
  inputs.personName = [source](const std::string& user) { return source->personName(user); };
  inputs.modelLabel = [source](const std::string& modelId) { return source->modelLabel(modelId); };
  inputs.locale = context.locale;
  inputs.zone = context.zone;
  return inputs;
}

QString messageRowAccessibleName(const MessageRowSpec& spec, const model::Line& line) {
  QString preview;
  if (!line.payload.has_value()) {
    preview = QStringLiteral("This device can't read this message.");
  } else {
    preview = linePreviewText(line);
  }
  return spec.displayName + QStringLiteral(": ") + preview;
}

QString messageRichText(const std::string& text, bool mine, const std::function<bool(std::string_view)>& isMention,
                        look::Appearance appearance) {
  return look::richText(look::styledMessage(text, mine, isMention), appearance);
}

bool openableMessageLink(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}

ReactionChipButton::ReactionChipButton(const ReactionChip& chip, look::Appearance appearance, QWidget* parent)
    : QAbstractButton(parent), chip_(chip), appearance_(appearance) {
  setText(look::utf8Text(chip.emoji) + QStringLiteral(" ") + QString::number(chip.count));
  setFont(styleFont(TextStyle::caption, QFont::DemiBold));
  setAccessibleName(chip.accessibleText);
  setPlainToolTip(*this, chip.menuNames.join(QStringLiteral(", ")));
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
}

namespace {

// A reaction chip's emoji and its count, side by side: the emoji in the colour emoji font, whatever
// its presentation, since a reaction is always an emoji.
struct ChipTexts {
  QString emoji;
  QString count;
  QFont emojiFont;
  qreal emojiWidth;
  qreal countWidth;
  qreal height;
};

ChipTexts chipTexts(const ReactionChip& chip, const QFont& font) {
  ChipTexts texts{look::utf8Text(chip.emoji), QStringLiteral(" ") + QString::number(chip.count), look::emojiFont(font),
                  0, 0, 0};
  const QFontMetricsF emojiMetrics(texts.emojiFont);
  const QFontMetricsF countMetrics(font);
  texts.emojiWidth = emojiMetrics.horizontalAdvance(texts.emoji);
  texts.countWidth = countMetrics.horizontalAdvance(texts.count);
  texts.height = std::max(emojiMetrics.height(), countMetrics.height());
  return texts;
}

}  // namespace

QSize ReactionChipButton::sizeHint() const {
  const ChipTexts texts = chipTexts(chip_, font());
  return {qCeil(texts.emojiWidth + texts.countWidth) + 16 + 2, qCeil(texts.height) + 8 + 2};
}

void ReactionChipButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath capsule;
  capsule.addRoundedRect(area, area.height() / 2, area.height() / 2);
  const QColor text = look::Palette::text.resolve(appearance_);
  const bool emphasised = chip_.reacted || underMouse();
  painter.fillPath(capsule, chip_.reacted ? withOpacity(text, 0.12) : look::Palette::surface.resolve(appearance_));
  painter.setPen(QPen(emphasised ? withOpacity(text, 0.5) : look::Palette::line.resolve(appearance_), 1));
  painter.drawPath(capsule);
  painter.setPen(text);
  const ChipTexts texts = chipTexts(chip_, font());
  const qreal left = (width() - texts.emojiWidth - texts.countWidth) / 2;
  painter.setFont(texts.emojiFont);
  painter.drawText(QRectF(left, 0, texts.emojiWidth, height()), Qt::AlignCenter, texts.emoji);
  painter.setFont(font());
  painter.drawText(QRectF(left + texts.emojiWidth, 0, texts.countWidth, height()), Qt::AlignCenter, texts.count);
}

void ReactionChipButton::contextMenuEvent(QContextMenuEvent* event) {
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const QString& name : chip_.menuNames) menu->addAction(name);
  menu->popup(event->globalPos());
}

MessageRow::MessageRow(MessageRowSetup setup, const MessageListContext& context, MessageActions actions, int width,
                       QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)), context_(context), actions_(std::move(actions)) {
  spec_ = messageRowSpec(setup_.line, messageRowInputs(setup_, context_));
  setAccessibleName(messageRowAccessibleName(spec_, setup_.line));
  build(width);
}

void MessageRow::build(int width) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kRowPadX, spec_.topPadding, kRowPadX, 0);
  row->setSpacing(kRowSpacing);
  auto* column = new QVBoxLayout();
  column->setSpacing(kColumnSpacing);
  const Qt::Alignment side = spec_.mine ? Qt::AlignRight : Qt::AlignLeft;
  const int sideSpace = spec_.mine ? kMineLeadSpace : kAvatarSide + kRowSpacing + kOtherTrailSpace;
  const int columnWidth = std::max(80, width - 2 * kRowPadX - kRowSpacing - sideSpace);
  const int contentWidth = std::max(40, columnWidth - 2 * spec_.paddingX);

  if (spec_.mine) {
    row->addSpacerItem(new QSpacerItem(kMineLeadSpace, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  } else if (spec_.showsAvatar) {
    auto* avatar = new PersonAvatar(context_.components, setup_.line.user, kAvatarSide, false, this);
    avatar->setFixedSize(kAvatarSide, kAvatarSide);
    row->addWidget(avatar, 0, Qt::AlignBottom);
  } else {
    row->addSpacing(kAvatarSide);
  }
  row->addLayout(column, 0);
  if (!spec_.mine)
    row->addSpacerItem(new QSpacerItem(kOtherTrailSpace, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

  if (spec_.header) column->addWidget(buildHeader(), 0, side);
  bubble_ = buildBubble(contentWidth);
  column->addWidget(bubble_, 0, side);
  const QColor secondary = look::Palette::secondaryText.resolve(context_.appearance);
  if (spec_.usageFooter) {
    auto* footer = rowPlainLabel(*spec_.usageFooter, styleFont(TextStyle::caption2), secondary, this);
    footer->setContentsMargins(6, 0, 6, 0);
    footer->setAccessibleName(*spec_.usageFooter);
    column->addWidget(footer, 0, side);
  }
  if (spec_.threadSummary) {
    auto* summary = new RowTextButton("bubble.left.and.bubble.right", *spec_.threadSummary,
                                      styleFont(TextStyle::caption, QFont::DemiBold),
                                      look::Palette::text.resolve(context_.appearance), this);
    summary->setContentsMargins(6, 0, 6, 0);
    const model::Line line = setup_.line;
    connect(summary, &QAbstractButton::clicked, this, [this, line] {
      if (actions_.openThread) actions_.openThread(line);
    });
    auto* holder = new QWidget(this);
    auto* holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(6, 0, 6, 0);
    holderLayout->addWidget(summary);
    column->addWidget(holder, 0, side);
  }
  if (!spec_.reactions.empty()) column->addWidget(buildReactions(), 0, side);
}

QWidget* MessageRow::buildHeader() {
  auto* header = new QWidget(this);
  auto* layout = new QHBoxLayout(header);
  layout->setContentsMargins(6, 0, 6, 0);
  layout->setSpacing(5);
  auto* name = rowPlainLabel(spec_.header->name, styleFont(TextStyle::caption, QFont::DemiBold),
                             look::Palette::secondaryText.resolve(context_.appearance), header);
  layout->addWidget(name, 0, Qt::AlignVCenter);
  if (spec_.header->badge != SenderBadge::none) {
    layout->addWidget(new SenderBadgeLabel(spec_.header->badge, context_.appearance, header), 0, Qt::AlignVCenter);
  }
  header->setAccessibleName(spec_.header->name);
  return header;
}

QWidget* MessageRow::buildBubble(int contentWidth) {
  auto* bubble = new MessageBubbleFrame(spec_, context_.appearance, this);
  bubble->setAccessibleName(QStringLiteral("Message"));
  auto* layout = new BubbleLayout(kBubbleSpacing, bubble);
  layout->setContentsMargins(spec_.paddingX, spec_.paddingY, spec_.paddingX, spec_.paddingY);
  const QColor foreground = (spec_.mine ? look::Palette::mineText : look::Palette::text).resolve(context_.appearance);

  if (spec_.followUpMarker) {
    auto* marker = new RowTextButton("flag.fill", QStringLiteral("Follow up"),
                                     styleFont(TextStyle::caption, QFont::Bold), kFollowUpOrange, bubble);
    marker->setAccessibleDescription(QStringLiteral("Only you see this flag. Clears it."));
    connect(marker, &QAbstractButton::clicked, this,
            [model = context_.model, room = setup_.room, msgId = setup_.line.msgId] {
              model->setFlag(room, msgId, false);
            });
    layout->addWidget(marker);
  }
  if (spec_.urgentMarker) {
    layout->addWidget(rowSymbolLabel("light.beacon.max.fill", QStringLiteral("Urgent"),
                                     styleFont(TextStyle::caption, QFont::Bold), kUrgentRed, bubble));
  }
  if (spec_.quoteMsgId) {
    const std::string target = *spec_.quoteMsgId;
    std::shared_ptr<HistoryModel> source = context_.model;
    const QuoteContent content = quoteContent(source->line(setup_.room, target),
                                              [source](const std::string& user) { return source->personName(user); });
    auto* quote = new Quote(content, spec_.mine, foreground, context_.appearance, bubble);
    connect(quote, &QAbstractButton::clicked, this, [this, target] {
      if (actions_.jump) actions_.jump(target);
    });
    layout->addWidget(quote);
  }
  addContent(bubble, layout, foreground, contentWidth);
  if (spec_.timeLine) {
    const QColor colour =
        spec_.mine ? withOpacity(foreground, 0.65) : look::Palette::secondaryText.resolve(context_.appearance);
    auto* time = buildTimeLine(colour);
    time->setParent(bubble);
    layout->addWidget(time);
  }
  if (spec_.opacity < 1) {
    auto* effect = new QGraphicsOpacityEffect(bubble);
    effect->setOpacity(spec_.opacity);
    bubble->setGraphicsEffect(effect);
  }
  bubble->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  return bubble;
}

void MessageRow::addContent(QWidget* bubble, BubbleLayout* layout, const QColor& foreground, int contentWidth) {
  const QColor secondary = look::Palette::secondaryText.resolve(context_.appearance);
  switch (spec_.content) {
    case RowContent::unreadable:
      layout->addWidget(rowSymbolLabel("lock", QStringLiteral("This device can't read this message."),
                                       styleFont(TextStyle::callout, QFont::Normal, true), secondary, bubble));
      return;
    case RowContent::deleted:
      layout->addWidget(rowSymbolLabel("trash", QStringLiteral("Message deleted"),
                                       styleFont(TextStyle::callout, QFont::Normal, true), withOpacity(foreground, 0.7),
                                       bubble));
      return;
    case RowContent::message: break;
  }
  const model::Payload& payload = *setup_.line.payload;
  if (payload.gif) {
    auto* gif = new GifView(context_.components, *payload.gif, kGifMaxWidth, bubble);
    gif->setAccessibleName(payload.gif->title && !payload.gif->title->empty() ? look::utf8Text(*payload.gif->title)
                                                                              : QStringLiteral("GIF"));
    layout->addWidget(gif);
  }
  if (payload.files) {
    for (const model::FileRef& file : *payload.files) {
      QAbstractButton* button = nullptr;
      if (attachmentView(file) == AttachmentView::thumbnail) {
        button = new ThumbnailButton(new ImageThumb(context_.components, setup_.room, file), bubble);
        button->setAccessibleName(look::utf8Text(file.name));
      } else {
        button = new FileChip(file, spec_.mine, foreground, context_.appearance, context_.locale, bubble);
      }
      connect(button, &QAbstractButton::clicked, this, [this, file] {
        if (actions_.openFile) actions_.openFile(file);
      });
      layout->addWidget(button);
    }
  }
  if (payload.text && !payload.text->empty()) {
    std::shared_ptr<HistoryModel> source = context_.model;
    const std::string room = setup_.room;
    auto isMention = [source, room](std::string_view handle) {
      return source->isMemberHandle(std::string(handle), room);
    };
    // A long text is laid out only as far as the cut; the whole of it opens in its own window.
    const ShownMessageText shown = shownMessageText(*payload.text);
    auto* text = new QLabel(bubble);
    text->setTextFormat(Qt::RichText);
    text->setText(messageRichText(std::string(shown.text), spec_.mine, isMention, context_.appearance));
    text->setFont(styleFont(TextStyle::body));
    text->setWordWrap(true);
    text->setOpenExternalLinks(false);
    text->setTextInteractionFlags(Qt::TextBrowserInteraction);
    text->setContextMenuPolicy(Qt::NoContextMenu);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, foreground);
    palette.setColor(QPalette::Text, foreground);
    palette.setColor(QPalette::Link, spec_.mine ? foreground : look::Palette::accent.resolve(context_.appearance));
    text->setPalette(palette);
    connect(text, &QLabel::linkActivated, this, [](const QString& link) {
      const QUrl url(link);
      if (openableMessageLink(url)) QDesktopServices::openUrl(url);
    });
    const QString plain = look::utf8Text(shown.text);
    text->setFixedWidth(
        std::max(1, std::min(contentWidth, wrappedLabelWidth(QFontMetrics(text->font()), plain, contentWidth) + 4)));
    text->setAccessibleName(plain);
    layout->addWidget(text);
    if (shown.cut) {
      auto* more = new RowTextButton("doc", QStringLiteral("Show more"), styleFont(TextStyle::caption, QFont::DemiBold),
                                     foreground, bubble);
      connect(more, &QAbstractButton::clicked, this, [this] { showWholeText(); });
      layout->addWidget(more);
    }
  }
}

MessageTextDialog* MessageRow::showWholeText() {
  const model::Line& line = setup_.line;
  if (!line.payload.has_value() || !line.payload->text) return nullptr;
  // The dialog belongs to the window, not the row: the list may recycle the row while it is open.
  auto* dialog = new MessageTextDialog(QStringLiteral("Message from ") + spec_.displayName,
                                       look::utf8Text(*line.payload->text), window());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  return dialog;
}

QWidget* MessageRow::buildTimeLine(const QColor& colour) {
  const TimeLine& time = *spec_.timeLine;
  QString text = time.edited ? QStringLiteral("edited · ") + time.text : time.text;
  auto* box = new QWidget(this);
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  const QFont font = styleFont(TextStyle::caption2);
  layout->addWidget(rowPlainLabel(text, font, colour, box));
  if (time.clock) {
    auto* icon = new QLabel(box);
    icon->setPixmap(symbolPixmap("clock", QFontMetrics(font).height() - 2, colour));
    layout->addWidget(icon);
  }
  box->setAccessibleName(text);
  box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return box;
}

QWidget* MessageRow::buildReactions() {
  auto* box = new QWidget(this);
  auto* flow = new FlowLayout(5, box);
  flow->setContentsMargins(4, 0, 4, 0);
  for (const ReactionChip& chip : spec_.reactions) {
    auto* button = new ReactionChipButton(chip, context_.appearance, box);
    const std::string emoji = chip.emoji;
    connect(button, &QAbstractButton::clicked, this, [this, emoji] {
      if (actions_.react) actions_.react(setup_.line, emoji);
    });
    flow->addWidget(button);
  }
  return box;
}

QMenu* MessageRow::makeContextMenu(QWidget* parent) {
  if (spec_.menu.empty()) return nullptr;
  auto* menu = new QMenu(parent);
  const QColor tint = look::Palette::text.resolve(context_.appearance);
  for (const RowMenuEntry& entry : spec_.menu) {
    if (entry.item == RowMenuItem::quickReactionRow) {
      auto* group = new QWidget(menu);
      auto* layout = new QHBoxLayout(group);
      layout->setContentsMargins(8, 4, 8, 4);
      for (std::string_view emoji : quickReactions) {
        auto* button = new QToolButton(group);
        button->setText(look::utf8Text(emoji));
        button->setFont(look::emojiFont(button->font()));
        button->setAccessibleName(look::utf8Text(emoji));
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, [this, menu, emoji = std::string(emoji)] {
          menu->close();
          runMenuItem(RowMenuItem::quickReactionRow, emoji);
        });
        layout->addWidget(button);
      }
      auto* action = new QWidgetAction(menu);
      action->setDefaultWidget(group);
      menu->addAction(action);
      continue;
    }
    if (entry.item == RowMenuItem::deleteMessage) menu->addSeparator();
    QAction* action =
        menu->addAction(QIcon(symbolPixmap(entry.symbol, 16, entry.destructive ? kUrgentRed : tint)), entry.title);
    const RowMenuItem item = entry.item;
    connect(action, &QAction::triggered, this, [this, item] { runMenuItem(item); });
  }
  return menu;
}

void MessageRow::runMenuItem(RowMenuItem item, const std::string& emoji) {
  const model::Line& line = setup_.line;
  switch (item) {
    case RowMenuItem::quickReactionRow:
      if (actions_.react) actions_.react(line, emoji);
      return;
    case RowMenuItem::react:
      if (actions_.moreReactions) actions_.moreReactions(line);
      return;
    case RowMenuItem::reply:
    case RowMenuItem::edit:
      if (context_.replies) context_.replies->post(ReplyRequest{setup_.room, line, item == RowMenuItem::edit});
      return;
    case RowMenuItem::replyInThread:
      if (actions_.openThread) actions_.openThread(line);
      return;
    case RowMenuItem::copy:
      if (line.payload.has_value() && line.payload->text) look::copyToPasteboard(look::utf8Text(*line.payload->text));
      return;
    case RowMenuItem::flag: context_.model->setFlag(setup_.room, line.msgId, !spec_.followUpMarker); return;
    case RowMenuItem::deleteMessage: confirmDelete(); return;
    case RowMenuItem::dontSend: context_.model->discardQueued(setup_.room, line); return;
  }
}

QMessageBox* MessageRow::confirmDelete() {
  // The box belongs to the window, not the row: the list may recycle the row while it is open.
  auto* box = new QMessageBox(window());
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setIcon(QMessageBox::Warning);
  box->setText(QString::fromUtf8(kDeleteConfirmTitle));
  box->setAccessibleName(QString::fromUtf8(kDeleteConfirmTitle));
  QPushButton* remove = box->addButton(QString::fromUtf8(kDeleteConfirmButton), QMessageBox::DestructiveRole);
  box->addButton(QMessageBox::Cancel);
  const model::Payload payload = deletePayload(setup_.line);
  connect(box, &QMessageBox::buttonClicked, box,
          [model = context_.model, room = setup_.room, payload, remove](QAbstractButton* clicked) {
            if (clicked == remove) model->send(room, payload);
          });
  box->open();
  return box;
}

int MessageRow::heightForWidth(int width) const { return layout()->heightForWidth(width); }

QSize MessageRow::sizeHint() const { return layout()->sizeHint(); }

void MessageRow::contextMenuEvent(QContextMenuEvent* event) {
  // From the keyboard the menu opens on the bubble wherever the event points.
  const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
  if (!bubble_ || (!keyboard && !bubble_->geometry().contains(event->pos()))) {
    QWidget::contextMenuEvent(event);
    return;
  }
  QMenu* menu = makeContextMenu(this);
  if (!menu) return;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(keyboard ? bubble_->mapToGlobal(bubble_->rect().center()) : event->globalPos());
}

}  // namespace corvane::app::desktop
