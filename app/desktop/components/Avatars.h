#pragma once
// The pictures of people and rooms: a circle with the person's photo, the assistant's sparkles, the
// bot symbol or initials on the id's gradient, with an optional presence dot (PersonAvatar); and a
// rounded square with the room's photo, symbol, emoji, the other person of a direct message, or
// letters (RoomAvatar). Each loads its photo itself, keyed by what it shows. Hidden from
// accessibility, as the texts beside them name the person or room.
#include <QImage>
#include <QWidget>

#include "app/desktop/components/AvatarRules.h"
#include "app/desktop/components/PictureViews.h"

namespace corvane::app::desktop {

class PersonAvatar final : public QWidget {
  Q_OBJECT

 public:
  PersonAvatar(ComponentContext context, std::string user, double size, bool online, QWidget* parent = nullptr);

  void setUser(std::string user);
  // Reads the person again (name, presence, photo version); a new version loads the photo anew.
  void refresh();

  const std::string& user() const { return user_; }
  PersonFace face() const;
  bool hasPhoto() const { return photo_.has_value(); }
  std::uint64_t photoLoads() const { return load_.started(); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ComponentContext context_;
  std::string user_;
  double size_;
  bool online_;
  KeyedLoad<std::optional<QImage>> load_;
  std::optional<QImage> photo_;
};

class RoomAvatar final : public QWidget {
  Q_OBJECT

 public:
  RoomAvatar(ComponentContext context, model::RoomSummary room, double size, QWidget* parent = nullptr);

  void setRoom(model::RoomSummary room);
  // Reads the room again (its log's icon and colour, members, presence).
  void refresh();

  RoomFace face() const;
  // The person avatar shown for a direct message, when the face is a person.
  PersonAvatar* person() const { return person_; }
  bool hasPhoto() const { return photo_.has_value(); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  RoomAvatarInputs inputs() const;

  ComponentContext context_;
  model::RoomSummary room_;
  double size_;
  KeyedLoad<std::optional<QImage>> load_;
  std::optional<QImage> photo_;
  PersonAvatar* person_ = nullptr;
};

}  // namespace corvane::app::desktop
