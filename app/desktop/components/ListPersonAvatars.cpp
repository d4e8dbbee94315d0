/*
 * Paints avatars for list rows from a bounded cache of entries, one per user. A paint fetches the
 * entry, starts a photo load if the photo's version is new, and draws with whatever is at hand;
 * when the photo lands, photoArrived_ lets the owner repaint, and that next paint shows it.
 */
#include "app/desktop/components/ListPersonAvatars.h"

#include "app/look/Presence.h"

namespace corvane::app::desktop {

ListPersonAvatars::ListPersonAvatars(ComponentContext context, std::function<void(const std::string&)> photoArrived)
    : context_(std::move(context)), photoArrived_(std::move(photoArrived)) {}

ListPersonAvatars::~ListPersonAvatars() = default;

// The entries are owned by unique pointers and their loads are cancelled with them, so a load's
// callback never outlives the entry it writes to.
void ListPersonAvatars::paint(QPainter& painter, const QRectF& square, const std::string& user,
                              look::Appearance appearance, bool online) {
  Entry& entry = entries_.touch(user, [this] { return std::make_unique<Entry>(*context_.main); });
  const std::optional<std::int64_t> version = context_.model->avatarVersion(user);
  // A user without a version counts as 0: `u1` loads under `u1:0`, then under `u1:3` once the
  // version is 3.
  const std::string loadKey = user + ":" + std::to_string(version.value_or(0));
  if (entry.load.key() != loadKey) entry.photo.reset();
  const std::shared_ptr<ComponentModel> source = context_.model;
  // Later paints with the same key start nothing, even after a failed load; a new version or a
  // fresh entry does.
  entry.load.load(
      loadKey, [source, user] { return source->avatarImage(user); },
      [this, &entry, user](std::optional<QImage> photo) {
        // A null image counts as no photo, so has_value() below means there is something to draw.
        if (photo && photo->isNull()) photo.reset();
        entry.photo = std::move(photo);
        if (photoArrived_) photoArrived_(user);
      });

  const PersonFace shown = personFace(user, context_.model->facts().personName(user), entry.photo.has_value(), square.width());
  entry.face = shown;
  const QImage* photo = entry.photo ? &*entry.photo : nullptr;
  std::optional<QColor> dot;
  if (online) {
    if (const std::optional<std::string> status = context_.model->facts().presence(user)) {
      dot = look::presenceColor(status).resolve(appearance);
    }
  }
  const std::optional<QRgb> dotKey = dot ? std::optional<QRgb>(dot->rgba()) : std::nullopt;
  // The photo's cacheKey stands in for its pixels, so a newly arrived image forces a redraw.
  const bool drawn = entry.kept.paint(painter, square, FaceKey{shown, photo ? photo->cacheKey() : 0, dotKey, appearance},
                                      [&](QPainter& on, const QRectF& at) {
                                        paintPersonAvatar(on, at, shown, user, photo, dot, appearance, &symbols_);
                                      });
  if (drawn) ++facesDrawn_;
}

std::optional<PersonFace> ListPersonAvatars::face(const std::string& user) const {
  const Entry* entry = entries_.find(user);
  return entry != nullptr ? entry->face : std::nullopt;
}

}  // namespace corvane::app::desktop
