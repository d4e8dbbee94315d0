#pragma once
// The messages loaded on this computer that match the query, newest first, in a list whose
// delegate paints each hit; a click on one, or Return on the selected one, asks the home window to
// open its room. It follows the model while a query is set: lines that arrive or change in any
// room, and changes to the rooms and people its hits show, run the search again once at the end of
// their turn, and the list takes the new hits by key; other changes leave it as it is. The list
// does not scroll: it is as tall as its hits, inside the room list that scrolls.
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QWidget>

#include "app/desktop/components/PictureViews.h"
#include "app/desktop/shell/MessageSearch.h"
#include "app/desktop/shell/ShellScreenModel.h"

class QLabel;
class QListView;
class QModelIndex;

namespace corvane::app::desktop {

class WrappingText;

class ListPersonAvatars;
class SearchResultDelegate;
class SearchResultItems;

class SearchResults : public QWidget {
  Q_OBJECT

 public:
  // Hits without avatars (a blank of the avatar's size), in `appearance`.
  SearchResults(ShellScreenModel& model, const look::CurrentAppearance& appearance, QWidget* parent = nullptr);
  // Hits with the senders' avatars from `context`'s model (without one, blanks), in its appearance.
  SearchResults(ShellScreenModel& model, ComponentContext context, QWidget* parent = nullptr);
  ~SearchResults() override;

  // The query as typed.
  void setQuery(const QString& query);
  const std::vector<SearchRow>& rows() const;
  QString nothingFoundText() const;
  // How often the search ran and the hits were taken again.
  std::size_t rebuilds() const { return rebuilds_; }

  QListView* list() const { return list_; }
  const SearchResultItems& items() const { return *items_; }
  // The senders' avatars; null without the avatars' model.
  const ListPersonAvatars* avatars() const { return avatars_.get(); }

 signals:
  void open(const QString& roomId);

 private:
  SearchResults(ShellScreenModel& model, const look::CurrentAppearance& appearance,
                std::optional<ComponentContext> context, QWidget* parent);
  void rebuild();
  // Remembers whom and which rooms the hits show.
  void noteShown();
  // A change of the turn can alter the results when a query is set.
  void markStale(bool alters);
  void openHit(const QModelIndex& index);
  void repaintHitsOf(const std::string& user);

  ShellScreenModel& model_;
  std::string query_;
  // The rooms of the hits (their titles), and the senders and the people the titles name.
  std::set<std::string> shownRooms_;
  std::set<std::string> shownPeople_;
  bool stale_ = false;
  std::size_t rebuilds_ = 0;
  std::unique_ptr<ListPersonAvatars> avatars_;
  SearchResultItems* items_;
  SearchResultDelegate* delegate_;
  WrappingText* nothingFound_;
  QListView* list_;
};

}  // namespace corvane::app::desktop
