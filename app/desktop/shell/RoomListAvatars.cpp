#include "app/desktop/shell/RoomListAvatars.h"

#include <algorithm>
#include <cmath>

#include <QFont>
#include <QPixmap>

#include "app/look/Presence.h"

namespace corvane::app::desktop {

// Everything a face's pixels depend on.
struct RoomListAvatars::FaceKey {
  std::optional<RoomFace> room;
  std::optional<PersonFace> person;
  std::string key;   // the room's or the person's id, which picks the gradient
  qint64 photo = 0;  // the photo's cache key; 0 without one
  std::optional<quint64> dot;
  look::Appearance appearance = look::Appearance::light;
  qreal width = 0;
  qreal height = 0;
  qreal ratio = 1;
  QFont font;  // the painter's, which letters start from
  bool operator==(const FaceKey&) const = default;
};

struct RoomListAvatars::Entry {
  explicit Entry(async::Executor& main) : roomLoad(main), personLoad(main) {}
  KeyedLoad<std::optional<QImage>> roomLoad;
  KeyedLoad<std::optional<QImage>> personLoad;
  std::optional<QImage> roomPhoto;
  std::optional<QImage> personPhoto;
  std::optional<RoomFace> face;
  std::uint64_t lastPaint = 0;
  std::optional<FaceKey> keptKey;
  QPixmap kept;
};

RoomListAvatars::RoomListAvatars(ComponentContext context, std::function<void(const std::string& room)> photoArrived)
    : context_(std::move(context)), photoArrived_(std::move(photoArrived)) {}

RoomListAvatars::~RoomListAvatars() = default;

RoomListAvatars::Entry& RoomListAvatars::entryFor(const std::string& room) {
  auto found = entries_.find(room);
  if (found != entries_.end()) return *found->second;
  if (entries_.size() >= kRoomListAvatarMemory) {
    const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& left, const auto& right) {
      return left.second->lastPaint < right.second->lastPaint;
    });
    entries_.erase(oldest);
  }
  return *entries_.emplace(room, std::make_unique<Entry>(*context_.main)).first->second;
}

void RoomListAvatars::loadRoomPhoto(Entry& entry, const model::RoomSummary& room) {
  const model::RoomLog* log = context_.model->roomLog(room.roomId);
  const model::RoomIcon::Image* image =
      log && log->icon() ? std::get_if<model::RoomIcon::Image>(&log->icon()->value) : nullptr;
  if (!image) {
    entry.roomLoad.reset();
    entry.roomPhoto.reset();
    return;
  }
  const std::shared_ptr<ComponentModel> source = context_.model;
  const std::string roomId = room.roomId;
  const model::FileRef file = image->file;
  if (entry.roomLoad.key() != file.fileId) entry.roomPhoto.reset();
  entry.roomLoad.load(
      file.fileId, [source, roomId, file] { return source->image(roomId, file); },
      [this, &entry, roomId](std::optional<QImage> photo) {
        if (photo && photo->isNull()) photo.reset();
        entry.roomPhoto = std::move(photo);
        if (photoArrived_) photoArrived_(roomId);
      });
}

void RoomListAvatars::loadPersonPhoto(Entry& entry, const std::string& user, const std::string& room) {
  const std::optional<std::int64_t> version = context_.model->avatarVersion(user);
  const std::string key = user + ":" + std::to_string(version.value_or(0));
  if (entry.personLoad.key() != key) entry.personPhoto.reset();
  const std::shared_ptr<ComponentModel> source = context_.model;
  entry.personLoad.load(
      key, [source, user] { return source->avatarImage(user); },
      [this, &entry, room](std::optional<QImage> photo) {
        if (photo && photo->isNull()) photo.reset();
        entry.personPhoto = std::move(photo);
        if (photoArrived_) photoArrived_(room);
      });
}

void RoomListAvatars::paintKeptFace(QPainter& painter, const QRectF& square, Entry& entry, FaceKey key,
                                    const std::function<void(QPainter&, const QRectF&)>& draw) {
  key.width = square.width();
  key.height = square.height();
  key.ratio = painter.device() != nullptr ? std::max<qreal>(1, painter.device()->devicePixelRatioF()) : 1.0;
  key.font = painter.font();
  if (entry.keptKey != key || entry.kept.isNull()) {
    QImage image(std::max(1, static_cast<int>(std::ceil(square.width() * key.ratio))),
                 std::max(1, static_cast<int>(std::ceil(square.height() * key.ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(key.ratio);
    image.fill(Qt::transparent);
    QPainter imagePainter(&image);
    imagePainter.setFont(painter.font());
    draw(imagePainter, QRectF(QPointF(0, 0), square.size()));
    imagePainter.end();
    entry.kept = QPixmap::fromImage(std::move(image));
    entry.keptKey = std::move(key);
    ++facesDrawn_;
  }
  painter.drawPixmap(square.topLeft(), entry.kept);
}

// The entries are owned by unique pointers and their loads are cancelled with them, so a load's
// callback never outlives the entry it writes to.
void RoomListAvatars::paint(QPainter& painter, const QRectF& square, const model::RoomSummary& room,
                            look::Appearance appearance) {
  Entry& entry = entryFor(room.roomId);
  entry.lastPaint = ++paints_;
  loadRoomPhoto(entry, room);
  const double size = square.width();
  const RoomFace shown = roomFace(roomAvatarInputs(*context_.model, room, entry.roomPhoto.has_value()), size);
  entry.face = shown;
  FaceKey key;
  key.appearance = appearance;
  if (shown.kind != RoomFace::Kind::person) {
    entry.personLoad.reset();
    entry.personPhoto.reset();
    key.room = shown;
    key.key = room.roomId;
    key.photo = entry.roomPhoto ? entry.roomPhoto->cacheKey() : 0;
    const QImage* photo = entry.roomPhoto ? &*entry.roomPhoto : nullptr;
    paintKeptFace(painter, square, entry, std::move(key), [&](QPainter& on, const QRectF& at) {
      paintRoomFace(on, at, shown, room.roomId, photo, appearance, &symbols_);
    });
    return;
  }
  loadPersonPhoto(entry, shown.user, room.roomId);
  const PersonFace person =
      personFace(shown.user, context_.model->facts().personName(shown.user), entry.personPhoto.has_value(), size);
  std::optional<QColor> dot;
  if (shown.online) dot = look::presenceColor(context_.model->facts().presence(shown.user)).resolve(appearance);
  key.person = person;
  key.key = shown.user;
  key.photo = entry.personPhoto ? entry.personPhoto->cacheKey() : 0;
  if (dot) key.dot = static_cast<quint64>(dot->rgba64());
  const QImage* photo = entry.personPhoto ? &*entry.personPhoto : nullptr;
  paintKeptFace(painter, square, entry, std::move(key), [&](QPainter& on, const QRectF& at) {
    paintPersonAvatar(on, at, person, shown.user, photo, dot, appearance, &symbols_);
  });
}

std::optional<RoomFace> RoomListAvatars::face(const std::string& room) const {
  const auto found = entries_.find(room);
  return found != entries_.end() ? found->second->face : std::nullopt;
}

}  // namespace corvane::app::desktop
