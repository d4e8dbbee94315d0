#pragma once
// Everything a message row shows, decided without drawing: its header and badge, the bubble's
// markers, content, time line, fill, border, corners and opacity, the assistant's usage footer, the
// thread summary, the reaction chips and the context menu. The row widget only lays this out.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include "app/model/values/Line.h"
#include "app/model/values/Payload.h"

namespace corvane::app::desktop {

// The quick reactions of the context menu, in order.
inline constexpr std::array<std::string_view, 4> quickReactions{"\U0001F44D", "\u2764\uFE0F", "\U0001F602",
                                                                "\U0001F389"};

// What a row knows besides its line.
struct RowInputs {
  std::string room;
  std::string me;  // the signed-in user's id; empty without a session
  bool startsGroup = true;
  bool endsGroup = true;
  bool isDM = false;
  bool inThread = false;
  // The model's follow-up flag on (room, msgId).
  bool flaggedInModel = false;
  // The loaded replies of this line's thread (none counted while pending) and the last one's time.
  std::size_t threadReplies = 0;
  std::optional<model::Instant> lastReplyAt;
  std::function<std::string(const std::string& user)> personName;
  std::function<std::string(const std::string& model)> modelLabel;
  QLocale locale;
  QTimeZone zone = QTimeZone::systemTimeZone();
};

enum class SenderBadge { none, assistant, app };  // "AI" with "sparkles"; "App" with the connected dots
enum class BubbleFill { none, mine, bot, other };
enum class BorderColor { clear, urgent, mention, bot };
enum class RowContent { unreadable, deleted, message };

// "AI" or "App"; empty for none.
QString badgeTitle(SenderBadge badge);
// "sparkles" or "point.3.connected.trianglepath.dotted"; empty for none.
std::string_view badgeSymbol(SenderBadge badge);

struct RowHeader {
  QString name;
  SenderBadge badge = SenderBadge::none;
  bool operator==(const RowHeader&) const = default;
};

struct TimeLine {
  bool edited = false;  // "edited ·" first
  QString text;         // "Sending…", "Not sent" or the time
  bool clock = false;   // the clock symbol after a pending line's text
  bool notSent = false;  // the warning symbol after the text of a line not sent
  bool operator==(const TimeLine&) const = default;
};

struct BubbleCorners {
  qreal topLeft = 18, bottomLeft = 18, topRight = 18, bottomRight = 18;
  bool operator==(const BubbleCorners&) const = default;
};

struct ReactionChip {
  std::string emoji;
  std::size_t count = 0;
  bool reacted = false;     // the user is among the reactors
  QString accessibleText;   // "🎉 2: Ann, Bob"
  QStringList menuNames;    // one per reactor, by user id
  bool operator==(const ReactionChip&) const = default;
};

enum class RowMenuItem {
  quickReactionRow,
  react,
  reply,
  replyInThread,
  edit,
  copy,
  flag,
  deleteMessage,
  tryAgain,
  dontSend
};

struct RowMenuEntry {
  RowMenuItem item;
  QString title;
  std::string symbol;
  bool destructive = false;
  bool operator==(const RowMenuEntry&) const = default;
};

struct MessageRowSpec {
  bool mine = false;
  bool botLike = false;
  bool assistant = false;
  QString displayName;
  std::optional<RowHeader> header;
  bool avatarSlot = false;    // not mine: the 30-point column beside the bubble
  bool showsAvatar = false;   // the avatar itself, beside the last bubble of a group
  int topPadding = 8;

  bool followUpMarker = false;
  bool urgentMarker = false;
  std::optional<std::string> quoteMsgId;
  RowContent content = RowContent::message;
  bool bare = false;
  std::optional<TimeLine> timeLine;
  BubbleFill fill = BubbleFill::other;
  BorderColor border = BorderColor::clear;
  qreal borderWidth = 1;
  int paddingX = 12;
  int paddingY = 8;
  qreal opacity = 1;
  BubbleCorners corners;

  std::optional<QString> usageFooter;
  std::optional<QString> threadSummary;
  std::vector<ReactionChip> reactions;
  std::vector<RowMenuEntry> menu;
};

// An id of a bot or a webhook. The payload's `bot` flag is not trusted: anyone can set it.
bool isBotLike(std::string_view user);
// "bot:ai" and ids beginning "bot:ai-".
bool isAssistant(std::string_view user);

MessageRowSpec messageRowSpec(const model::Line& line, const RowInputs& inputs);

// "<model> · <n> tokens", then " · <cost>" when there is one. The sum saturates at the limits of
// a 64-bit integer.
QString usageFooterText(const model::AiUsage& usage, const std::string& modelLabel, const QLocale& locale);
// The cost as the footer shows it: "<$0.01" under a cent (also for 0 and negatives), else US
// dollars in the locale.
QString usageCostText(double costUsd, const QLocale& locale);
// "3 replies · last 10:42"
QString threadSummaryText(std::size_t replies, model::Instant lastReplyAt, const QLocale& locale,
                          const QTimeZone& zone);
// The time of a line as the time line and the thread summary show it (the locale's short
// time of day, without seconds).
QString shortTimeOf(model::Instant at, const QLocale& locale, const QTimeZone& zone);

// The confirmation before a deletion for everyone, and its one button.
inline constexpr const char* kDeleteConfirmTitle = "Delete this message for everyone?";
inline constexpr const char* kDeleteConfirmButton = "Delete";

// The deletion for everyone of a line: kind "delete" and the target, nothing else.
model::Payload deletePayload(const model::Line& line);

}  // namespace corvane::app::desktop
