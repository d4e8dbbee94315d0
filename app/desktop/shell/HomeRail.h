#pragma once
// The dark column at the window's left edge: the brand mark, the chats, assistant and new
// conversation items, the settings item and the user's own avatar. Every button only signals; the
// home window decides what happens, and gives the rail `chatsOn` and the unread count.
#include <string>
#include <vector>

#include <QWidget>

#include "app/desktop/shell/RailItem.h"
#include "app/desktop/shell/ShellScreenModel.h"
#include "app/look/CurrentAppearance.h"

class QAbstractButton;
class QVBoxLayout;

namespace corvane::app::desktop {

class HomeRail : public QWidget {
  Q_OBJECT

 public:
  HomeRail(ShellScreenModel& model, const look::CurrentAppearance& appearance, QWidget* parent = nullptr);

  void setChatsOn(bool on);
  void setUnread(int unread);

  RailItem* item(RailAction action) const;
  // The avatar's place: the person's avatar widget goes into it (a plain placeholder until then).
  QWidget* avatarSlot() const { return avatarSlot_; }
  // Whose avatar the rail shows (the signed-in user, "" without a session) and whether as online.
  const std::string& avatarUser() const { return avatarUser_; }
  bool avatarOnline() const { return avatarOnline_; }
  // The user's own status, which the avatar's dot shows.
  const std::string& avatarStatus() const { return avatarStatus_; }

 signals:
  void chats();
  void askAI();
  void newConversation();
  void settings();
  // The avatar's user or online state changed, for the widget in the slot.
  void avatarChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  ShellScreenModel& model_;
  const look::CurrentAppearance& appearance_;
  bool chatsOn_ = true;
  int unread_ = 0;
  std::vector<RailItem*> items_;
  QAbstractButton* avatarButton_;
  QWidget* avatarSlot_;
  std::string avatarUser_;
  bool avatarOnline_ = false;
  std::string avatarStatus_;
};

}  // namespace corvane::app::desktop
