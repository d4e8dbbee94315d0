#pragma once
// The history of one open room as a list model: a row for each of the log's lines in log order
// (replies too; filters choose what a screen shows), then a row for each of the room's outbox lines
// the log does not hold yet, in outbox order. Lines are read through the screen interface's log and
// outbox, never copied; the model keeps only each row's key (seq, msgId, thread root).
//
// It follows the screen interface's keyed changes: inserted seqs become inserted rows at the rows
// found by seq, changed msgIds become changed rows (or removed ones, for lines taken out), and a
// pending row whose message the log gains becomes the log's row in place: the same row, moved to
// the log's order when it is not there already, never removed and inserted again. A screen
// interface that says no keyed changes is followed by comparing the keys on each room change.
//
// For each thread root it keeps the seqs and times of the root's loaded replies, so a row's reply
// count and last reply time cost a lookup, not a scan of the log.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QAbstractListModel>

#include "app/async/Executor.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/conversation/ConversationScreenModel.h"
#include "app/desktop/conversation/HistoryRoles.h"

namespace corvane::app::desktop {

class HistoryRows final : public QAbstractListModel {
  Q_OBJECT

 public:
  // Rows that fetch no older history (a thread's).
  HistoryRows(std::shared_ptr<ConversationScreenModel> model, std::string room, QObject* parent = nullptr);
  // `main` runs the older history's loads.
  HistoryRows(std::shared_ptr<ConversationScreenModel> model, std::string room, async::Executor& main,
              QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;
  // Older history exists and a page can be asked for (loadOlder of the screen interface).
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  const std::string& room() const { return room_; }
  // The row's line; null outside the rows.
  const model::Line* line(int row) const;
  // The row stands for a line of the log (else for a pending outbox line).
  bool isLogRow(int row) const { return row >= 0 && static_cast<std::size_t>(row) < logRows_; }
  const std::optional<std::string>& threadRoot(int row) const;
  // The log holds a line with this message id (a thread root is loaded).
  bool holdsLine(const std::string& msgId) const { return !msgId.empty() && seqOf_.contains(msgId); }
  std::size_t replyCount(const std::string& root) const;
  std::optional<model::Instant> lastReplyAt(const std::string& root) const;
  // The row of the log's line with this msgId; none when the log holds none.
  std::optional<int> logRowOf(const std::string& msgId) const;

 private:
  struct Key {
    std::uint64_t seq = 0;
    std::string msgId;
    std::optional<std::string> threadRoot;
    bool operator==(const Key&) const = default;
  };

  void linesInserted(model::SeqRange range);
  void linesChanged(const std::vector<std::string>& msgIds);
  void roomChanged();
  // Makes the rows of the log's lines with seqs in [first, last] match the log.
  void syncLog(std::uint64_t first, std::uint64_t last);
  // Pending rows whose message the log now holds become its rows; the others match the outbox.
  void syncPending(const std::vector<std::string>& changed);
  void settlePending();
  void insertLogKeys(std::size_t row, std::vector<Key> keys);
  void removeLogRows(std::size_t first, std::size_t count);
  void indexKey(const Key& key, model::Instant at);
  void unindexKey(const Key& key);
  void rootsChanged(const std::vector<std::string>& roots);
  const model::RoomLog* log() const { return model_->roomLog(room_); }
  // The log's lines, in seq order; none without a log.
  std::span<const model::Line> logLines() const;

  std::shared_ptr<ConversationScreenModel> model_;
  std::string room_;
  // The older history's loads; none: the model fetches nothing.
  std::optional<ViewTasks> older_;
  // [0, logRows_): the log's lines; then the pending rows (their msgIds in keys_ too).
  std::vector<Key> keys_;
  std::size_t logRows_ = 0;
  // msgId -> seq of the log row that carries it.
  std::unordered_map<std::string, std::uint64_t> seqOf_;
  // thread root -> seq -> time of each loaded reply.
  std::unordered_map<std::string, std::map<std::uint64_t, model::Instant>> replies_;
  bool keyedThisTurn_ = false;
};

}  // namespace corvane::app::desktop
