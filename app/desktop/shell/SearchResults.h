#pragma once
// The messages loaded on this computer that match the query, newest first, one button per message;
// pressing one asks the home window to open its room. It follows the model while a query is set:
// lines that arrive or change in any room, and changes to the rooms and people its rows show, run
// the search again once at the end of their turn; other changes leave it as it is.
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include <QWidget>

#include "app/desktop/components/PictureViews.h"
#include "app/desktop/shell/MessageSearch.h"
#include "app/model/AppModel.h"

class QLabel;
class QVBoxLayout;

namespace corvane::app::desktop {

class SearchResults : public QWidget {
  Q_OBJECT

 public:
  explicit SearchResults(model::AppModel& model, QWidget* parent = nullptr);
  // Rows with the senders' avatars from `avatars` (without one, a blank of the avatar's size).
  SearchResults(model::AppModel& model, ComponentContext avatars, QWidget* parent = nullptr);

  // The query as typed.
  void setQuery(const QString& query);
  const std::vector<SearchRow>& rows() const { return rows_; }
  QString nothingFoundText() const;
  // How often the search ran and the rows were made again.
  std::size_t rebuilds() const { return rebuilds_; }

 signals:
  void open(const QString& roomId);

 private:
  void rebuild();
  // Remembers whom and which rooms the rows show.
  void noteShown();
  // A change of the turn can alter the results when a query is set.
  void markStale(bool alters);

  model::AppModel& model_;
  ComponentContext avatars_;
  std::string query_;
  std::vector<SearchRow> rows_;
  // The rooms of the rows (their titles), and the senders and the people the titles name.
  std::set<std::string> shownRooms_;
  std::set<std::string> shownPeople_;
  bool stale_ = false;
  std::size_t rebuilds_ = 0;
  QLabel* nothingFound_;
  QVBoxLayout* list_;
  std::vector<QWidget*> rowWidgets_;
};

}  // namespace corvane::app::desktop
