/*
 * Keeps one room's log and outbox as a flat list model. keys_ holds the log rows first, logRows_
 * of them by ascending seq, then the pending rows in outbox order; a row stores just a key, and
 * line() looks its line up in the source model. The source's signals end in syncLog, which merges
 * a range of the log into the rows, and in settlePending and syncPending, which turn sent rows
 * into log rows and match the rest to the outbox. Settling must go before a log sync, or a sent
 * line would get a second row. seqOf_ and replies_ index the log rows alone.
 */
#include "app/desktop/conversation/HistoryRows.h"

#include <algorithm>
#include <limits>
#include <set>

namespace corvane::app::desktop {

namespace {

// The parameters are taken by value so that the coroutine owns them: the model and the room's name
// stay alive while the load is suspended, even if the rows are gone.
async::Task<void> loadOlderOf(std::shared_ptr<ConversationScreenModel> model, std::string room) {
  // Quiet: the person can scroll up again.
  (void)co_await model->loadOlder(std::move(room));
}

// A line without a payload counts as no reply. syncLog compares the root again later, so the key
// catches up once the payload is there.
std::optional<std::string> threadRootOf(const model::Line& line) {
  return line.payload.has_value() ? line.payload->threadRoot : std::nullopt;
}

// The msgId wins over the seq because a pending row gets a new seq when it is sent, and its
// identity must not change with it. A line of seq 7 without a msgId is "seq-7".
std::string identityOf(std::uint64_t seq, const std::string& msgId) {
  return msgId.empty() ? "seq-" + std::to_string(seq) : msgId;
}

constexpr std::uint64_t kEverySeq = std::numeric_limits<std::uint64_t>::max();

}  // namespace

HistoryRows::HistoryRows(std::shared_ptr<ConversationScreenModel> model, std::string room, async::Executor& main,
                         QObject* parent)
    : HistoryRows(std::move(model), std::move(room), parent) {
  // The other constructor leaves older_ empty, and canFetchMore then answers false: such rows
  // follow the log but do not load more of it.
  older_.emplace(main);
}

HistoryRows::HistoryRows(std::shared_ptr<ConversationScreenModel> model, std::string room, QObject* parent)
    : QAbstractListModel(parent), model_(std::move(model)), room_(std::move(room)) {
  // The first fill runs before the signals are connected, the log ahead of the outbox, since
  // pending rows are placed behind logRows_.
  syncLog(0, kEverySeq);
  syncPending({});
  ConversationScreenModel* source = model_.get();
  connect(source, &ConversationScreenModel::linesInserted, this,
          [this](const std::string& changed, model::SeqRange range) {
            if (changed == room_) linesInserted(range);
          });
  connect(source, &ConversationScreenModel::linesChanged, this,
          [this](const std::string& changed, const std::vector<std::string>& msgIds) {
            if (changed == room_) linesChanged(msgIds);
          });
  // A line just sent shows in the turn of its send, before the room's change of the turn's end.
  connect(source, &ConversationScreenModel::outboxChanged, this, [this](const std::string& changed) {
    if (changed == room_) syncPending({});
  });
  connect(source, &ConversationScreenModel::roomChanged, this, [this](const std::string& changed) {
    if (changed == room_) roomChanged();
  });
}

int HistoryRows::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(keys_.size());
}

QVariant HistoryRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.parent().isValid() || index.row() >= rowCount()) return {};
  const int row = index.row();
  const Key& key = keys_[static_cast<std::size_t>(row)];
  switch (role) {
    case Qt::DisplayRole:
    case IdentityRole: return QString::fromStdString(identityOf(key.seq, key.msgId));
    case LineRole: return QVariant::fromValue(line(row));
    case ReplyCountRole:
      // A log row without replies answers 0, a pending row an invalid value.
      return isLogRow(row) ? QVariant(static_cast<qulonglong>(replyCount(key.msgId))) : QVariant();
    case LastReplyAtRole: {
      const std::optional<model::Instant> last = isLogRow(row) ? lastReplyAt(key.msgId) : std::nullopt;
      if (!last) return {};
      return QVariant(static_cast<qlonglong>(
          std::chrono::duration_cast<std::chrono::milliseconds>(last->time_since_epoch()).count()));
    }
    default: return {};
  }
}

QHash<int, QByteArray> HistoryRows::roleNames() const {
  QHash<int, QByteArray> names = QAbstractListModel::roleNames();
  names.insert(LineRole, "line");
  names.insert(IdentityRole, "identity");
  names.insert(ReplyCountRole, "replyCount");
  names.insert(LastReplyAtRole, "lastReplyAt");
  return names;
}

bool HistoryRows::canFetchMore(const QModelIndex& parent) const {
  if (parent.isValid() || !older_) return false;
  const model::RoomLog* roomLog = log();
  return roomLog != nullptr && roomLog->more;
}

void HistoryRows::fetchMore(const QModelIndex& parent) {
  // Checked again because a caller may not have asked canFetchMore first, and older_ may be empty.
  if (!canFetchMore(parent)) return;
  older_->run<void>("loading older history", loadOlderOf(model_, room_));
}

std::span<const model::Line> HistoryRows::logLines() const {
  const model::RoomLog* roomLog = log();
  return roomLog != nullptr ? std::span<const model::Line>(roomLog->lines()) : std::span<const model::Line>();
}

const model::Line* HistoryRows::line(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= keys_.size()) return nullptr;
  const Key& key = keys_[static_cast<std::size_t>(row)];
  if (isLogRow(row)) {
    const std::span<const model::Line> lines = logLines();
    // In step with the log, a row is the log's line of the same place.
    const auto at = static_cast<std::size_t>(row);
    if (at < lines.size() && lines[at].seq == key.seq && lines[at].msgId == key.msgId) return &lines[at];
    // Else looked for by seq (the log holds lines the rows take in later in this change).
    auto found = std::lower_bound(lines.begin(), lines.end(), key.seq,
                                  [](const model::Line& line, std::uint64_t seq) { return line.seq < seq; });
    // Lines may share a seq, so the run of equal seqs is walked until the msgId fits as well.
    for (; found != lines.end() && found->seq == key.seq; ++found) {
      if (found->msgId == key.msgId) return &*found;
    }
    return nullptr;
  }
  const std::vector<model::Line>* outbox = model_->outbox(room_);
  if (outbox == nullptr) return nullptr;
  const auto found =
      std::find_if(outbox->begin(), outbox->end(), [&](const model::Line& line) { return line.msgId == key.msgId; });
  return found == outbox->end() ? nullptr : &*found;
}

const std::optional<std::string>& HistoryRows::threadRoot(int row) const {
  // The function returns a reference, so the answer for a row out of range has to outlive the
  // call.
  static const std::optional<std::string> none;
  if (row < 0 || static_cast<std::size_t>(row) >= keys_.size()) return none;
  return keys_[static_cast<std::size_t>(row)].threadRoot;
}

std::size_t HistoryRows::replyCount(const std::string& root) const {
  if (root.empty()) return 0;
  const auto found = replies_.find(root);
  return found == replies_.end() ? 0 : found->second.size();
}

std::optional<model::Instant> HistoryRows::lastReplyAt(const std::string& root) const {
  if (root.empty()) return std::nullopt;
  const auto found = replies_.find(root);
  if (found == replies_.end() || found->second.empty()) return std::nullopt;
  // The replies are ordered by seq, so this is the time of the reply with the highest seq, which
  // need not be the latest time.
  return found->second.rbegin()->second;
}

std::optional<int> HistoryRows::logRowOf(const std::string& msgId) const {
  if (msgId.empty()) return std::nullopt;
  const auto found = seqOf_.find(msgId);
  if (found == seqOf_.end()) return std::nullopt;
  const auto end = keys_.begin() + static_cast<std::ptrdiff_t>(logRows_);
  // The search stops at the end of the log rows: they are the part sorted by seq, and a pending
  // row is not to be found here.
  auto at = std::lower_bound(keys_.begin(), end, found->second,
                             [](const Key& key, std::uint64_t seq) { return key.seq < seq; });
  for (; at != end && at->seq == found->second; ++at) {
    if (at->msgId == msgId) return static_cast<int>(at - keys_.begin());
  }
  return std::nullopt;
}

void HistoryRows::linesInserted(model::SeqRange range) {
  // Tells the roomChanged that follows that the change was already described by its keys.
  keyedThisTurn_ = true;
  settlePending();
  syncLog(range.first, range.last);
}

void HistoryRows::linesChanged(const std::vector<std::string>& msgIds) {
  keyedThisTurn_ = true;
  for (const std::string& msgId : msgIds) {
    const auto found = seqOf_.find(msgId);
    // An id without a log row may belong to a pending line; syncPending below gets the whole list
    // and announces those.
    if (found == seqOf_.end()) continue;
    // A line taken out, or made readable (its thread root known now), is set right by seq first.
    const std::uint64_t seq = found->second;
    // The range is this one seq. The sync may take the row out and with it the entry `found`
    // points at, so the row is looked up afresh afterwards, and a line that is gone sends no
    // dataChanged.
    syncLog(seq, seq);
    if (const std::optional<int> row = logRowOf(msgId)) emit dataChanged(index(*row), index(*row));
  }
  syncPending(msgIds);
}

void HistoryRows::roomChanged() {
  // Read and cleared in one step, so the flag speaks just for the changes since the last
  // roomChanged.
  const bool keyed = std::exchange(keyedThisTurn_, false);
  if (model_->saysLineChanges()) {
    // The keyed changes said it all; a log replaced or cut without them is compared whole.
    if (logRows_ != logLines().size()) {
      settlePending();
      syncLog(0, kEverySeq);
    }
    if (!keyed) syncPending({});
    return;
  }
  std::vector<std::string> pending;
  // Collected before settling, so that syncPending announces the rows that stay pending as
  // changed. Ids that settle meanwhile are no longer wanted there and do no harm in the list.
  for (std::size_t row = logRows_; row < keys_.size(); ++row) pending.push_back(keys_[row].msgId);
  // Pending rows the log now holds take their lines' places first, so they are never inserted again.
  settlePending();
  syncLog(0, kEverySeq);
  syncPending(pending);
  // Without keys of what changed, any line may have changed in place.
  if (logRows_ > 0) emit dataChanged(index(0), index(static_cast<int>(logRows_) - 1));
}

void HistoryRows::syncLog(std::uint64_t first, std::uint64_t last) {
  const std::span<const model::Line> lines = logLines();
  const auto bySeq = [](const model::Line& line, std::uint64_t seq) { return line.seq < seq; };
  const auto seqBefore = [](std::uint64_t seq, const model::Line& line) { return seq < line.seq; };
  std::size_t i = static_cast<std::size_t>(std::lower_bound(lines.begin(), lines.end(), first, bySeq) - lines.begin());
  const std::size_t iEnd =
      static_cast<std::size_t>(std::upper_bound(lines.begin(), lines.end(), last, seqBefore) - lines.begin());
  const auto keysEnd = keys_.begin() + static_cast<std::ptrdiff_t>(logRows_);
  std::size_t j = static_cast<std::size_t>(
      std::lower_bound(keys_.begin(), keysEnd, first, [](const Key& key, std::uint64_t seq) { return key.seq < seq; }) -
      keys_.begin());
  std::size_t jEnd = static_cast<std::size_t>(
      std::upper_bound(keys_.begin(), keysEnd, last, [](std::uint64_t seq, const Key& key) { return seq < key.seq; }) -
      keys_.begin());
  while (i < iEnd || j < jEnd) {
    if (i < iEnd && j < jEnd && keys_[j].seq == lines[i].seq && keys_[j].msgId == lines[i].msgId) {
      if (std::optional<std::string> root = threadRootOf(lines[i]); root != keys_[j].threadRoot) {
        // A placeholder made readable: its thread is known now.
        std::vector<std::string> roots;
        if (keys_[j].threadRoot) roots.push_back(*keys_[j].threadRoot);
        // Must run while the key still has its old root, since that is where unindexKey looks for
        // the reply. Both the old and the new root are told, as one loses a reply and the other
        // gains it.
        unindexKey(keys_[j]);
        keys_[j].threadRoot = std::move(root);
        indexKey(keys_[j], lines[i].at);
        if (keys_[j].threadRoot) roots.push_back(*keys_[j].threadRoot);
        rootsChanged(roots);
      }
      ++i;
      ++j;
      continue;
    }
    // With equal seqs but another msgId the old key goes first, and the line is then inserted in
    // its place. Past this check the next line lies before the next key, or no key is left, so the
    // run below has at least one line.
    if (j < jEnd && (i == iEnd || keys_[j].seq <= lines[i].seq)) {
      removeLogRows(j, 1);
      --jEnd;
      continue;
    }
    const std::size_t runStart = i;
    while (i < iEnd && (j == jEnd || lines[i].seq < keys_[j].seq)) ++i;
    std::vector<Key> run;
    run.reserve(i - runStart);
    // Qt wants the last row included: a run of 2 at j = 3 is announced as 3 to 4.
    beginInsertRows(QModelIndex(), static_cast<int>(j), static_cast<int>(j + (i - runStart)) - 1);
    std::vector<std::string> roots;
    for (std::size_t at = runStart; at < i; ++at) {
      Key key{lines[at].seq, lines[at].msgId, threadRootOf(lines[at])};
      indexKey(key, lines[at].at);
      if (key.threadRoot) roots.push_back(*key.threadRoot);
      run.push_back(std::move(key));
    }
    keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(j), std::make_move_iterator(run.begin()),
                 std::make_move_iterator(run.end()));
    logRows_ += run.size();
    endInsertRows();
    j += run.size();
    jEnd += run.size();
    // Waits for endInsertRows because dataChanged must not fall inside an insertion, and because
    // the keys are in place by then: a root that came in the same run is found too.
    rootsChanged(roots);
  }
}

void HistoryRows::removeLogRows(std::size_t first, std::size_t count) {
  std::vector<std::string> roots;
  beginRemoveRows(QModelIndex(), static_cast<int>(first), static_cast<int>(first + count) - 1);
  for (std::size_t at = first; at < first + count; ++at) {
    // The roots are noted before the keys are erased, and told after endRemoveRows. A root removed
    // in the same step has no row any more and is passed over.
    if (keys_[at].threadRoot) roots.push_back(*keys_[at].threadRoot);
    unindexKey(keys_[at]);
  }
  keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(first),
              keys_.begin() + static_cast<std::ptrdiff_t>(first + count));
  logRows_ -= count;
  endRemoveRows();
  rootsChanged(roots);
}

void HistoryRows::settlePending() {
  const model::RoomLog* roomLog = log();
  if (roomLog == nullptr) return;
  const std::span<const model::Line> lines = logLines();
  for (std::size_t row = logRows_; row < keys_.size();) {
    const std::string msgId = keys_[row].msgId;
    if (!roomLog->holds(msgId)) {
      ++row;
      continue;
    }
    if (seqOf_.contains(msgId)) {
      // The log's row came first: the pending one only repeated it.
      beginRemoveRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
      keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(row));
      endRemoveRows();
      continue;
    }
    // The sent line is newest, or nearly: looked for from the end.
    const auto sent = std::find_if(lines.rbegin(), lines.rend(), [&](const model::Line& line) { return line.msgId == msgId; });
    // When the log holds the id but has no line with it, there is no seq to place the row by, so
    // it stays pending.
    if (sent == lines.rend()) {
      ++row;
      continue;
    }
    const auto keysEnd = keys_.begin() + static_cast<std::ptrdiff_t>(logRows_);
    const std::size_t target = static_cast<std::size_t>(
        std::upper_bound(keys_.begin(), keysEnd, sent->seq,
                         [](std::uint64_t seq, const Key& key) { return seq < key.seq; }) -
        keys_.begin());
    // The same row takes the log's place: moved there when rows lie between, never taken out.
    const bool moves = target != row;
    if (moves) beginMoveRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row), QModelIndex(), static_cast<int>(target));
    Key key{sent->seq, msgId, threadRootOf(*sent)};
    // Erasing first does not shift the target, since the target is never behind the row.
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(row));
    keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(target), key);
    ++logRows_;
    indexKey(key, sent->at);
    if (moves) endMoveRows();
    emit dataChanged(index(static_cast<int>(target)), index(static_cast<int>(target)));
    if (key.threadRoot) rootsChanged({*key.threadRoot});
    // The rows between the target and the old place have slid down by one, so the next row not yet
    // looked at is row + 1.
    row = std::max(row + 1, logRows_);
  }
}

void HistoryRows::syncPending(const std::vector<std::string>& changed) {
  settlePending();
  const model::RoomLog* roomLog = log();
  const std::vector<model::Line>* outbox = model_->outbox(room_);
  // These point into the model's outbox, so what listeners do on the row signals below must not
  // change it.
  std::vector<const model::Line*> wanted;
  std::set<std::string> wantedIds;
  if (outbox != nullptr) {
    for (const model::Line& line : *outbox) {
      // Inserting the id also drops a second outbox line with the same msgId, so one id gets one
      // pending row.
      if (model::stillPending(line, roomLog) && wantedIds.insert(line.msgId).second) wanted.push_back(&line);
    }
  }
  const std::set<std::string> changedIds(changed.begin(), changed.end());
  std::size_t row = logRows_;
  const auto removeRow = [this](std::size_t at) {
    beginRemoveRows(QModelIndex(), static_cast<int>(at), static_cast<int>(at));
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(at));
    endRemoveRows();
  };
  // Brings the rows into outbox order. Rows a, b against an outbox b, a: b is inserted in front, a
  // matches, and the old b is removed by the last loop. In between, b has two rows.
  for (const model::Line* line : wanted) {
    // A row that is wanted further on is kept here, as a later line may still match it in place.
    while (row < keys_.size() && keys_[row].msgId != line->msgId && !wantedIds.contains(keys_[row].msgId)) {
      removeRow(row);
    }
    if (row < keys_.size() && keys_[row].msgId == line->msgId) {
      if (changedIds.contains(line->msgId)) emit dataChanged(index(static_cast<int>(row)), index(static_cast<int>(row)));
      ++row;
      continue;
    }
    beginInsertRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
    // No indexKey here: a pending reply does not count in replyCount until settlePending gives it
    // a place in the log.
    keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(row), Key{model::kPendingSeq, line->msgId, threadRootOf(*line)});
    endInsertRows();
    ++row;
  }
  while (row < keys_.size()) removeRow(row);
}

void HistoryRows::indexKey(const Key& key, model::Instant at) {
  if (!key.msgId.empty()) seqOf_[key.msgId] = key.seq;
  if (key.threadRoot) replies_[*key.threadRoot][key.seq] = at;
}

void HistoryRows::unindexKey(const Key& key) {
  if (!key.msgId.empty()) {
    // The entry goes only if it still names this seq. If the msgId was indexed at seq 5 and then
    // at 8, removing the key of 5 leaves the entry for 8 alone.
    const auto found = seqOf_.find(key.msgId);
    if (found != seqOf_.end() && found->second == key.seq) seqOf_.erase(found);
  }
  if (key.threadRoot) {
    const auto thread = replies_.find(*key.threadRoot);
    if (thread != replies_.end()) {
      thread->second.erase(key.seq);
      // An emptied thread is dropped, so replies_ holds just the threads with loaded replies.
      if (thread->second.empty()) replies_.erase(thread);
    }
  }
}

void HistoryRows::rootsChanged(const std::vector<std::string>& roots) {
  // A run may bring many replies to one thread; the set has its root announced once.
  const std::set<std::string> unique(roots.begin(), roots.end());
  for (const std::string& root : unique) {
    // A root that is not among the log rows has nothing to refresh; its count is in replies_ when
    // it arrives.
    if (const std::optional<int> row = logRowOf(root)) {
      emit dataChanged(index(*row), index(*row), {ReplyCountRole, LastReplyAtRole});
    }
  }
}

}  // namespace corvane::app::desktop
