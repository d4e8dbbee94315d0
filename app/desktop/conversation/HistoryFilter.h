#pragma once
// The rows of a HistoryRows that a screen shows, with a row map of its own (the source rows it
// shows, ascending): its memory grows with the rows it shows, not with the log. The room's history
// shows the top-level lines (a reply whose root is loaded shows in its thread) and its pending
// lines that are no thread replies; a thread shows its root, then its replies, sent and pending.
// It follows the source's inserts, removals, moves and changes row by row.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractListModel>

#include "app/desktop/conversation/HistoryRows.h"

namespace corvane::app::desktop {

class HistoryFilter final : public QAbstractListModel {
  Q_OBJECT

 public:
  // Whether the source row shows.
  using Accepts = std::function<bool(const HistoryRows& rows, int sourceRow)>;

  // `rootsMatter`: whether a row shows depends on whether its thread root is loaded, so a root
  // arriving or leaving decides its replies' rows again. `fetches`: older history is fetched through it.
  HistoryFilter(HistoryRows& source, Accepts accepts, bool rootsMatter, bool fetches, QObject* parent = nullptr);

  // The room's history: top-level lines and the pending lines that are no thread replies.
  static HistoryFilter* topLevel(HistoryRows& source, QObject* parent = nullptr);
  // A thread: its root, then its replies.
  static HistoryFilter* thread(HistoryRows& source, std::string root, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override { return source_->roleNames(); }
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  HistoryRows& source() const { return *source_; }
  int sourceRow(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  const model::Line* line(int row) const;
  // How many rows of the end are pending lines.
  std::size_t pendingAtEnd() const;
  // The row map's entries, for measurements.
  std::size_t mappedRows() const { return rows_.size(); }

 private:
  void inserted(int first, int last);
  void aboutToBeRemoved(int first, int last);
  void removed(int first, int last);
  void moved(int start, int end, int destination);
  void changed(int first, int last);
  void reset();
  // Decides every source row again and changes the rows that differ.
  void refilter();
  std::size_t positionOf(int sourceRow) const;

  HistoryRows* source_;
  Accepts accepts_;
  bool rootsMatter_;
  bool fetches_;
  std::vector<int> rows_;
  bool rootLeaving_ = false;
};

}  // namespace corvane::app::desktop
