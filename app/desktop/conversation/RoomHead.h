#pragma once
// The title bar above a conversation's history: the room's avatar, title and subtitle (a direct
// message partner's presence, or the count of people and the topic, then "Encrypted"), and the
// details button. The title area and the button both ask for the room's details. It loads the
// room's members when they are missing; it shows nothing for a room not in the list. It follows its
// own room, its members, and the people it shows: the partner's presence, and the partner's and the
// members' names and photos; changes to other rooms and other people leave it as it is.
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QStringList>
#include <QWidget>

#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/conversation/ConversationContext.h"
#include "app/look/SymbolPixmaps.h"

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QToolButton;

namespace corvane::app::desktop {

class RoomAvatar;

class RoomHead final : public QWidget {
  Q_OBJECT

 public:
  RoomHead(ConversationContext context, std::string roomId, std::function<void()> info, QWidget* parent = nullptr);

  // What the header shows now; all empty while the room is unknown.
  bool showsRoom() const { return shown_; }
  QString title() const;
  bool showsHash() const;
  QStringList subtitleTexts() const { return parts_; }
  QAbstractButton* titleButton() const;
  QToolButton* detailsButton() const { return details_; }
  // How often it read the model again.
  std::size_t refreshes() const { return refreshes_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  // The subtitle's labels for parts_, in the current appearance's colours.
  void buildSubtitle();
  void clearSubtitle();
  void loadMembersWhenMissing();
  bool showsAnyOf(const std::set<std::string>& people) const;
  // Remembers the room's members as the model has them now; false when they are those remembered.
  bool rememberMembers();

  ConversationContext context_;
  std::string roomId_;
  std::function<void()> info_;
  bool shown_ = false;
  QStringList parts_;
  bool subtitleBuilt_ = false;  // the subtitle's labels show parts_ in the current appearance
  // The room's members as last told (none while not loaded), and the partner the last refresh read.
  std::optional<std::vector<model::RoomMember>> shownMembers_;
  std::optional<std::string> shownPartner_;
  std::size_t refreshes_ = 0;
  QWidget* content_;
  QAbstractButton* titleButton_;
  QWidget* avatarSlot_;
  RoomAvatar* avatar_ = nullptr;
  QLabel* hash_;
  QLabel* title_;
  QHBoxLayout* subtitle_;
  QToolButton* details_;
  // The head's few symbols, kept: a refresh at every change of the room draws none again.
  look::SymbolPixmaps symbols_{8};
  ViewTasks tasks_{context_.components.main};
};

}  // namespace corvane::app::desktop
