#pragma once
// The home window's room list as the window sees it: the window owns the selection, the search
// text and the chosen filter and hands them in; the list reads the rest from the model, keeps its
// own collapsed sections, and asks the window to open a room, customise one or file it in a new
// folder. The room list implements it; the window's tests use a fake.
#include <functional>
#include <optional>
#include <string>

#include <QString>
#include <QWidget>

#include "app/model/RoomFilter.h"

namespace corvane::app::desktop {

class HomeRoomList : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

  virtual void setSelection(const std::optional<std::string>& roomId) = 0;
  virtual void setQuery(const QString& query) = 0;
  virtual void setFilter(model::RoomFilter filter) = 0;

 signals:
  void openRequested(const QString& roomId);
  void customizeRequested(const QString& roomId);
  void newFolderRequested(const QString& roomId);
};

using HomeRoomListFactory = std::function<HomeRoomList*(QWidget* parent)>;

}  // namespace corvane::app::desktop
