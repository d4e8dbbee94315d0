#include "app/model/values/RoomLog.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace corvane::app::model {

namespace {

bool bySeqOrder(const Line& a, const Line& b) { return a.seq < b.seq; }

// Compares lines with a bare seq, for searches of a sorted run of lines.
struct SeqLess {
  bool operator()(const Line& line, std::uint64_t seq) const { return line.seq < seq; }
  bool operator()(std::uint64_t seq, const Line& line) const { return seq < line.seq; }
};

// The batch sorted by seq, stably: copies with an equal seq keep their order.
std::vector<const bridge::ChatMessage*> sortedBySeq(std::span<const bridge::ChatMessage> batch) {
  std::vector<const bridge::ChatMessage*> sorted;
  sorted.reserve(batch.size());
  for (const bridge::ChatMessage& message : batch) sorted.push_back(&message);
  // The core's pages come in order: they need no sort (nor its buffer).
  const auto earlier = [](const bridge::ChatMessage* a, const bridge::ChatMessage* b) { return a->seq < b->seq; };
  if (std::is_sorted(sorted.begin(), sorted.end(), earlier)) return sorted;
  std::stable_sort(sorted.begin(), sorted.end(), earlier);
  return sorted;
}

// The capacity a log of `lines` lines is given when it must grow: a quarter more, so that the
// messages arriving after a merge are appended in place instead of moving every line again.
std::size_t withSpare(std::size_t lines) { return lines + lines / 4 + 16; }

}  // namespace

// One merge of a batch. New lines are staged in seq order beside the log and joined to it once
// at the end, so that a page of older history costs one pass over the log instead of one move of
// the whole log per line. Lookups see the staged lines as if they were already inserted: the log's
// lines of an equal seq come first, as insert would place them.
class RoomLog::Merge {
 public:
  // `batchSize` messages are to come.
  Merge(RoomLog& log, std::size_t batchSize) : log_(log) {
    if (!log.lines_.empty()) {
      staged_.reserve(batchSize);
      freshSeqs_.reserve(batchSize);
      return;
    }
    // Into an empty log (a start seeds a thousand of them) the staged lines and seqs become the
    // log's own, and its index is sized once rather than grown line by line. They are sized to the
    // batch alone: most seeded rooms take no message before the program ends, and the spare of
    // thousands of logs is memory allocated, and touched, for nothing.
    staged_.reserve(batchSize);
    freshSeqs_.reserve(batchSize);
    log.byMsgId_.reserve(batchSize);
  }

  void takeFresh(Line line) {
    if (tookSeq(line.seq)) {
      // A copy of a message taken in before: only a readable copy of a placeholder gets in.
      if (!line.payload) return;
      std::optional<Line> placeholder = removePlaceholder(line.seq);
      if (!placeholder) return;
      noteChanged(line.msgId.empty() ? placeholder->msgId : line.msgId);
      log_.forgetCopy(*placeholder);
      log_.keepCopy(line);
      take(std::move(line), &*placeholder, false);
      return;
    }
    freshSeqs_.insert(std::upper_bound(freshSeqs_.begin(), freshSeqs_.end(), line.seq), line.seq);
    log_.newestSeq_ = std::max(log_.newestSeq_, line.seq);
    result_.seqsTaken = true;
    // One copy per sender and message id, whatever the service logged: a message sent again
    // after its answer was lost may stand in the log twice. The id's entry is found once, for
    // the copies here and the line's index.
    std::optional<Line> replaced;
    MessageEntry* entry = nullptr;
    if (!line.msgId.empty()) {
      entry = &log_.byMsgId_[line.msgId];
      SenderCopies& copies = entry->copies;
      if (std::uint64_t* kept = copies.find(line.user); kept == nullptr) {
        copies.keep(line.user, line.seq);
      } else if (*kept != line.seq) {
        // (takeOverCopy changes no copy and keeps the entry, which holds this one: `kept` stays
        // valid.)
        replaced = takeOverCopy(*kept, line);
        if (!replaced) return;
        *kept = line.seq;
      }
    }
    if (replaced) {
      noteChanged(line.msgId);
      take(std::move(line), &*replaced, true);
      return;
    }
    take(std::move(line), nullptr, true, entry);
  }

  void retryWaiting(std::vector<Line> waiting) {
    for (Line& line : waiting) take(std::move(line), nullptr, true);
  }

  MergeResult finish() {
    if (waiting_.size() > kMaxWaiting) {
      // This batch's unmatched lines come first, so they are the first to go.
      waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(waiting_.size() - kMaxWaiting));
    }
    log_.waiting_ = std::move(waiting_);
    joinSeqs();
    auto& lines = log_.lines_;
    if (staged_.empty()) return std::move(result_);
    if (lines.empty()) {
      lines = std::move(staged_);
      return std::move(result_);
    }
    const std::size_t total = lines.size() + staged_.size();
    if (lines.back().seq < staged_.front().seq) {
      if (lines.capacity() < total) lines.reserve(withSpare(total));
      lines.insert(lines.end(), std::make_move_iterator(staged_.begin()), std::make_move_iterator(staged_.end()));
      return std::move(result_);
    }
    std::vector<Line> joined;
    joined.reserve(withSpare(total));
    // std::merge is stable: of equal seqs, the log's lines come before the staged ones.
    std::merge(std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()),
               std::make_move_iterator(staged_.begin()), std::make_move_iterator(staged_.end()),
               std::back_inserter(joined), bySeqOrder);
    lines = std::move(joined);
    return std::move(result_);
  }

 private:
  // Taken in by the log before this merge, or earlier in it.
  bool tookSeq(std::uint64_t seq) const {
    return log_.tookSeq(seq) || std::binary_search(freshSeqs_.begin(), freshSeqs_.end(), seq);
  }

  // The seqs this merge took in join the log's, both ascending and apart.
  void joinSeqs() {
    auto& seqs = log_.bySeq_;
    if (freshSeqs_.empty()) return;
    if (seqs.empty()) {
      seqs = std::move(freshSeqs_);
      return;
    }
    const std::size_t before = seqs.size();
    if (seqs.capacity() < before + freshSeqs_.size()) seqs.reserve(withSpare(before + freshSeqs_.size()));
    seqs.insert(seqs.end(), freshSeqs_.begin(), freshSeqs_.end());
    // Seqs newer than every one before (live messages, the next page) are in place already.
    if (seqs[before - 1] > freshSeqs_.front()) {
      std::inplace_merge(seqs.begin(), seqs.begin() + static_cast<std::ptrdiff_t>(before), seqs.end());
    }
  }

  // `replaced`: the line this one takes the place of; `fresh`: a line at a seq new to the log.
  // Taken by reference, as is stage: a line and its payload are moved only into the log.
  // `entry`, when given, is the line's entry in the index, found already.
  void take(Line&& line, const Line* replaced, bool fresh, MessageEntry* entry = nullptr) {
    if (!line.payload) {
      stage(std::move(line), fresh, entry);
      return;
    }
    const MessageKind& kind = line.payload->kind;
    if (kind == MessageKind::message || kind == MessageKind::system) {
      if (replaced != nullptr) carryOver(*replaced, line);
      stage(std::move(line), fresh, entry);
    } else if (kind == MessageKind::roomState) {
      if (log_.apply(*line.payload, line.seq)) result_.roomState = true;
    } else if (kind == MessageKind::edit) {
      applyEdit(std::move(line));
    } else if (kind == MessageKind::deletion) {
      applyDelete(std::move(line));
    } else if (kind == MessageKind::reaction) {
      applyReaction(std::move(line));
    }
    // Any other kind is dropped; its seq stays taken.
  }

  void applyEdit(Line edit) {
    Line* target = find(edit.payload->target, &edit.user);
    if (target == nullptr) {
      waiting_.push_back(std::move(edit));
      return;
    }
    // Text never comes back after a deletion, and an older edit never replaces a newer one.
    if (target->deleted) return;
    auto version = log_.editVersions_.find(target->seq);
    if (version != log_.editVersions_.end() && version->second.seq > edit.seq) return;
    lines::setEditedText(*target, edit.payload->text);
    log_.editVersions_[target->seq] = EditVersion{edit.seq, edit.payload->text};
    noteChanged(target->msgId);
  }

  void applyDelete(Line deletion) {
    Line* target = find(deletion.payload->target, &deletion.user);
    if (target == nullptr) {
      waiting_.push_back(std::move(deletion));
      return;
    }
    lines::markDeleted(*target);
    noteChanged(target->msgId);
  }

  void applyReaction(Line reaction) {
    Line* target = find(reaction.payload->target, nullptr);
    if (target == nullptr) {
      waiting_.push_back(std::move(reaction));
      return;
    }
    const Payload& payload = *reaction.payload;
    if (!payload.emoji) return;
    // Versioned per line, emoji and user: an older "on" merged after a newer "off" stays off.
    const ReactionKey key{target->seq, *payload.emoji, reaction.user};
    const auto version = log_.reactionVersions_.find(key);
    if (version != log_.reactionVersions_.end() && version->second > reaction.seq) return;
    log_.reactionVersions_[key] = reaction.seq;
    lines::setReaction(*target, *payload.emoji, reaction.user, payload.on.value_or(false));
    noteChanged(target->msgId);
  }

  // What was applied to an unreadable placeholder stays on its readable copy.
  void carryOver(const Line& placeholder, Line& copy) const {
    copy.reactions = placeholder.reactions;
    if (placeholder.edited) {
      const auto version = log_.editVersions_.find(copy.seq);
      lines::setEditedText(copy, version != log_.editVersions_.end() ? version->second.text : copy.payload->text);
    }
    if (placeholder.deleted) lines::markDeleted(copy);
  }

  // A line of the log; `fresh` when it is new, not a readable copy in a placeholder's place.
  void stage(Line&& line, bool fresh, MessageEntry* entry) {
    // A line taken fresh had its entry found with its copy: a seed of twenty thousand lines looks
    // each id up once.
    if (entry != nullptr) {
      entry->lines.add(line.seq);
    } else {
      log_.indexLine(line);
    }
    if (fresh) {
      const SeqRange at{line.seq, line.seq};
      result_.inserted = result_.inserted ? result_.inserted->joined(at) : at;
    }
    staged_.push_back(std::move(line));
  }

  void noteChanged(const std::string& msgId) {
    auto& changed = result_.changed;
    if (std::find(changed.begin(), changed.end(), msgId) == changed.end()) changed.push_back(msgId);
  }

  // The first line, in log order, whose msgId is `target` (and whose user is `user`, when given).
  // An absent or empty target matches nothing.
  Line* find(const std::optional<std::string>& target, const std::string* user) {
    if (!target || target->empty()) return nullptr;
    const auto entry = log_.byMsgId_.find(*target);
    if (entry == log_.byMsgId_.end()) return nullptr;
    std::uint64_t previous = 0;
    bool first = true;
    for (const std::uint64_t seq : entry->second.lines.seqs()) {
      if (!first && seq == previous) continue;
      first = false;
      previous = seq;
      for (std::vector<Line>* lines : {&log_.lines_, &staged_}) {
        auto [begin, end] = std::equal_range(lines->begin(), lines->end(), seq, SeqLess{});
        for (auto it = begin; it != end; ++it) {
          if (it->msgId == *target && (user == nullptr || it->user == *user)) return &*it;
        }
      }
    }
    return nullptr;
  }

  // Takes the first line of `seq` without a payload out of the log (or this batch).
  std::optional<Line> removePlaceholder(std::uint64_t seq) {
    for (std::vector<Line>* lines : {&log_.lines_, &staged_}) {
      auto [begin, end] = std::equal_range(lines->begin(), lines->end(), seq, SeqLess{});
      const auto it = std::find_if(begin, end, [](const Line& line) { return !line.payload; });
      if (it == end) continue;
      Line removed = std::move(*it);
      lines->erase(it);
      log_.unindexLine(removed);
      return removed;
    }
    return std::nullopt;
  }

  // The same sender's message under the same id was taken in before at `kept`. The copy the log
  // keeps is the readable one, else the one of the lower seq: then this copy takes the place of
  // the kept one, which leaves the lines and is given back. None when the kept copy stays (or is
  // no line: a change already applied stays applied once).
  std::optional<Line> takeOverCopy(std::uint64_t kept, const Line& copy) {
    for (std::vector<Line>* lines : {&log_.lines_, &staged_}) {
      auto [begin, end] = std::equal_range(lines->begin(), lines->end(), kept, SeqLess{});
      const auto it = std::find_if(
          begin, end, [&copy](const Line& line) { return line.msgId == copy.msgId && line.user == copy.user; });
      if (it == end) continue;
      const bool readableOverUnreadable = copy.payload && !it->payload;
      const bool earlier = copy.payload.has_value() == it->payload.has_value() && copy.seq < kept;
      if (!readableOverUnreadable && !earlier) return std::nullopt;
      Line removed = std::move(*it);
      lines->erase(it);
      log_.unindexLine(removed);
      log_.moveVersions(kept, copy.seq);
      return removed;
    }
    return std::nullopt;
  }

  RoomLog& log_;
  std::vector<Line> staged_;
  // The seqs new to the log, ascending (a batch comes in seq order, so nearly always appended).
  std::vector<std::uint64_t> freshSeqs_;
  std::vector<Line> waiting_;
  MergeResult result_;
};

MergeResult RoomLog::mergeMessages(std::span<const bridge::ChatMessage> batch, Instant now) {
  Merge merge(*this, batch.size());
  for (const bridge::ChatMessage* message : sortedBySeq(batch)) merge.takeFresh(lineFromMessage(*message, now));
  merge.retryWaiting(std::exchange(waiting_, {}));
  MergeResult result = merge.finish();
  noteLastMessage();
  return result;
}

MergeResult RoomLog::mergeLine(Line line) {
  Merge merge(*this, 1);
  merge.takeFresh(std::move(line));
  merge.retryWaiting(std::exchange(waiting_, {}));
  MergeResult result = merge.finish();
  noteLastMessage();
  return result;
}

bool RoomLog::applyRoomState(std::span<const bridge::ChatMessage> batch) {
  bool changed = false;
  for (const bridge::ChatMessage* message : sortedBySeq(batch)) {
    // The cache read at an opening repeats the page that seeded the log: that page is not decoded
    // a second time.
    if (!message->payloadJson || tookReadable(message->seq)) continue;
    const auto payload = decodePayload(*message->payloadJson);
    if (payload && payload->kind == MessageKind::roomState && apply(*payload, message->seq)) changed = true;
  }
  return changed;
}

bool RoomLog::tookReadable(std::uint64_t seq) const {
  if (!tookSeq(seq)) return false;
  const auto [begin, end] = std::equal_range(lines_.begin(), lines_.end(), seq, SeqLess{});
  return std::none_of(begin, end, [](const Line& line) { return !line.payload; });
}

void RoomLog::insert(Line line) {
  indexLine(line);
  if (lines_.empty() || lines_.back().seq < line.seq) {
    lines_.push_back(std::move(line));
    noteLastMessage();
    return;
  }
  const auto at = std::upper_bound(lines_.begin(), lines_.end(), line, bySeqOrder);
  lines_.insert(at, std::move(line));
  noteLastMessage();
}

bool RoomLog::apply(const Payload& roomState, std::uint64_t seq) {
  bool changed = false;
  const auto set = [&changed](auto& field, const auto& value) {
    if (field != value) changed = true;
    field = value;
  };
  if (roomState.name && !roomState.name->empty() && accept("name", seq)) set(name_, roomState.name);
  if (roomState.topic && accept("topic", seq)) set(topic_, roomState.topic);
  if (roomState.icon && accept("icon", seq)) set(icon_, roomState.icon);
  if (roomState.color && accept("color", seq)) set(color_, roomState.color);
  return changed;
}

bool RoomLog::accept(std::string_view field, std::uint64_t seq) {
  const auto it = versions_.find(field);
  if (it != versions_.end()) {
    if (seq < it->second) return false;
    it->second = seq;
    return true;
  }
  versions_.emplace(std::string(field), seq);
  return true;
}

void RoomLog::applyEdit(const Payload& payload, std::string_view user) {
  model::applyEdit(lines_, payload, user);
  noteLastMessage();
}

namespace {

bool isShownMessage(const Line& line) {
  return line.payload && !line.deleted && line.payload->kind == MessageKind::message;
}

}  // namespace

std::optional<Line> RoomLog::lastMessage() const {
  const auto found = std::find_if(lines_.rbegin(), lines_.rend(), isShownMessage);
  return found == lines_.rend() ? std::nullopt : std::optional<Line>(*found);
}

void RoomLog::noteLastMessage() {
  const auto found = std::find_if(lines_.rbegin(), lines_.rend(), isShownMessage);
  lastMessageAt_ = found == lines_.rend() ? std::nullopt : std::optional<Instant>(found->at);
}

std::vector<Line> RoomLog::topLevelLines() const {
  std::unordered_set<std::string_view> ids;
  for (const Line& line : lines_) ids.insert(line.msgId);
  std::vector<Line> out;
  for (const Line& line : lines_) {
    const bool loadedReply = line.payload && line.payload->threadRoot && ids.contains(*line.payload->threadRoot);
    if (!loadedReply) out.push_back(line);
  }
  return out;
}

std::vector<Line> RoomLog::threadLines(std::string_view root) const {
  std::vector<Line> out;
  for (const Line& line : lines_) {
    if (line.payload && line.payload->threadRoot == root) out.push_back(line);
  }
  return out;
}

void RoomLog::keepCopy(const Line& line) {
  if (!line.msgId.empty()) byMsgId_[line.msgId].copies.keep(line.user, line.seq);
}

void RoomLog::forgetCopy(const Line& line) {
  const auto entry = byMsgId_.find(line.msgId);
  if (entry == byMsgId_.end()) return;
  entry->second.copies.forget(line.user, line.seq);
  eraseIfEmpty(entry);
}

void RoomLog::moveVersions(std::uint64_t from, std::uint64_t to) {
  if (auto edit = editVersions_.extract(from)) {
    edit.key() = to;
    editVersions_.insert(std::move(edit));
  }
  const auto first = reactionVersions_.lower_bound(ReactionKey{from, std::string(), std::string()});
  std::vector<std::pair<ReactionKey, std::uint64_t>> moved;
  for (auto it = first; it != reactionVersions_.end() && std::get<0>(it->first) == from;) {
    moved.emplace_back(ReactionKey{to, std::get<1>(it->first), std::get<2>(it->first)}, it->second);
    it = reactionVersions_.erase(it);
  }
  for (auto& [key, version] : moved) reactionVersions_.insert_or_assign(std::move(key), version);
}

void RoomLog::indexLine(const Line& line) {
  if (!line.msgId.empty()) byMsgId_[line.msgId].lines.add(line.seq);
}

void RoomLog::unindexLine(const Line& line) {
  const auto entry = byMsgId_.find(line.msgId);
  if (entry == byMsgId_.end()) return;
  entry->second.lines.remove(line.seq);
  eraseIfEmpty(entry);
}

void RoomLog::eraseIfEmpty(MessageIndex::iterator entry) {
  if (entry->second.lines.empty() && entry->second.copies.empty()) byMsgId_.erase(entry);
}

}  // namespace corvane::app::model
