/*
 * Builds the widget of one message line, from the line and what the model says about it to the
 * finished bubble with its buttons and menu. messageRowInputs collects what the model knows,
 * messageRowSpec turns that into spec_, and build lays out header, bubble, footer, thread summary
 * and reactions from spec_. The spec is decided once, in the constructor; a new appearance makes
 * the widgets again from the same spec. Clicks go out through actions_, the reply channel or the
 * model. Work that may outlast the row, such as a model action or a dialog, holds its own copies
 * or belongs to the window, because the list can recycle the row at any moment.
 */
#include "app/desktop/conversation/MessageRow.h"

#include <algorithm>

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "app/async/Run.h"
#include "app/desktop/components/ApplicationStyle.h"
#include "app/desktop/components/Avatars.h"
#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/components/FailureBanner.h"
#include "app/desktop/components/FlowLayout.h"
#include "app/desktop/components/MessageTextCut.h"
#include "app/desktop/components/MessageTextDialog.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/conversation/Attachments.h"
#include "app/desktop/conversation/BubbleLayout.h"
#include "app/desktop/conversation/FileChip.h"
#include "app/desktop/conversation/MessageBubbleFrame.h"
#include "app/desktop/conversation/MessageRowColors.h"
#include "app/desktop/conversation/Quote.h"
#include "app/desktop/conversation/ReactionChipButton.h"
#include "app/desktop/conversation/ReplyChannel.h"
#include "app/desktop/conversation/RowTextButton.h"
#include "app/desktop/conversation/SenderBadgeLabel.h"
#include "app/desktop/conversation/ThumbnailButton.h"
#include "app/desktop/conversation/WrappedLabelWidth.h"
#include "app/look/Color.h"
#include "app/look/EmojiFont.h"
#include "app/look/EmojiLabel.h"
#include "app/look/Palette.h"
#include "app/look/Pasteboard.h"
#include "app/look/RichText.h"
#include "app/look/Utf8Text.h"

namespace corvane::app::desktop {

namespace {

// A row's action runs to its end on its own, also when the row is recycled; a failure shows in
// the banner, and only what was thrown past the outcome is logged.
void runRowAction(async::Executor& main, std::shared_ptr<HistoryModel> model, const char* what,
                  async::Task<model::Done> action) {
  // The callback keeps `what` as a bare pointer until the action has ended, which may be long
  // after this call returns, so callers must pass a string literal or something that lives as
  // long.
  async::start<model::Done>(main, showFailure(std::move(model), std::move(action)),
                            [what](async::detail::Outcome<model::Done> outcome) { logFailure(what, outcome.failure); });
}

// The horizontal measures, in pixels. build subtracts them from the row's width to find the room
// for the text, so a change to a spacer or margin there must be matched in that sum.
constexpr int kRowPadX = 10;
constexpr int kRowSpacing = 8;
constexpr int kAvatarSide = 30;
constexpr int kMineLeadSpace = 48;
constexpr int kOtherTrailSpace = 40;
constexpr int kColumnSpacing = 3;
constexpr int kBubbleSpacing = 6;
constexpr double kGifMaxWidth = 240;
const QColor kFollowUpOrange(0xF0, 0x8C, 0x00);

QLabel* rowPlainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(parent);
  look::setEmojiLabelText(*label, text);
  label->setFont(font);
  setTextColor(label, colour);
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
  icon->setPixmap(symbolPixmap(symbol, colour, QFontMetrics(font).height() - 2));
  layout->addWidget(icon);
  layout->addWidget(rowPlainLabel(text, font, colour, box));
  layout->addStretch(1);
  box->setAccessibleName(text);
  return box;
}

}  // namespace

// Gathers what the spec needs besides the line itself. The result is a snapshot of the flag and
// the thread numbers at this moment; a later change in the model reaches the row only when it is
// built again.
RowInputs messageRowInputs(const MessageRowSetup& setup, const MessageListContext& context) {
  RowInputs inputs;
  inputs.room = setup.room;
  inputs.me = context.model->facts().myUserId();
  inputs.startsGroup = setup.startsGroup;
  inputs.endsGroup = setup.endsGroup;
  inputs.isDM = setup.isDM;
  inputs.inThread = setup.inThread;
  const model::Line& line = setup.line;
  // A line without a msgId is not looked up and counts as unflagged; for the same reason it gets
  // no thread numbers below. Inside a thread the numbers are left at their defaults too.
  inputs.flaggedInModel = !line.msgId.empty() && context.model->isFlagged(setup.room, line.msgId);
  if (!line.msgId.empty() && !setup.inThread) {
    inputs.threadReplies = setup.threadReplies;
    inputs.lastReplyAt = setup.lastReplyAt;
  }
  // The name functions hold the model by shared pointer, so they stay callable even when the
  // inputs outlive the context they were made from.
  std::shared_ptr<HistoryModel> source = context.model;
  inputs.personName = [source](const std::string& user) { return source->facts().personName(user); };
  inputs.modelLabel = [source](const std::string& modelId) { return source->modelLabel(modelId); };
  inputs.locale = context.locale;
  inputs.zone = context.zone;
  return inputs;
}

// Gives a screen reader the sender and a short text in one go, as in "Ana: See you at ten". A line
// without a payload has no text to preview and gets the sentence that its bubble shows.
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

MessageRow::MessageRow(MessageRowSetup setup, const MessageListContext& context, MessageActions actions, int width,
                       QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)), context_(context), actions_(std::move(actions)) {
  // The spec must exist before the accessible name and the widgets, since both are read from it.
  spec_ = messageRowSpec(setup_.line, messageRowInputs(setup_, context_));
  setAccessibleName(messageRowAccessibleName(spec_, setup_.line));
  build(width);
  // The row's parts take their colours when they are made: a new appearance makes them again.
  connect(context_.components.appearance, &look::CurrentAppearance::changed, this, [this, width] { rebuild(width); });
}

// Makes the row's widgets again in place, without deciding the spec again. The old layout has to
// go first, because a widget that still has one does not accept the new one that build installs.
void MessageRow::rebuild(int width) {
  delete layout();
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // A child that is a window of its own, such as the row's open context menu, is left alone, so
    // a change of appearance does not pull it away from the user.
    if (!child->isWindow()) delete child;
  }
  // The bubble has just been deleted with the other children, so the pointer is cleared until
  // build sets it; contextMenuEvent treats null as nothing to open a menu on.
  bubble_ = nullptr;
  build(width);
}

// Puts the row together from left to right: space, avatar or avatar gap, then the column with the
// bubble, then space. The width is used only to limit the content, not to size the row itself.
void MessageRow::build(int width) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kRowPadX, spec_.topPadding, kRowPadX, 0);
  row->setSpacing(kRowSpacing);
  auto* column = new QVBoxLayout();
  column->setSpacing(kColumnSpacing);
  const Qt::Alignment side = spec_.mine ? Qt::AlignRight : Qt::AlignLeft;
  const int sideSpace = spec_.mine ? kMineLeadSpace : kAvatarSide + kRowSpacing + kOtherTrailSpace;
  // At a width of 600 another person's line gets 600 - 20 - 8 - 78 = 494 for its column and one's
  // own 600 - 20 - 8 - 48 = 524. The floors of 80 and 40 keep a very narrow viewport from giving
  // zero or negative widths: at 150 another person's line would come to 44 and gets 80.
  const int columnWidth = std::max(80, width - 2 * kRowPadX - kRowSpacing - sideSpace);
  const int contentWidth = std::max(40, columnWidth - 2 * spec_.paddingX);

  if (spec_.mine) {
    // The expanding spacer takes the spare width, which pushes one's own bubble to the right edge,
    // and its minimum keeps a gap on the left when the bubble is at its widest. Other people's
    // lines have the mirror image after the column.
    row->addSpacerItem(new QSpacerItem(kMineLeadSpace, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  } else if (spec_.showsAvatar) {
    auto* avatar = new PersonAvatar(context_.components, setup_.line.user, kAvatarSide, false, this);
    avatar->setFixedSize(kAvatarSide, kAvatarSide);
    row->addWidget(avatar, 0, Qt::AlignBottom);
  } else {
    // A box layout puts no spacing beside a spacer: the avatar's gap goes into it, so the bubble
    // lines up with the group's last one, the one beside the avatar.
    row->addSpacing(kAvatarSide + kRowSpacing);
  }
  row->addLayout(column, 0);
  if (!spec_.mine)
    row->addSpacerItem(new QSpacerItem(kOtherTrailSpace, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

  if (spec_.header) column->addWidget(buildHeader(), 0, side);
  bubble_ = buildBubble(contentWidth);
  column->addWidget(bubble_, 0, side);
  const QColor secondary = look::Palette::secondaryText.resolve(context_.components.appearance->appearance());
  if (spec_.usageFooter) {
    auto* footer = rowPlainLabel(*spec_.usageFooter, textFont(look::TextStyle::caption2), secondary, this);
    footer->setContentsMargins(6, 0, 6, 0);
    footer->setAccessibleName(*spec_.usageFooter);
    column->addWidget(footer, 0, side);
  }
  if (spec_.threadSummary) {
    auto* summary = new RowTextButton("bubble.left.and.bubble.right", *spec_.threadSummary,
                                      textFont(look::TextStyle::caption, QFont::DemiBold),
                                      look::Palette::text.resolve(context_.components.appearance->appearance()), this);
    summary->setContentsMargins(6, 0, 6, 0);
    const model::Line line = setup_.line;
    // The row is the connection's context, so the click handler goes away with the row. An action
    // the screen did not supply is empty and the click then does nothing; the other handlers check
    // in the same way.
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

// Needs spec_.header to be set; build checks that before calling.
QWidget* MessageRow::buildHeader() {
  auto* header = new QWidget(this);
  auto* layout = new QHBoxLayout(header);
  layout->setContentsMargins(6, 0, 6, 0);
  layout->setSpacing(5);
  auto* name =
      rowPlainLabel(spec_.header->name, textFont(look::TextStyle::caption, QFont::DemiBold),
                    look::Palette::secondaryText.resolve(context_.components.appearance->appearance()), header);
  layout->addWidget(name, 0, Qt::AlignVCenter);
  if (spec_.header->badge != SenderBadge::none) {
    layout->addWidget(new SenderBadgeLabel(spec_.header->badge, *context_.components.appearance, header), 0,
                      Qt::AlignVCenter);
  }
  header->setAccessibleName(spec_.header->name);
  return header;
}

// Stacks the bubble's parts from top to bottom: follow-up flag, urgent marker, quote, content,
// time. The order of the addWidget calls is the order on screen.
QWidget* MessageRow::buildBubble(int contentWidth) {
  auto* bubble = new MessageBubbleFrame(spec_, *context_.components.appearance, this);
  bubble->setAccessibleName(QStringLiteral("Message"));
  auto* layout = new BubbleLayout(kBubbleSpacing, bubble);
  layout->setContentsMargins(spec_.paddingX, spec_.paddingY, spec_.paddingX, spec_.paddingY);
  const QColor foreground = (spec_.mine ? look::Palette::mineText : look::Palette::text)
                                .resolve(context_.components.appearance->appearance());

  if (spec_.followUpMarker) {
    auto* marker = new RowTextButton("flag.fill", QStringLiteral("Follow up"),
                                     textFont(look::TextStyle::caption, QFont::Bold), kFollowUpOrange, bubble);
    marker->setAccessibleDescription(QStringLiteral("Only you see this flag. Clears it."));
    // Copies everything the action needs instead of capturing the row, as the action may go on
    // after the row is gone. The marker is shown only on a flagged line, so the click passes false
    // and can only clear the flag.
    connect(marker, &QAbstractButton::clicked, this,
            [main = context_.components.main, model = context_.model, room = setup_.room,
             msgId = setup_.line.msgId] { runRowAction(*main, model, "flagging", model->setFlag(room, msgId, false)); });
    layout->addWidget(marker);
  }
  if (spec_.urgentMarker) {
    layout->addWidget(rowSymbolLabel("light.beacon.max.fill", QStringLiteral("Urgent"),
                                     textFont(look::TextStyle::caption, QFont::Bold), kMessageUrgentRed, bubble));
  }
  if (spec_.quoteMsgId) {
    const std::string target = *spec_.quoteMsgId;
    std::shared_ptr<HistoryModel> source = context_.model;
    // The quoted line is read from the model now and its content is fixed in the widget, so an
    // edit of the quoted message shows only once this row is built again.
    const QuoteContent content = quoteContent(source->line(setup_.room, target), [source](const std::string& user) {
      return source->facts().personName(user);
    });
    auto* quote = new Quote(content, spec_.mine, foreground, *context_.components.appearance, bubble);
    // Only the id of the quoted line is kept, and the jump is left to the screen, since that line
    // may be far from the rows that exist as widgets.
    connect(quote, &QAbstractButton::clicked, this, [this, target] {
      if (actions_.jump) actions_.jump(target);
    });
    layout->addWidget(quote);
  }
  addContent(bubble, layout, foreground, contentWidth);
  if (spec_.timeLine) {
    const QColor colour = spec_.mine
                              ? look::withOpacity(foreground, 0.65)
                              : look::Palette::secondaryText.resolve(context_.components.appearance->appearance());
    auto* time = buildTimeLine(colour);
    // buildTimeLine makes its box a child of the row. It is moved into the bubble so that it sits
    // inside the frame and fades with it when the opacity effect below applies.
    time->setParent(bubble);
    layout->addWidget(time);
  }
  if (spec_.opacity < 1) {
    // The effect fades the bubble with all its children; header, footer and reactions are siblings
    // of the bubble and keep their full strength. The bubble takes ownership of the effect.
    auto* effect = new QGraphicsOpacityEffect(bubble);
    effect->setOpacity(spec_.opacity);
    bubble->setGraphicsEffect(effect);
  }
  // Maximum lets the bubble shrink but not grow past its size hint, so a short message gets a
  // short bubble instead of one stretched across the column.
  bubble->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  return bubble;
}

// Adds the GIF, the files and the text, in that order, each only if the payload has it, so one
// message can show all three. An unreadable or deleted line shows a single label instead and
// returns early.
void MessageRow::addContent(QWidget* bubble, BubbleLayout* layout, const QColor& foreground, int contentWidth) {
  const QColor secondary = look::Palette::secondaryText.resolve(context_.components.appearance->appearance());
  switch (spec_.content) {
    case RowContent::unreadable:
      layout->addWidget(rowSymbolLabel("lock", QStringLiteral("This device can't read this message."),
                                       textFont(look::TextStyle::callout, QFont::Normal, true), secondary, bubble));
      return;
    case RowContent::deleted:
      layout->addWidget(rowSymbolLabel("trash", QStringLiteral("Message deleted"),
                                       textFont(look::TextStyle::callout, QFont::Normal, true),
                                       look::withOpacity(foreground, 0.7), bubble));
      return;
    case RowContent::message: break;
  }
  // Dereferenced without a test, so the spec may say RowContent::message only for a line that has
  // a payload. The two cases above return before this point and may lack one.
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
        button = new FileChip(file, spec_.mine, foreground, *context_.components.appearance, context_.locale, bubble);
      }
      // The file is captured by value, since the loop's reference is gone by the time of the
      // click.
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
    // Wraps inside a word that is wider than the bubble, so every character of it shows.
    auto* text = new WrappingText(bubble);
    text->setFont(textFont(look::TextStyle::body));
    text->setRichText(
        messageRichText(std::string(shown.text), spec_.mine, isMention, context_.components.appearance->appearance()));
    text->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // With this policy the text leaves the context menu event to its parents, so a right click on
    // the text reaches contextMenuEvent of the row and opens the message's menu rather than a text
    // menu.
    text->setContextMenuPolicy(Qt::NoContextMenu);
    QPalette palette = text->palette();
    // Sets the colours the text is drawn in. Links in one's own bubble take the text colour rather
    // than the accent, which is used only on other people's bubbles.
    palette.setColor(QPalette::WindowText, foreground);
    palette.setColor(QPalette::Text, foreground);
    palette.setColor(QPalette::Link, spec_.mine
                                         ? foreground
                                         : look::Palette::accent.resolve(context_.components.appearance->appearance()));
    text->setPalette(palette);
    connect(text, &WrappingText::linkActivated, this, [](const QString& link) {
      const QUrl url(link);
      // Not the address: a person wrote it.
      if (openableMessageLink(url) && !QDesktopServices::openUrl(url)) qCWarning(lcDesktop) << "opening a link failed";
    });
    const QString plain = look::utf8Text(shown.text);
    // Gives the text a fixed width, so the bubble closes around it: the measured width of the
    // wrapped plain text plus 4 spare pixels, but no more than the content width. With 400
    // available, a measure of 120 gives 124, while 398 would give 402 and is held at 400.
    text->setFixedWidth(
        std::max(1, std::min(contentWidth, wrappedLabelWidth(QFontMetrics(text->font()), plain, contentWidth) + 4)));
    text->setAccessibleName(plain);
    layout->addWidget(text);
    if (shown.cut) {
      auto* more = new RowTextButton("doc", QStringLiteral("Show more"),
                                     textFont(look::TextStyle::caption, QFont::DemiBold), foreground, bubble);
      connect(more, &QAbstractButton::clicked, this, [this] { showWholeText(); });
      layout->addWidget(more);
    }
  }
}

// Opens the uncut text and returns the dialog, or null when the line has no text. The dialog
// deletes itself when closed, so the caller must not keep the pointer beyond that.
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

// Needs spec_.timeLine to be set. An edited line reads like "edited · 10:42", with the icon after
// the text.
QWidget* MessageRow::buildTimeLine(const QColor& colour) {
  const TimeLine& time = *spec_.timeLine;
  QString text = time.edited ? QStringLiteral("edited · ") + time.text : time.text;
  auto* box = new QWidget(this);
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  const QFont font = textFont(look::TextStyle::caption2);
  layout->addWidget(rowPlainLabel(text, font, colour, box));
  if (time.clock || time.notSent) {
    auto* icon = new QLabel(box);
    // When both flags are set the failure wins: the icon is the exclamation mark, not the clock.
    icon->setPixmap(
        symbolPixmap(time.notSent ? "exclamationmark.circle" : "clock", colour, QFontMetrics(font).height() - 2));
    layout->addWidget(icon);
  }
  box->setAccessibleName(text);
  box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return box;
}

// The chips wrap onto further lines as the width demands. A click only reports the emoji with the
// row's line; the chip does not change its own count or state, which follows when the row is built
// again.
QWidget* MessageRow::buildReactions() {
  auto* box = new QWidget(this);
  auto* flow = new FlowLayout(5, box);
  flow->setContentsMargins(4, 0, 4, 0);
  for (const ReactionChip& chip : spec_.reactions) {
    auto* button = new ReactionChipButton(chip, *context_.components.appearance, box);
    const std::string emoji = chip.emoji;
    connect(button, &QAbstractButton::clicked, this, [this, emoji] {
      if (actions_.react) actions_.react(setup_.line, emoji);
    });
    flow->addWidget(button);
  }
  return box;
}

// Builds the menu from the spec's entries in their order and returns null when there are none. The
// menu belongs to `parent`, and its handlers are tied to this row, so they stop working when the
// row is deleted. The caller shows the menu and sees to its deletion.
QMenu* MessageRow::makeContextMenu(QWidget* parent) {
  if (spec_.menu.empty()) return nullptr;
  auto* menu = new QMenu(parent);
  const QColor tint = look::Palette::text.resolve(context_.components.appearance->appearance());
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
          // A button inside a widget action does not close the menu by itself, so it is closed
          // here. A menu set to delete itself on close is deleted only later, from the event loop,
          // so the captured emoji is still valid on the next line.
          menu->close();
          runMenuItem(RowMenuItem::quickReactionRow, emoji);
        });
        layout->addWidget(button);
      }
      auto* action = new QWidgetAction(menu);
      // The action takes ownership of the group, and the menu owns the action, so the buttons go
      // with the menu.
      action->setDefaultWidget(group);
      menu->addAction(action);
      continue;
    }
    if (entry.item == RowMenuItem::deleteMessage) menu->addSeparator();
    QAction* action = menu->addAction(
        QIcon(symbolPixmap(entry.symbol, entry.destructive ? kMessageUrgentRed : tint, 16)), entry.title);
    if (entry.destructive) tintMenuItem(action, MenuItemTint::destructive);
    const RowMenuItem item = entry.item;
    connect(action, &QAction::triggered, this, [this, item] { runMenuItem(item); });
  }
  return menu;
}

// Carries out one menu choice. The emoji matters only for quickReactionRow; the other entries
// ignore it.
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
      // Reply and edit send the same request, told apart by the last field, which is true for an
      // edit.
      if (context_.replies) context_.replies->post(ReplyRequest{setup_.room, line, item == RowMenuItem::edit});
      return;
    case RowMenuItem::replyInThread:
      if (actions_.openThread) actions_.openThread(line);
      return;
    case RowMenuItem::copy:
      if (line.payload.has_value() && line.payload->text) look::copyToPasteboard(look::utf8Text(*line.payload->text));
      return;
    case RowMenuItem::flag:
      // Toggles: a row that shows the follow-up marker asks for false, one without it for true.
      // The state is the one the row was built with, so the menu does the opposite of what the
      // user sees.
      runRowAction(*context_.components.main, context_.model, "flagging",
                   context_.model->setFlag(setup_.room, line.msgId, !spec_.followUpMarker));
      return;
    case RowMenuItem::deleteMessage: confirmDelete(); return;
    // Retrying is given no line, unlike discarding, which names the room and this line.
    case RowMenuItem::tryAgain: context_.model->retryQueued(); return;
    case RowMenuItem::dontSend: context_.model->discardQueued(setup_.room, line); return;
  }
}

// Asks before deleting and returns the open box without waiting for the answer. The box deletes
// itself when closed, so the returned pointer is good only until then.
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
  // The payload is made now, while the row surely exists, and not when the button is clicked.
  const model::Payload payload = deletePayload(setup_.line);
  // The box itself is the context and the row is not captured, so confirming still deletes the
  // message after the row has been recycled. Any button but the destructive one, Cancel included,
  // changes nothing.
  connect(box, &QMessageBox::buttonClicked, box,
          [main = context_.components.main, model = context_.model, room = setup_.room, payload,
           remove](QAbstractButton* clicked) {
            if (clicked == remove) runRowAction(*main, model, "deleting a message", model->send(room, payload));
          });
  box->open();
  return box;
}

// Asks the layout for the height. The text already has the fixed width it got in build, so the
// answer suits the width the row was built for; another width needs a row built for it.
int MessageRow::heightForWidth(int width) const { return layout()->heightForWidth(width); }

QSize MessageRow::sizeHint() const { return layout()->sizeHint(); }

// Opens the message's menu for a click on the bubble. A click beside it goes to the base class,
// which ignores the event and so lets the parent have it.
void MessageRow::contextMenuEvent(QContextMenuEvent* event) {
  // From the keyboard the menu opens on the bubble wherever the event points.
  const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
  if (!bubble_ || (!keyboard && !bubble_->geometry().contains(event->pos()))) {
    QWidget::contextMenuEvent(event);
    return;
  }
  QMenu* menu = makeContextMenu(this);
  if (!menu) return;
  // popup returns at once, so the menu cannot be deleted here after the call; it deletes itself
  // when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // A keyboard event's position says nothing about the bubble, so the menu opens at the bubble's
  // centre; otherwise it opens where the mouse clicked.
  menu->popup(keyboard ? bubble_->mapToGlobal(bubble_->rect().center()) : event->globalPos());
}

}  // namespace corvane::app::desktop
