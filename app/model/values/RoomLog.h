#pragma once
// The lines of one room and the room state that its control messages set. Messages arrive in
// batches, in any order, sometimes twice and sometimes before the message they act on; the merge
// makes the result independent of that. The fields are read through accessors so that the msgId
// index and the versions of edits and reactions always describe `lines`.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "app/bridge/SessionRecords.h"
#include "app/model/values/Line.h"
#include "app/model/values/LineSeqs.h"
#include "app/model/values/RoomIcon.h"
#include "app/model/values/SenderCopies.h"
#include "app/model/values/SeqRange.h"

namespace corvane::app::model {

// What one merge did to a log, for the observers of the room.
struct MergeResult {
  // The seqs of the lines it inserted; none when it inserted none.
  std::optional<SeqRange> inserted;
  // The msgIds of lines it changed in place (edited, deleted, reacted to, made readable), each once.
  std::vector<std::string> changed;
  // The room's name, topic, icon or colour changed.
  bool roomState = false;
  // It took in seqs it had not seen, lines or not: the room's history reaches further (what read
  // marks follow), even when no line shows it.
  bool seqsTaken = false;
};

class RoomLog {
 public:
  // At most this many control messages wait for their target after a merge.
  static constexpr std::size_t kMaxWaiting = 500;

  const std::vector<Line>& lines() const { return lines_; }
  const std::optional<std::string>& name() const { return name_; }
  const std::optional<std::string>& topic() const { return topic_; }
  const std::optional<RoomIcon>& icon() const { return icon_; }
  const std::optional<std::string>& color() const { return color_; }
  // For "name", "topic", "icon" and "color": the seq of the room-state change the log shows.
  const std::map<std::string, std::uint64_t, std::less<>>& versions() const { return versions_; }
  // Every seq the merge has taken in, ascending and each once: lines, and control messages applied,
  // dropped or waiting.
  const std::vector<std::uint64_t>& bySeq() const { return bySeq_; }
  // The highest seq the merge has taken in (0 before any): what read marks follow, kept as seqs come
  // so that no reader scans them.
  std::uint64_t newestSeq() const { return newestSeq_; }
  // Edits, deletions and reactions whose target line is not loaded yet.
  const std::vector<Line>& waiting() const { return waiting_; }

  // Older history exists before the first line; set by the callers from the core's pages.
  bool more = false;

  // Merges a batch; `now` is the time given to lines whose sending time does not parse.
  MergeResult mergeMessages(std::span<const bridge::ChatMessage> batch, Instant now);
  // Merges one line made here (this device's message, numbered by the service) as a batch of one:
  // it takes the place of an unreadable copy of its seq, and a copy merged before keeps its own.
  MergeResult mergeLine(Line line);
  // Applies only the batch's room-state changes; no line, bySeq or waiting changes. A message a
  // merge took in readable is passed over: its room state was applied then. True when the room's
  // name, topic, icon or colour changed.
  bool applyRoomState(std::span<const bridge::ChatMessage> batch);
  // Places a line by seq, after the lines of an equal seq.
  void insert(Line line);
  // Sets name (when not empty), topic, icon and colour, each only when `seq` is not older; true
  // when one of them took a different value.
  bool apply(const Payload& roomState, std::uint64_t seq);
  // The version rule: false, changing nothing, when `seq` is older than the field's version.
  bool accept(std::string_view field, std::uint64_t seq);
  // applyEdit (Line.h) on this log's lines.
  void applyEdit(const Payload& payload, std::string_view user);

  // A line of the log carries this message id (never an empty one).
  bool holds(const std::string& msgId) const {
    const auto entry = byMsgId_.find(msgId);
    return entry != byMsgId_.end() && !entry->second.lines.empty();
  }

  // The newest readable, undeleted "message" line; system lines never count.
  std::optional<Line> lastMessage() const;
  // When that line was sent, kept as the lines change: the room list orders every room by it.
  std::optional<Instant> lastMessageAt() const { return lastMessageAt_; }
  // Every line except replies whose thread root is loaded.
  std::vector<Line> topLevelLines() const;
  // The replies of one thread, without the root.
  std::vector<Line> threadLines(std::string_view root) const;

 private:
  class Merge;
  friend class Merge;

  // What the newest applied edit of a line set, kept by the line's seq so that an older edit
  // merged later is dropped and a placeholder's readable copy gets the text.
  struct EditVersion {
    std::uint64_t seq = 0;
    std::optional<std::string> text;
  };
  // line seq, emoji, user -> seq of the reaction message the line shows.
  using ReactionKey = std::tuple<std::uint64_t, std::string, std::string>;

  void indexLine(const Line& line);
  void unindexLine(const Line& line);
  // The line is the copy of its message (same sender, same non-empty id) the log keeps; forgetCopy
  // undoes it for a line that goes.
  void keepCopy(const Line& line);
  void forgetCopy(const Line& line);
  // What edits and reactions set on the line at `from` belongs to the line at `to` now.
  void moveVersions(std::uint64_t from, std::uint64_t to);
  // The merge has taken `seq` in.
  bool tookSeq(std::uint64_t seq) const { return std::binary_search(bySeq_.begin(), bySeq_.end(), seq); }
  // A merge took the message of `seq` in readable: its seq is taken and no placeholder stands for it.
  bool tookReadable(std::uint64_t seq) const;
  // lastMessageAt_ again, after the lines changed.
  void noteLastMessage();

  std::vector<Line> lines_;
  std::optional<Instant> lastMessageAt_;
  std::optional<std::string> name_;
  std::optional<std::string> topic_;
  std::optional<RoomIcon> icon_;
  std::optional<std::string> color_;
  std::map<std::string, std::uint64_t, std::less<>> versions_;
  // Sorted: a start seeds tens of thousands of seqs, each appended in place instead of given a node
  // of its own.
  std::vector<std::uint64_t> bySeq_;
  std::uint64_t newestSeq_ = 0;
  std::vector<Line> waiting_;

  std::map<std::uint64_t, EditVersion> editVersions_;
  std::map<ReactionKey, std::uint64_t> reactionVersions_;
  // What the log holds under one message id (not empty): the seqs of the lines that carry it,
  // ascending, so that target lookups find the first matching line without a scan of the log; and
  // for each sender, the seq of the one copy of that sender's message under the id the log takes
  // in (a line, or a control message). One entry per id serves both.
  struct MessageEntry {
    LineSeqs lines;
    SenderCopies copies;
  };
  using MessageIndex = std::unordered_map<std::string, MessageEntry>;
  MessageIndex byMsgId_;
  // The entry goes once it holds neither a line nor a copy.
  void eraseIfEmpty(MessageIndex::iterator entry);
};

// The pending line still stands for its message: the log does not hold the message yet. Once it
// does, the log's line shows it and the pending one is not shown beside it.
inline bool stillPending(const Line& pending, const RoomLog* log) {
  return log == nullptr || !log->holds(pending.msgId);
}

}  // namespace corvane::app::model
