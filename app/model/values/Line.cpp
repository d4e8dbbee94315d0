/*
 * Builds the display lines of a conversation and changes them in place. A message from the core
 * becomes a numbered line, while a queued one becomes a pending line that sentLine later turns
 * into a numbered one. applyEdit finds the target of a change and checks who may make it; the
 * functions in lines then carry it out.
 */
#include "app/model/values/Line.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace corvane::app::model {

std::string Line::id() const {
  // Pending is tested first, so a line's id changes on sending: "out-m1" becomes "m1". With an
  // empty msgId and seq 7 it is "seq-7".
  if (pending) return "out-" + msgId;
  if (!msgId.empty()) return msgId;
  return "seq-" + std::to_string(seq);
}

namespace {

PayloadBox payloadOf(const std::optional<std::string>& json) {
  if (!json) return std::nullopt;
  return decodePayloadBox(*json);
}

// Milliseconds from the outbox, kept within what the time point can hold.
Instant fromUnixMilliseconds(std::int64_t ms) {
  using namespace std::chrono;
  // The clamp works in milliseconds, before the conversion to the clock's own unit, where a huge
  // value could overflow.
  constexpr auto limit = duration_cast<milliseconds>(Instant::duration::max()).count() - 1;
  return Instant{} + milliseconds{std::clamp<std::int64_t>(ms, -limit, limit)};
}

Line pendingLineWithoutPayload(const bridge::QueuedMessage& queued, std::string_view user) {
  Line line;
  line.seq = kPendingSeq;
  line.msgId = queued.msgId;
  line.user = std::string(user);
  line.at = fromUnixMilliseconds(queued.queuedAt);
  line.pending = true;
  return line;
}

}  // namespace

Line lineFromMessage(const bridge::ChatMessage& message, Instant now) {
  Line line;
  line.seq = message.seq;
  line.msgId = message.msgId;
  line.user = message.user;
  line.at = parseInternetDateTime(message.at, Fraction::required).value_or(now);
  line.payload = payloadOf(message.payloadJson);
  return line;
}

Line pendingLine(const bridge::QueuedMessage& queued, std::string_view user) {
  Line line = pendingLineWithoutPayload(queued, user);
  line.payload = payloadOf(queued.payloadJson);
  return line;
}

Line pendingLine(const bridge::QueuedMessage& queued, std::string_view user, Payload payload) {
  Line line = pendingLineWithoutPayload(queued, user);
  line.payload = std::move(payload);
  return line;
}

Line sentLine(Line pending, std::uint64_t seq) {
  pending.seq = seq;
  pending.pending = false;
  // Cleared along with pending, since notSent only has meaning for a pending line. Edits and
  // reactions made while the line waited stay on it.
  pending.notSent = false;
  return pending;
}

namespace lines {

void setEditedText(Line& line, const std::optional<std::string>& text) {
  // Absent text clears the old one. A deleted line is not turned away here, so the caller must
  // check first, as applyEdit does.
  if (line.payload) line.payload->text = text;
  line.edited = true;
}

void markDeleted(Line& line) {
  line.deleted = true;
  // The payload itself stays, with its other fields; only the text, files and GIF go. A line
  // without a payload is still marked deleted.
  if (line.payload) {
    line.payload->text.reset();
    line.payload->files.reset();
    line.payload->gif.reset();
  }
}

void setReaction(Line& line, const std::string& emoji, const std::string& user, bool on) {
  if (on) {
    // The first reaction with an emoji creates its set; the same user reacting again changes
    // nothing.
    line.reactions[emoji].insert(user);
    return;
  }
  const auto it = line.reactions.find(emoji);
  if (it == line.reactions.end()) return;
  it->second.erase(user);
  // Keeps the rule that reactions never holds an empty set.
  if (it->second.empty()) line.reactions.erase(it);
}

}  // namespace lines

void applyEdit(std::vector<Line>& all, const Payload& payload, std::string_view user) {
  // An empty target would otherwise match an unrelated line whose msgId is empty.
  if (!payload.target || payload.target->empty()) return;
  const auto it = std::find_if(all.begin(), all.end(), [&](const Line& line) { return line.msgId == *payload.target; });
  if (it == all.end()) return;
  Line& line = *it;
  if (payload.kind == MessageKind::reaction) {
    // Reactions may land on anyone's line, unlike edits and deletions. An absent `on` counts as a
    // removal.
    if (payload.emoji) lines::setReaction(line, *payload.emoji, std::string(user), payload.on.value_or(false));
  } else if (payload.kind == MessageKind::edit) {
    // Text never comes back after a deletion.
    if (line.user == user && !line.deleted) lines::setEditedText(line, payload.text);
  } else if (payload.kind == MessageKind::deletion) {
    if (line.user == user) lines::markDeleted(line);
  }
}

}  // namespace corvane::app::model
