/*
 * Decides from a line and its RowInputs what a row shows, as plain values with no widget involved.
 * messageRowSpec first settles who sent the line, because the header, avatar, fill, corners and
 * menu depend on it. It then derives the markers and whether the bubble is bare, which choose the
 * time line, padding and border, and last fills in the footer, thread summary, chips and menu
 * through the helpers. Nothing is remembered between calls: names, model labels, locale and time
 * zone come in with the inputs.
 */
#include "app/desktop/conversation/MessageRowSpec.h"

#include <algorithm>
#include <limits>

#include "app/desktop/conversation/LineDecoration.h"
#include "app/desktop/conversation/StringOrder.h"
#include "app/look/DayLabels.h"
#include "app/look/Utf8Text.h"

namespace corvane::app::desktop {

namespace {

// Falls back to the raw id when no lookup was given, since calling an empty std::function throws.
std::string rowPersonName(const RowInputs& inputs, const std::string& user) {
  return inputs.personName ? inputs.personName(user) : user;
}

// An absent text and an empty one count alike, so a GIF whose text is "" is still drawn bare.
bool payloadHasText(const model::Payload& payload) { return payload.text && !payload.text->empty(); }

// a + b held at the limits of a signed 64-bit integer instead of wrapping.
std::int64_t saturatingTokenSum(std::int64_t a, std::int64_t b) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // The limit is moved to the other side by subtraction because a + b could overflow, which is
  // undefined for signed integers. With a = kMax - 5 and b = 10, a exceeds kMax - 10 and the
  // result is kMax.
  if (b > 0 && a > kMax - b) return kMax;
  if (b < 0 && a < kMin - b) return kMin;
  return a + b;
}

// Chips follow the sorted emoji keys, so their order does not hang on how the line's map iterates.
std::vector<ReactionChip> reactionChips(const model::Line& line, const RowInputs& inputs) {
  std::vector<std::string> emoji;
  emoji.reserve(line.reactions.size());
  for (const auto& [key, users] : line.reactions) emoji.push_back(key);
  std::sort(emoji.begin(), emoji.end(), [](const std::string& a, const std::string& b) { return stringAscending(a, b); });

  std::vector<ReactionChip> chips;
  chips.reserve(emoji.size());
  for (const std::string& key : emoji) {
    const std::set<std::string>& users = line.reactions.at(key);
    ReactionChip chip;
    chip.emoji = key;
    chip.count = users.size();
    chip.reacted = users.contains(inputs.me);
    std::vector<std::string> byId(users.begin(), users.end());
    // Two orders are needed: menuNames stays in id order, while the names are sorted again for the
    // accessible text. If u1 is Bob and u2 is Ann, the menu lists Bob, Ann and the text reads "2:
    // Ann, Bob".
    std::sort(byId.begin(), byId.end(), [](const std::string& a, const std::string& b) { return stringAscending(a, b); });
    std::vector<std::string> names;
    for (const std::string& user : byId) {
      const std::string name = rowPersonName(inputs, user);
      chip.menuNames.push_back(look::utf8Text(name));
      names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return stringAscending(a, b); });
    QStringList joined;
    for (const std::string& name : names) joined.push_back(look::utf8Text(name));
    chip.accessibleText = look::utf8Text(key) + u' ' + QString::number(chip.count) + QStringLiteral(": ") +
                          joined.join(QStringLiteral(", "));
    chips.push_back(std::move(chip));
  }
  return chips;
}

std::vector<RowMenuEntry> rowMenu(const model::Line& line, const RowInputs& inputs, bool mine, bool flagged) {
  // A pending line leaves here with only the choices about sending it; "Try again" needs a failed
  // attempt, while "Don't send" is also there during sending.
  if (line.pending) {
    std::vector<RowMenuEntry> pending;
    if (line.notSent) pending.push_back({RowMenuItem::tryAgain, QStringLiteral("Try again"), "paperplane.fill", false});
    pending.push_back({RowMenuItem::dontSend, QStringLiteral("Don't send"), "xmark", true});
    return pending;
  }
  // Past this point the payload may be dereferenced.
  if (line.deleted || !line.payload.has_value()) return {};
  const model::Payload& payload = *line.payload;
  const bool hasId = !line.msgId.empty();
  std::vector<RowMenuEntry> menu;
  menu.push_back({RowMenuItem::quickReactionRow, QString(), "", false});
  menu.push_back({RowMenuItem::react, QStringLiteral("React…"), "face.smiling", false});
  menu.push_back({RowMenuItem::reply, QStringLiteral("Reply"), "arrowshape.turn.up.left", false});
  if (!inputs.inThread && hasId) {
    menu.push_back({RowMenuItem::replyInThread, QStringLiteral("Reply in thread"), "bubble.left.and.bubble.right", false});
  }
  // Editing and deleting act on the msgId: without one the change would seem done yet do nothing.
  if (mine && hasId && !payload.gif && payloadHasText(payload)) {
    menu.push_back({RowMenuItem::edit, QStringLiteral("Edit"), "pencil", false});
  }
  // Copy is offered on other people's messages too, and on a captioned GIF, which has no Edit.
  if (payloadHasText(payload)) menu.push_back({RowMenuItem::copy, QStringLiteral("Copy"), "doc.on.doc", false});
  if (hasId) {
    // Both titles carry the same item, so whoever handles it has to know the current flag state to
    // tell setting from clearing.
    menu.push_back(flagged ? RowMenuEntry{RowMenuItem::flag, QStringLiteral("Clear follow-up flag"), "flag.slash", false}
                           : RowMenuEntry{RowMenuItem::flag, QStringLiteral("Flag for follow-up"), "flag", false});
  }
  if (mine && hasId) menu.push_back({RowMenuItem::deleteMessage, QStringLiteral("Delete"), "trash", true});
  return menu;
}

}  // namespace

QString badgeTitle(SenderBadge badge) {
  switch (badge) {
    case SenderBadge::assistant: return QStringLiteral("AI");
    case SenderBadge::app: return QStringLiteral("App");
    case SenderBadge::none: break;
  }
  return {};
}

std::string_view badgeSymbol(SenderBadge badge) {
  switch (badge) {
    case SenderBadge::assistant: return "sparkles";
    case SenderBadge::app: return "point.3.connected.trianglepath.dotted";
    case SenderBadge::none: break;
  }
  return {};
}

bool isBotLike(std::string_view user) { return user.starts_with("bot:") || user.starts_with("hook:"); }

// The dash keeps ids such as "bot:aide" out: that one is bot-like but no assistant, and gets the
// "App" badge.
bool isAssistant(std::string_view user) { return user == "bot:ai" || user.starts_with("bot:ai-"); }

QString shortTimeOf(model::Instant at, const QLocale& locale, const QTimeZone& zone) {
  return look::shortTimeOfDay(dateTimeIn(at, zone).time(), locale);
}

QString usageCostText(double costUsd, const QLocale& locale) {
  // The negated comparison also catches NaN, which "costUsd < 0.01" would let through to the
  // formatter.
  if (!(costUsd >= 0.01)) return QStringLiteral("<$0.01");
  // The amount is in US dollars whatever the locale, so the locale's own symbol is used only where
  // its currency is USD. Elsewhere "US$" stands in, or a German reader would see dollars marked as
  // euros.
  const QString symbol = locale.currencySymbol(QLocale::CurrencyIsoCode) == QLatin1String("USD")
                             ? locale.currencySymbol(QLocale::CurrencySymbol)
                             : QStringLiteral("US$");
  return locale.toCurrencyString(costUsd, symbol, 2);
}

QString usageFooterText(const model::AiUsage& usage, const std::string& modelLabel, const QLocale& locale) {
  // In US English, 1200 input and 300 output tokens with a cost of 0.004 give "1,500 tokens ·
  // <$0.01" after the label.
  const std::int64_t tokens = saturatingTokenSum(usage.inputTokens, usage.outputTokens);
  QString text = look::utf8Text(modelLabel) + QStringLiteral(" · ") + locale.toString(static_cast<qlonglong>(tokens)) +
                 QStringLiteral(" tokens");
  if (usage.costUsd) text += QStringLiteral(" · ") + usageCostText(*usage.costUsd, locale);
  return text;
}

QString threadSummaryText(std::size_t replies, model::Instant lastReplyAt, const QLocale& locale,
                          const QTimeZone& zone) {
  return QString::number(replies) + (replies == 1 ? QStringLiteral(" reply") : QStringLiteral(" replies")) +
         QStringLiteral(" · last ") + shortTimeOf(lastReplyAt, locale, zone);
}

model::Payload deletePayload(const model::Line& line) {
  model::Payload payload;
  payload.kind = model::MessageKind::deletion;
  payload.target = line.msgId;
  return payload;
}

MessageRowSpec messageRowSpec(const model::Line& line, const RowInputs& inputs) {
  MessageRowSpec spec;
  // Null for a line without a readable payload, so each use below tests it first.
  const model::Payload* payload = line.payload.has_value() ? &*line.payload : nullptr;
  spec.mine = line.user == inputs.me;
  spec.botLike = isBotLike(line.user);
  spec.assistant = isAssistant(line.user);
  // The sender name inside the payload counts only for bots other than the assistant. People and
  // the assistant are named through the inputs, so a payload cannot rename them.
  spec.displayName = spec.botLike && !spec.assistant && payload && payload->senderName
                         ? look::utf8Text(*payload->senderName)
                         : look::utf8Text(rowPersonName(inputs, line.user));
  // Only the first line of a group is headed. In a direct message a person's name is left out, but
  // a bot still gets its name and badge there.
  if (inputs.startsGroup && !spec.mine && (!inputs.isDM || spec.botLike)) {
    const SenderBadge badge = spec.assistant ? SenderBadge::assistant : spec.botLike ? SenderBadge::app : SenderBadge::none;
    spec.header = RowHeader{spec.displayName, badge};
  }
  // The column is kept for each line that is not mine, so a group's bubbles stay aligned although
  // only the last has the avatar.
  spec.avatarSlot = !spec.mine;
  spec.showsAvatar = !spec.mine && inputs.endsGroup;
  spec.topPadding = inputs.startsGroup ? 8 : 2;

  // A deleted line or one without an id is not flagged, whatever the model says; the marker and
  // the menu title share this value.
  const bool flagged = !line.deleted && !line.msgId.empty() && inputs.flaggedInModel;
  const bool urgent = payload && payload->priority == "urgent" && !line.deleted;
  const bool mentionsMe = payload && payload->mentions &&
                          std::find(payload->mentions->begin(), payload->mentions->end(), inputs.me) !=
                              payload->mentions->end();
  // A GIF without a caption stands alone: no fill, padding or time line, and no urgent or mention
  // border, though the urgent marker is still set.
  spec.bare = payload && payload->gif && !payloadHasText(*payload) && !line.deleted;

  spec.followUpMarker = flagged;
  spec.urgentMarker = urgent;
  if (payload && payload->replyTo && !line.deleted) spec.quoteMsgId = *payload->replyTo;
  // The payload is tested first, so a line without one is unreadable even when it is also deleted.
  spec.content = !payload ? RowContent::unreadable : line.deleted ? RowContent::deleted : RowContent::message;
  if (!spec.bare) {
    TimeLine time;
    time.edited = line.edited && !line.deleted;
    // notSent matters only while the line is pending, so the clock and the warning are never both
    // set.
    time.text = !line.pending    ? shortTimeOf(line.at, inputs.locale, inputs.zone)
                : line.notSent ? QStringLiteral("Not sent")
                               : QStringLiteral("Sending…");
    time.clock = line.pending && !line.notSent;
    time.notSent = line.pending && line.notSent;
    spec.timeLine = time;
  }

  if (spec.bare) {
    spec.fill = BubbleFill::none;
    spec.border = BorderColor::clear;
    spec.paddingX = 0;
    spec.paddingY = 0;
  } else {
    spec.fill = spec.mine ? BubbleFill::mine : spec.botLike ? BubbleFill::bot : BubbleFill::other;
    // Urgent outranks a mention: an urgent message that mentions the user gets the urgent border
    // only.
    if (urgent) {
      spec.border = BorderColor::urgent;
      spec.borderWidth = 1.5;
    } else if (mentionsMe) {
      spec.border = BorderColor::mention;
      spec.borderWidth = 1.5;
    } else {
      spec.border = spec.botLike ? BorderColor::bot : BorderColor::clear;
    }
  }
  spec.opacity = line.pending ? 0.75 : 1;
  // Corners tighten to 6 on the sender's side where the bubble meets a neighbour of its group. The
  // first of three lines of mine has topRight 18 and bottomRight 6, the middle one 6 and 6; the
  // left side stays 18.
  spec.corners.topLeft = !spec.mine && !inputs.startsGroup ? 6 : 18;
  spec.corners.bottomLeft = !spec.mine && !inputs.endsGroup ? 6 : 18;
  spec.corners.topRight = spec.mine && !inputs.startsGroup ? 6 : 18;
  spec.corners.bottomRight = spec.mine && !inputs.endsGroup ? 6 : 18;

  if (payload && payload->ai && !line.deleted) {
    const std::string label = inputs.modelLabel ? inputs.modelLabel(payload->ai->model) : payload->ai->model;
    spec.usageFooter = usageFooterText(*payload->ai, label, inputs.locale);
  }
  // The time is dereferenced below, so a reply count without one gives no summary. A deleted root
  // keeps its summary.
  if (!inputs.inThread && !line.msgId.empty() && inputs.threadReplies > 0 && inputs.lastReplyAt) {
    spec.threadSummary = threadSummaryText(inputs.threadReplies, *inputs.lastReplyAt, inputs.locale, inputs.zone);
  }
  spec.reactions = reactionChips(line, inputs);
  spec.menu = rowMenu(line, inputs, spec.mine, flagged);
  return spec;
}

}  // namespace corvane::app::desktop
