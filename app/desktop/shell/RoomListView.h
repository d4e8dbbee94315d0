#pragma once
// The home window's room list: the keys and paused banners, then the message-search results or the
// rooms in their sections, in one scrolling list that paints only the items near its viewport. It
// keeps which sections are collapsed for as long as it lives, follows the model, and asks the
// window to open, customise or file a room through HomeRoomList's signals.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <QPointer>

#include "app/async/Executor.h"
#include "app/desktop/components/KeysBanner.h"
#include "app/desktop/components/PictureViews.h"
#include "app/desktop/components/RoomMenu.h"
#include "app/desktop/shell/HomeRoomList.h"
#include "app/desktop/shell/RoomListItems.h"
#include "app/desktop/shell/SearchResults.h"
#include "app/desktop/shell/ShellScreenModel.h"
#include "app/look/CurrentAppearance.h"

class QListView;
class QVariantAnimation;

namespace corvane::app::desktop {

class ShellRoomMenuTarget;
class RoomListAvatars;
class RoomListDelegate;

struct RoomListSetup {
  ShellScreenModel& model;
  async::Executor& main;
  // The avatars' view of the model (AppModelComponents over the same model).
  std::shared_ptr<ComponentModel> components;
  // The model's clock, for the notifications' pause.
  std::function<model::Instant()> now;
  // The keys sheet the banner opens; none: the banner opens nothing.
  KeysBanner::SheetFactory keysSheets = {};
};

class RoomListView final : public HomeRoomList {
  Q_OBJECT

 public:
  RoomListView(RoomListSetup setup, const look::CurrentAppearance& appearance, QWidget* parent = nullptr);
  ~RoomListView() override;

  void setSelection(const std::optional<std::string>& roomId) override;
  void setQuery(const QString& query) override;
  void setFilter(model::RoomFilter filter) override;

  // Opens or closes a section, as a click on its header does: the chevron turns and the section's
  // items grow and fade in, or shrink and fade out, on a spring, the items below moving with them;
  // a closing section's items leave the list at the motion's end (at once while not animated).
  void toggleSection(std::string_view key);
  void setAnimated(bool animated) { animated_ = animated; }
  // The section spring, while it runs and after.
  QVariantAnimation* sectionAnimation() const { return sectionMotion_; }
  const std::set<std::string, std::less<>>& collapsed() const { return collapsed_; }

  // The room's context menu, opened at `globalPos`; null when the room has no row.
  RoomMenu* openRoomMenu(const std::string& room, const QPoint& globalPos);

  QListView* list() const { return list_; }
  const RoomListItems& items() const { return *items_; }
  const RoomListAvatars& avatars() const { return *avatars_; }
  // The widgets shown over their items while those are in the list.
  KeysBanner* keysBanner() const { return keysBanner_; }
  SearchResults* searchResults() const { return searchResults_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void settleSectionMotion();
  // Points the section motion at the items under its header in the current plan.
  void placeSectionMotion();
  // The rooms the model's changes named this turn: their rows only when each keeps its place,
  // else one new plan; then the rows that show a person the changes named.
  void settleChanges();
  void settleRoomChanges(const std::set<std::string>& rooms);
  bool rowKeepsItsPlace(int row, const model::RoomSummary& room) const;
  // The room's place in the model's list, which orders rooms the room-list order ties; none for a
  // room the list does not hold.
  std::optional<std::size_t> listPlace(const std::string& room) const;
  void placeItemWidgets();
  void showSelection();
  void activate(const QModelIndex& index);
  int itemWidgetHeight(const QModelIndex& index, int width) const;

  RoomListSetup setup_;
  const look::CurrentAppearance& appearance_;
  std::optional<std::string> selection_;
  std::string query_;
  model::RoomFilter filter_ = model::RoomFilter::all;
  std::set<std::string, std::less<>> collapsed_;
  // The section folding away on its spring, in collapsed_ but still showing its items.
  std::optional<std::string> closing_;
  bool animated_ = true;
  QVariantAnimation* sectionMotion_;
  // What this turn's changes named: rooms whose row may need to change, whether rooms came or went,
  // and people whose name, photo or presence a row may show.
  std::set<std::string> changedRooms_;
  bool roomsCameOrWent_ = false;
  std::set<std::string> changedPeople_;
  std::set<std::string> changedPresence_;
  // What the list's order and sections read of each room, kept by the changes above: a room named
  // is gathered again; everything after its preferences, flags or rooms listed changed.
  model::RoomListIndex index_;

  std::unique_ptr<ShellRoomMenuTarget> menuTarget_;
  std::unique_ptr<RoomListAvatars> avatars_;
  RoomListItems* items_;
  RoomListDelegate* delegate_;
  QListView* list_;
  QPointer<QWidget> keysCard_;
  QPointer<KeysBanner> keysBanner_;
  QPointer<QWidget> searchCard_;
  QPointer<SearchResults> searchResults_;
};

// Makes the home window's room list over `setup`.
HomeRoomListFactory roomListFactory(RoomListSetup setup, const look::CurrentAppearance& appearance);

}  // namespace corvane::app::desktop
