/*
 * Paints the avatars of people and rooms, both as widgets and as free functions that draw into a
 * given square. In each widget, refresh asks the keyed loader for a photo and schedules a repaint;
 * the result arrives later in a callback that stores it and repaints. The face is not stored but
 * worked out from the model and the photo held at that moment, so a paint reflects the current
 * state. A room whose face is a person paints nothing itself and hosts a PersonAvatar child, which
 * refresh creates, replaces or deletes.
 */
#include "app/desktop/components/Avatars.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "app/desktop/components/WidgetLook.h"
#include "app/look/Palette.h"
#include "app/look/Presence.h"
#include "app/look/RoomLook.h"

namespace corvane::app::desktop {
namespace {

// Rounds a fractional size up to whole pixels so that nothing is cut off, and never gives less
// than 1: 22.4 becomes 23, and 0 becomes 1.
int avatarSide(double size) { return std::max(1, static_cast<int>(std::ceil(size))); }

// The gradient runs corner to corner in the square's own coordinates, so it has to be built anew
// for each square painted.
QLinearGradient avatarGradient(const HueGradient& stops, const QRectF& square) {
  QLinearGradient gradient(square.topLeft(), square.bottomRight());
  gradient.setColorAt(0, stops.first);
  gradient.setColorAt(1, stops.last);
  return gradient;
}

// An image scaled to fill the square, its aspect kept and the overflow cut.
void drawFilledPhoto(QPainter& painter, const QImage& photo, const QRectF& square) {
  // A 400 by 200 photo in a 40 square becomes 80 by 40, centred so that 20 hang over on the left
  // and right. Nothing is cut here: the caller must have set the clip that hides the overflow.
  const QSizeF filled = QSizeF(photo.size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
  const QRectF target(square.center().x() - filled.width() / 2, square.center().y() - filled.height() / 2,
                      filled.width(), filled.height());
  painter.drawImage(target, photo);
}

// Keeps the family of the painter's current font and changes its size and weight. The font and pen
// stay changed on the painter, so callers wrap this in save and restore.
void drawCentredText(QPainter& painter, const QRectF& square, const QString& text, double pointSize, int weight,
                     const QColor& color, bool rounded) {
  QFont font = painter.font();
  // The size is set in pixels despite the parameter's name, rounded to the nearest whole one (15.2
  // gives 15) and kept at 1 or more, since Qt does not accept a pixel size of 0.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pointSize))));
  font.setWeight(static_cast<QFont::Weight>(weight));
  if (rounded) font.setStyleHint(QFont::SansSerif);
  painter.setFont(font);
  painter.setPen(color);
  painter.drawText(square, Qt::AlignCenter, text);
}

void drawCentredSymbol(QPainter& painter, const QRectF& square, std::string_view symbol, double side,
                       const QColor& color, look::SymbolPixmaps* symbols) {
  // The pixmap is requested at a whole side and twice the density, then scaled into the exact
  // fractional side: an assistant's symbol in a 40 avatar is 17.6 wide, drawn from a pixmap of
  // side 18.
  const QPixmap pixmap =
      symbols ? symbols->pixmap(symbol, avatarSide(side), color, 2) : symbolPixmap(symbol, color, avatarSide(side), 2);
  const QRectF target(square.center().x() - side / 2, square.center().y() - side / 2, side, side);
  painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}

// A room's symbol artwork centred in `frame`. Kept symbols are drawn at whole points, at the
// painter's pixel ratio.
void drawSymbolArt(QPainter& painter, const QRectF& frame, const look::SymbolArt& art, const QColor& foreground,
                   look::SymbolPixmaps* symbols) {
  if (!symbols) {
    art.paint(painter, frame, foreground);
    return;
  }
  const int side = avatarSide(art.size);
  const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
  // Coloured artwork is requested without a tint; only the plain variant takes the foreground
  // colour. The ratio is that of the painter's device, held at 1 or more.
  const QPixmap pixmap = symbols->pixmap(art.imageName(), side, art.color ? std::nullopt : std::optional(foreground),
                                         std::max<qreal>(1, ratio));
  // Without a pixmap the room's background colour, already filled by the caller, is left showing
  // alone.
  if (pixmap.isNull()) return;
  const QRectF square(frame.center().x() - side / 2.0, frame.center().y() - side / 2.0, side, side);
  painter.drawPixmap(square, pixmap, QRectF(pixmap.rect()));
}

}  // namespace

// ---- PersonAvatar

PersonAvatar::PersonAvatar(ComponentContext context, std::string user, double size, bool online, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), size_(size), online_(online), load_(*context_.main) {
  // The widget takes whole pixels while size_ keeps its fraction, which paintEvent uses for the
  // drawing. load_ is built from context_, so context_ must stay declared before it.
  setFixedSize(avatarSide(size_), avatarSide(size_));
  setAccessibleName(QString());
  // A repaint is enough when the appearance changes, because colours are resolved in paintEvent
  // and none are stored.
  context_.appearance->follow(this, [this] { update(); });
  setUser(std::move(user));
}

void PersonAvatar::setUser(std::string user) {
  user_ = std::move(user);
  refresh();
}

void PersonAvatar::refresh() {
  const std::optional<std::int64_t> version = context_.model->avatarVersion(user_);
  // The key joins user and version, such as "ann:3", so a change of either makes a different key;
  // a person without a version gets the suffix 0.
  const std::string key = user_ + ":" + std::to_string(version.value_or(0));
  const std::shared_ptr<ComponentModel> source = context_.model;
  const std::string user = user_;
  // The load captures copies of the model pointer and the user id, so it does not depend on user_,
  // which setUser may change before the load finishes.
  load_.load(key, [source, user] { return source->avatarImage(user); }, [this](std::optional<QImage> photo) {
    // A null image counts as no photo; otherwise face() would choose the photo and nothing visible
    // would be drawn in place of the initials.
    if (photo && photo->isNull()) photo.reset();
    photo_ = std::move(photo);
    update();
  });
  // Repaints at once without waiting for the photo, as the name or presence may have changed while
  // the key stayed the same.
  update();
}

void PersonAvatar::setStatus(std::optional<std::string> status) {
  if (status == status_) return;
  status_ = std::move(status);
  update();
}

PersonFace PersonAvatar::face() const {
  return personFace(user_, context_.model->facts().personName(user_), photo_.has_value(), size_);
}

QSize PersonAvatar::sizeHint() const { return {avatarSide(size_), avatarSide(size_)}; }

void PersonAvatar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const look::Appearance appearance = context_.appearance->appearance();
  std::optional<QColor> dot;
  // online_ alone decides whether there is a dot; the status, or failing that the presence, only
  // chooses its colour.
  if (online_) {
    dot = look::presenceColor(status_ ? status_ : context_.model->facts().presence(user_)).resolve(appearance);
  }
  paintPersonAvatar(painter, QRectF(0, 0, size_, size_), face(), user_, photo_ ? &*photo_ : nullptr, dot, appearance);
}

void paintPersonAvatar(QPainter& painter, const QRectF& square, const PersonFace& shown, std::string_view user,
                       const QImage* photo, const std::optional<QColor>& presenceDot, look::Appearance appearance,
                       look::SymbolPixmaps* symbols) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  {
    // The circular clip lives in its own save and restore, because the presence dot painted
    // afterwards sits in the square's corner and would be cut by it. Intersecting keeps any clip
    // the caller has set, such as a list's visible area.
    QPainterPath circle;
    circle.addEllipse(square);
    painter.save();
    painter.setClipPath(circle, Qt::IntersectClip);
    switch (shown.kind) {
      case PersonFace::Kind::photo:
        if (photo) drawFilledPhoto(painter, *photo, square);
        break;
      case PersonFace::Kind::assistant:
        painter.fillRect(square, look::assistantGradient.resolve(appearance, square));
        drawCentredSymbol(painter, square, shown.symbol, shown.fontSize, Qt::white, symbols);
        break;
      case PersonFace::Kind::bot:
        painter.fillRect(square, avatarGradient(hueGradient(user), square));
        drawCentredSymbol(painter, square, shown.symbol, shown.fontSize, Qt::white, symbols);
        break;
      case PersonFace::Kind::initials:
        painter.fillRect(square, avatarGradient(hueGradient(user), square));
        drawCentredText(painter, square, qtText(shown.text), shown.fontSize, QFont::DemiBold, Qt::white, true);
        break;
    }
    painter.restore();
  }
  if (presenceDot) {
    const double diameter = presenceDotDiameter(square.width());
    const QRectF dot(square.right() - diameter, square.bottom() - diameter, diameter, diameter);
    painter.setBrush(*presenceDot);
    painter.setPen(QPen(look::Palette::canvas.resolve(appearance), kPresenceRing));
    // The pen is centred on the outline, so the ellipse is inset by half the ring to keep the ring
    // inside the dot's square. At size 40 the dot's square is 12, the ellipse 10, and the colour
    // left visible inside the ring 8.
    painter.drawEllipse(dot.adjusted(kPresenceRing / 2, kPresenceRing / 2, -kPresenceRing / 2, -kPresenceRing / 2));
  }
  painter.restore();
}

// ---- RoomAvatar

RoomAvatar::RoomAvatar(ComponentContext context, model::RoomSummary room, double size, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), size_(size), load_(*context_.main) {
  setFixedSize(avatarSide(size_), avatarSide(size_));
  context_.appearance->follow(this, [this] { update(); });
  setRoom(std::move(room));
}

void RoomAvatar::setRoom(model::RoomSummary room) {
  room_ = std::move(room);
  refresh();
}

RoomAvatarInputs RoomAvatar::inputs() const { return roomAvatarInputs(*context_.model, room_, photo_.has_value()); }

RoomAvatarInputs roomAvatarInputs(const ComponentModel& model, const model::RoomSummary& room, bool hasPhoto) {
  const model::RoomLog* log = model.roomLog(room.roomId);
  RoomAvatarInputs in;
  in.roomId = room.roomId;
  in.type = room.type;
  // The icon is borrowed from the log, not copied, so the result should be used at once and not
  // kept across changes to the log.
  in.icon = log && log->icon() ? &*log->icon() : nullptr;
  in.color = log ? log->color() : std::nullopt;
  in.hasPhoto = hasPhoto;
  in.dmPartner = model.dmPartner(room.roomId);
  // Having any presence at all counts as online, whatever the status says.
  in.partnerOnline = in.dmPartner && model.facts().presence(*in.dmPartner).has_value();
  in.aiMember = model.aiMember(room.roomId);
  in.title = model.facts().roomTitle(room);
  return in;
}

// The photo is settled first because face() depends on photo_; only then is the child avatar
// matched to the face.
void RoomAvatar::refresh() {
  const model::RoomLog* log = context_.model->roomLog(room_.roomId);
  const model::RoomIcon::Image* image =
      log && log->icon() ? std::get_if<model::RoomIcon::Image>(&log->icon()->value) : nullptr;
  if (image) {
    const std::shared_ptr<ComponentModel> source = context_.model;
    const std::string room = room_.roomId;
    const model::FileRef file = image->file;
    load_.load(file.fileId, [source, room, file] { return source->image(room, file); },
               [this](std::optional<QImage> photo) {
                 if (photo && photo->isNull()) photo.reset();
                 photo_ = std::move(photo);
                 // Runs the whole refresh and not just a repaint, since an arriving photo can turn
                 // a person face into a photo and the child must then go. This asks load_ for the
                 // same key again and relies on it not starting a second load, or each arrival
                 // would begin another.
                 refresh();
               });
  } else {
    // The room has no image icon now, so a photo kept from an earlier icon or room is dropped.
    load_.reset();
    photo_.reset();
  }

  const RoomFace shown = face();
  if (shown.kind == RoomFace::Kind::person) {
    if (!person_) {
      person_ = new PersonAvatar(context_, shown.user, size_, shown.online, this);
      person_->move(0, 0);
      // A child added to a parent that is already visible stays hidden until it is shown
      // explicitly.
      person_->show();
    } else if (person_->user() != shown.user) {
      // A different person gets a new widget, so the previous person's photo cannot carry over.
      delete person_;
      person_ = new PersonAvatar(context_, shown.user, size_, shown.online, this);
      person_->show();
    } else {
      person_->refresh();
    }
  } else if (person_) {
    delete person_;
    person_ = nullptr;
  }
  update();
}

RoomFace RoomAvatar::face() const { return roomFace(inputs(), size_); }

QSize RoomAvatar::sizeHint() const { return {avatarSide(size_), avatarSide(size_)}; }

void RoomAvatar::paintEvent(QPaintEvent*) {
  const RoomFace shown = face();
  if (shown.kind == RoomFace::Kind::person) return;  // the person avatar draws itself
  QPainter painter(this);
  paintRoomFace(painter, QRectF(0, 0, size_, size_), shown, room_.roomId, photo_ ? &*photo_ : nullptr,
                context_.appearance->appearance());
}

void paintRoomFace(QPainter& painter, const QRectF& square, const RoomFace& shown, std::string_view roomId,
                   const QImage* photo, look::Appearance appearance, look::SymbolPixmaps* symbols) {
  // Leaves before save, so the painter's state stays balanced; the caller has to draw a person
  // face with paintPersonAvatar.
  if (shown.kind == RoomFace::Kind::person) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath shape;
  // The corner radius follows the side: a 40 square gets 12.8. All the faces below, photos
  // included, are cut to this shape.
  shape.addRoundedRect(square, roomAvatarRadius(square.width()), roomAvatarRadius(square.width()));
  painter.setClipPath(shape, Qt::IntersectClip);
  const QColor text = look::Palette::text.resolve(appearance);
  switch (shown.kind) {
    case RoomFace::Kind::photo:
      if (photo) drawFilledPhoto(painter, *photo, square);
      break;
    case RoomFace::Kind::symbolArt: {
      painter.fillRect(square, look::roomColor(shown.colorId).resolve(appearance));
      // The artwork's frame is centred by hand: in a 40 square at the origin, a content size of
      // 22.4 puts it from 8.8 to 31.2.
      const QRectF frame(square.center().x() - shown.contentSize / 2, square.center().y() - shown.contentSize / 2,
                         shown.contentSize, shown.contentSize);
      drawSymbolArt(painter, frame, look::SymbolArt{shown.text, shown.colorArt, shown.contentSize}, text, symbols);
      break;
    }
    case RoomFace::Kind::emoji:
      painter.fillRect(square, look::roomColor(shown.colorId).resolve(appearance));
      drawCentredText(painter, square, qtText(shown.text), shown.contentSize, QFont::Normal, text, false);
      break;
    case RoomFace::Kind::channel:
      // The gradient comes from the room id and not the title, so renaming a room leaves its
      // colours as they were.
      painter.fillRect(square, avatarGradient(hueGradient(roomId), square));
      drawCentredSymbol(painter, square, "number", shown.contentSize, Qt::white, symbols);
      break;
    case RoomFace::Kind::initials:
      painter.fillRect(square, avatarGradient(hueGradient(roomId), square));
      drawCentredText(painter, square, qtText(shown.text), shown.contentSize, QFont::DemiBold, Qt::white, true);
      break;
    case RoomFace::Kind::person: break;
  }
  painter.restore();
}

}  // namespace corvane::app::desktop
