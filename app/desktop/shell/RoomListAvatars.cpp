/*
 * Paints room avatars from remembered entries, one for each recently painted room. A paint fetches
 * the room's entry, brings its photo loads up to date, works out the face and builds a key of what
 * the pixels depend on; the kept face is drawn again only when that key differs. A finished load
 * stores its photo in the entry and reports the room, and the repaint that follows finds a new
 * photo in the key.
 */
#include "app/desktop/shell/RoomListAvatars.h"

#include "app/look/Presence.h"

namespace corvane::app::desktop {

RoomListAvatars::RoomListAvatars(ComponentContext context, std::function<void(const std::string& room)> photoArrived)
    : context_(std::move(context)), photoArrived_(std::move(photoArrived)), entries_(kRoomListAvatarMemory) {}

RoomListAvatars::~RoomListAvatars() = default;

void RoomListAvatars::loadRoomPhoto(Entry& entry, const model::RoomSummary& room) {
  const model::RoomLog* log = context_.model->roomLog(room.roomId);
  const model::RoomIcon::Image* image =
      log && log->icon() ? std::get_if<model::RoomIcon::Image>(&log->icon()->value) : nullptr;
  // A room whose icon is not, or no longer, an image drops its load and photo, so an old picture
  // cannot stay on.
  if (!image) {
    entry.roomLoad.reset();
    entry.roomPhoto.reset();
    return;
  }
  const std::shared_ptr<ComponentModel> source = context_.model;
  const std::string roomId = room.roomId;
  // Copied because `image` points into the room's log, while the load works with its own copies
  // and a shared hold on the model.
  const model::FileRef file = image->file;
  // A photo of another file goes at once rather than showing until the new one comes; with the
  // same file id it stays through repaints.
  if (entry.roomLoad.key() != file.fileId) entry.roomPhoto.reset();
  entry.roomLoad.load(
      file.fileId, [source, roomId, file] { return source->image(roomId, file); },
      [this, &entry, roomId](std::optional<QImage> photo) {
        // A null image counts as no photo, so has_value() means there is a picture to draw.
        if (photo && photo->isNull()) photo.reset();
        // Stored before the room is reported, because the repaint reads it from the entry.
        entry.roomPhoto = std::move(photo);
        if (photoArrived_) photoArrived_(roomId);
      });
}

void RoomListAvatars::loadPersonPhoto(Entry& entry, const std::string& user, const std::string& room) {
  const std::optional<std::int64_t> version = context_.model->avatarVersion(user);
  // The version is part of the key, so a changed avatar loads anew: "u7:3" becomes "u7:4". An
  // unknown version counts as 0.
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
  if (entry.kept.paint(painter, square, std::move(key), draw)) ++facesDrawn_;
}

// The entries are owned by unique pointers and their loads are cancelled with them, so a load's
// callback never outlives the entry it writes to.
void RoomListAvatars::paint(QPainter& painter, const QRectF& square, const model::RoomSummary& room,
                            look::Appearance appearance) {
  Entry& entry = entries_.touch(room.roomId, [this] { return std::make_unique<Entry>(*context_.main); });
  // Comes before the face is chosen, which depends on whether the entry holds a room photo.
  loadRoomPhoto(entry, room);
  const double size = square.width();
  const RoomFace shown = roomFace(roomAvatarInputs(*context_.model, room, entry.roomPhoto.has_value()), size);
  entry.face = shown;
  FaceKey key;
  key.appearance = appearance;
  if (shown.kind != RoomFace::Kind::person) {
    // A room that no longer shows a person lets go of that person's photo and load.
    entry.personLoad.reset();
    entry.personPhoto.reset();
    key.room = shown;
    key.key = room.roomId;
    key.photo = entry.roomPhoto ? entry.roomPhoto->cacheKey() : 0;
    const QImage* photo = entry.roomPhoto ? &*entry.roomPhoto : nullptr;
    // The drawing borrows this call's locals by reference, so it must not be kept beyond the call.
    paintKeptFace(painter, square, entry, std::move(key), [&](QPainter& on, const QRectF& at) {
      paintRoomFace(on, at, shown, room.roomId, photo, appearance, &symbols_);
    });
    return;
  }
  loadPersonPhoto(entry, shown.user, room.roomId);
  const PersonFace person =
      personFace(shown.user, context_.model->facts().personName(shown.user), entry.personPhoto.has_value(), size);
  std::optional<QColor> dot;
  // The dot goes into the key as its resolved colour, so a presence change that alters the colour
  // draws the face again.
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
  const Entry* entry = entries_.find(room);
  return entry != nullptr ? entry->face : std::nullopt;
}

}  // namespace corvane::app::desktop
