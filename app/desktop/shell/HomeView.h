#pragma once
// The main window's content while the model is ready: the rail, the room-list column and the
// detail column side by side. It owns what ties them together: the open room, the sheets (a new
// conversation, the settings, a room's customisation) and the new-folder question; its navigator
// answers the program's commands (a notification's room, the settings command) and the screens'
// requests, and it asks the model for the assistant's room. Everything starts afresh each time the
// window is built.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <QDialog>
#include <QInputDialog>
#include <QPointer>
#include <QWidget>

#include "app/async/Executor.h"
#include "app/async/TimerSource.h"
#include "app/desktop/components/PictureViews.h"
#include "app/desktop/components/SurfaceShadow.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/shell/HomeNavigator.h"
#include "app/desktop/shell/HomeRoomList.h"
#include "app/desktop/shell/HomeSheets.h"
#include "app/desktop/shell/ListReading.h"
#include "app/desktop/shell/ShellScreenModel.h"

class QPainter;
class QShortcut;

namespace corvane::app::desktop {

class EmptyDetail;
class HomeCommands;
class HomeListColumn;
class HomeRail;
class PersonAvatar;
class UnreadRoomWatch;

// The conversation of a room, made anew for each room opened, as a child of `parent`; null: a
// plain stand-in shows the room's title.
using HomeDetailFactory = std::function<QWidget*(const std::string& roomId, QWidget* parent)>;

struct HomeSetup {
  ShellScreenModel& model;
  async::TimerSource& timers;        // the model's timers (the error toast's 6 s)
  async::Executor& main;             // the model's executor, where the window's tasks run
  ComponentContext components;       // the avatars' model and loads
  // The program's commands ("openSettings", and the navigation from outside the window), which the
  // window answers from its first show; none: nothing from outside reaches the window.
  HomeCommands* commands = nullptr;
  HomeRoomListFactory roomList;
  HomeDetailFactory detail;
  HomeSheetFactory sheets;  // required, as `detail` is: the window refuses a setup without them
};

class HomeView final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRailWidth = 88;

  explicit HomeView(HomeSetup setup, QWidget* parent = nullptr);
  ~HomeView() override;

  // The room shown in the detail column while the model lists it; kept when the room leaves the
  // list, so that its conversation comes back with it.
  const std::optional<std::string>& selection() const { return selection_; }
  void setSelection(std::optional<std::string> roomId);

  // Where this window's own controls, the program's commands and the screens in it navigate.
  WindowNavigator& navigator() { return navigator_; }

  // The window's actions, as its buttons, keys and commands reach them.
  void newConversation();
  // Opens the settings sheet at `page`; an open sheet shows that page.
  void openSettings(SettingsPage page = SettingsPage::home);
  void askAI();
  void customize(const std::string& roomId);
  void newFolder(const std::string& roomId);
  // Ctrl+F: the keyboard focus goes to the message search.
  void focusSearch();

  HomeRail* rail() const { return rail_; }
  HomeListColumn* listColumn() const { return listColumn_; }
  QWidget* detailColumn() const { return detailColumn_; }
  // What the detail column shows now: a room's conversation or the empty detail.
  QWidget* detail() const { return detail_; }
  // The empty detail while it shows; null while a conversation does.
  EmptyDetail* emptyDetail() const;
  // The open sheet of that kind; null when none is open.
  QDialog* sheet(HomeSheetKind kind) const;
  // The new-folder question opened last, while it is open.
  QInputDialog* folderDialog() const { return folderDialog_; }
  PersonAvatar* railAvatar() const { return railAvatar_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The one appearance the window and everything in it paint in.
  const look::CurrentAppearance& appearance() const { return *setup_.components.appearance; }
  void modelChanged(model::AppField field);
  void showUnread(std::size_t count);
  void showDetail();
  // Whether the rooms shown are the account's list, as the model says.
  ListReading listReading() const;
  // "Try again" on a room list whose read failed for good.
  void readRoomsAgain();
  void showRailAvatar();
  void presentSheet(HomeSheetRequest request);
  void conversationCreated(const std::string& roomId);
  bool canStartConversations() const;
  // The canvas, the columns' shadows and their rounded surfaces.
  void paintBackdrop(QPainter& painter) const;

  HomeSetup setup_;
  ShellScreenModel& model_;
  HomeNavigator navigator_{*this};
  QPointer<HomeCommands> commands_;
  std::optional<std::string> selection_;
  bool firstShown_ = false;

  HomeRail* rail_;
  PersonAvatar* railAvatar_ = nullptr;
  HomeListColumn* listColumn_;
  QWidget* detailColumn_;
  QPointer<QWidget> detail_;
  // The room whose conversation the detail column shows; none while it shows the empty detail.
  std::optional<std::string> shownRoom_;
  UnreadRoomWatch* unread_;
  // Rooms came or went in this turn: the selected one may have, and the empty detail's text follows.
  bool roomsCameOrWent_ = false;
  QShortcut* newShortcut_;
  std::array<QPointer<QDialog>, 3> sheets_;
  QPointer<QInputDialog> folderDialog_;
  // The columns' shadows, drawn once (painting the backdrop is const).
  mutable SurfaceShadows shadows_;
  ViewTasks tasks_{setup_.main};
};

}  // namespace corvane::app::desktop
