#pragma once
// The home window's middle column: the "Chats" title with the connection status and the
// new-conversation button, the message search field, the filter chips, the room list and, while
// the model holds an error, the error toast. The search text and the filter go to the list as
// they change.
#include <QAbstractButton>
#include <QWidget>

#include "app/async/Executor.h"
#include "app/async/TimerSource.h"
#include "app/desktop/shell/HomeRoomList.h"
#include "app/desktop/shell/ShellScreenModel.h"
#include "app/look/CurrentAppearance.h"
#include "app/look/SymbolPixmaps.h"

class QVBoxLayout;

namespace corvane::app::desktop {

class ErrorToast;
class FilterChips;
class SearchField;

// The round "plus" of the column's header; drawn faded while disabled.
class NewConversationButton final : public QAbstractButton {
  Q_OBJECT

 public:
  explicit NewConversationButton(const look::CurrentAppearance& appearance, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {38, 38}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const look::CurrentAppearance& appearance_;
  look::SymbolPixmaps symbols_{2};
};

class HomeListColumn final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinimumWidth = 300;
  static constexpr int kPreferredWidth = 340;
  static constexpr int kMaximumWidth = 360;

  // `list` becomes the column's child; `timers` and `main` are the model's and outlive the column.
  HomeListColumn(ShellScreenModel& model, async::TimerSource& timers, async::Executor& main,
                 const look::CurrentAppearance& appearance, HomeRoomList* list, QWidget* parent = nullptr);

  HomeRoomList* list() const { return list_; }
  NewConversationButton* newConversationButton() const { return newConversation_; }
  SearchField* searchField() const { return search_; }
  FilterChips* filterChips() const { return chips_; }
  // The toast while the model holds an error; null otherwise.
  ErrorToast* toast() const { return toast_; }

  QSize sizeHint() const override;

 signals:
  void newConversation();

 private:
  void showToast();

  ShellScreenModel& model_;
  async::TimerSource& timers_;
  async::Executor& main_;
  const look::CurrentAppearance& appearance_;
  HomeRoomList* list_;
  NewConversationButton* newConversation_;
  SearchField* search_;
  FilterChips* chips_;
  QVBoxLayout* toastPlace_;
  ErrorToast* toast_ = nullptr;
};

}  // namespace corvane::app::desktop
