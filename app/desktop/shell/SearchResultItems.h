#pragma once
// The search's hits as a list model for the view that paints them. A new set of rows is taken by
// key (the room and the line): hits that went are removed, new ones inserted where they belong,
// and hits whose texts changed are changed in place, so that typing on, a narrower query or a new
// message moves only what changed; only a reordering of kept hits resets the list. Each hit's
// texts, its time among them, are worked out once when it comes or changes, never per paint.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QString>

#include "app/desktop/shell/MessageSearch.h"
#include "app/desktop/shell/SearchResultText.h"
#include "app/look/DateFormats.h"
#include "app/look/DayLabels.h"

namespace corvane::app::desktop {

// What a hit shows, worked out from its row.
struct SearchHit {
  QString title;
  QString time;  // the short time of the message, as of when the hit came or changed
  std::unique_ptr<SearchResultText> message;
  QString accessibleName;  // "<title>: <message>"
};

class SearchResultItems final : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    RoomRole = Qt::UserRole + 1,  // the hit's room id
    LineRole,                     // the hit's line id
    SenderRole,                   // whose avatar
    TimeRole,                     // the time text
  };

  // The font the messages are broken in.
  explicit SearchResultItems(QFont messageFont, QObject* parent = nullptr);

  // Takes the rows of a search, by key; `dates` gives the clock, zone and locale of the new hits'
  // times.
  void setRows(std::vector<SearchRow> rows, const look::DateContext& dates = look::DateContext::system());

  const std::vector<SearchRow>& rows() const { return rows_; }
  const SearchRow& row(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
  const SearchHit& hit(int row) const { return hits_.at(static_cast<std::size_t>(row)); }
  // How often the list was reset (kept hits reordered), and how many hits were worked out.
  std::size_t resets() const { return resets_; }
  std::size_t hitsWorkedOut() const { return hitsWorkedOut_; }
  // The kept date formats, for tests.
  const look::DateFormats& dateFormats() const { return dates_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  SearchHit workOut(const SearchRow& row, const look::DateContext& dates);
  // Removes the hits whose keys `rows` does not hold; false when what stays is not in the order of
  // `rows`, or `rows` holds a key twice.
  bool removeGone(const std::vector<SearchRow>& rows);
  void reset(std::vector<SearchRow> rows, const look::DateContext& dates);

  QFont messageFont_;
  // One hit per row, in the rows' order.
  std::vector<SearchRow> rows_;
  std::vector<SearchHit> hits_;
  look::DateFormats dates_;
  std::size_t resets_ = 0;
  std::size_t hitsWorkedOut_ = 0;
};

}  // namespace corvane::app::desktop
