#pragma once
// The pictures of people and rooms: a circle with the person's photo, the assistant's sparkles, the
// bot symbol or initials on the id's gradient, with an optional presence dot (PersonAvatar); and a
// rounded square with the room's photo, symbol, emoji, the other person of a direct message, or
// letters (RoomAvatar). Each loads its photo itself, keyed by what it shows. Hidden from
// accessibility, as the texts beside them name the person or room.
#include <optional>
#include <string_view>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include "app/desktop/components/AvatarRules.h"
#include "app/desktop/components/PictureViews.h"
#include "app/look/Color.h"
#include "app/look/SymbolPixmaps.h"

namespace corvane::app::desktop {

// The avatars' drawing into `square`, for views that paint many without a widget each (the room
// list). `photo` is the loaded photo, used when the face is one; `presenceDot` the dot's colour.
// With `symbols`, the symbols come from there (a room's artwork at whole points); without, they are
// drawn anew.
void paintPersonAvatar(QPainter& painter, const QRectF& square, const PersonFace& face, std::string_view user,
                       const QImage* photo, const std::optional<QColor>& presenceDot, look::Appearance appearance,
                       look::SymbolPixmaps* symbols = nullptr);
// A room's face other than a person's (a direct message's partner is drawn as a person).
void paintRoomFace(QPainter& painter, const QRectF& square, const RoomFace& face, std::string_view roomId,
                   const QImage* photo, look::Appearance appearance, look::SymbolPixmaps* symbols = nullptr);
// What a room's avatar reads of the model.
RoomAvatarInputs roomAvatarInputs(const ComponentModel& model, const model::RoomSummary& room, bool hasPhoto);

class PersonAvatar final : public QWidget {
  Q_OBJECT

 public:
  PersonAvatar(ComponentContext context, std::string user, double size, bool online, QWidget* parent = nullptr);

  void setUser(std::string user);
  // Reads the person again (name, presence, photo version); a new version loads the photo anew.
  void refresh();
  // The status the dot shows in place of the person's presence: the user's own status, which the
  // user's own avatar shows as soon as it is chosen.
  void setStatus(std::optional<std::string> status);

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
  std::optional<std::string> status_;  // set: shown instead of the presence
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
