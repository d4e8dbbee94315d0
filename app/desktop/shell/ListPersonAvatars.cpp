/*
 * Paints people's avatars for a list, keeping for each remembered user the loaded photo and the
 * finished picture of the face. A paint finds or makes the user's entry, asks for the photo of the
 * current avatar version, works out the face, and redraws the kept pixmap only when something in
 * its key has changed. A photo that comes in later is stored in the entry, reported through the
 * callback, and drawn by the next paint.
 */
#include "app/desktop/shell/ListPersonAvatars.h"

#include <algorithm>
#include <cmath>

#include <QImage>
#include <QPixmap>

namespace corvane::app::desktop {

// Everything a face's pixels depend on.
struct ListPersonAvatars::FaceKey {
  PersonFace face;
  qint64 photo = 0;  // the photo's cache key; 0 without one
  look::Appearance appearance = look::Appearance::light;
  qreal width = 0;
  qreal height = 0;
  qreal ratio = 1;
  QFont font;  // the painter's, which initials start from
  // Anything new that influences the drawing must become a member here, or an outdated pixmap
  // would go on matching.
  bool operator==(const FaceKey&) const = default;
};

struct ListPersonAvatars::Entry {
  explicit Entry(async::Executor& main) : load(main) {}
  KeyedLoad<std::optional<QImage>> load;
  std::optional<QImage> photo;
  std::optional<PersonFace> face;
  std::uint64_t lastPaint = 0;
  std::optional<FaceKey> keptKey;
  QPixmap kept;
};

ListPersonAvatars::ListPersonAvatars(ComponentContext context, std::function<void(const std::string&)> photoArrived)
    : context_(std::move(context)), photoArrived_(std::move(photoArrived)) {}

ListPersonAvatars::~ListPersonAvatars() = default;

ListPersonAvatars::Entry& ListPersonAvatars::entryFor(const std::string& user) {
  auto found = entries_.find(user);
  if (found != entries_.end()) return *found->second;
  // A full store first drops the entry painted longest ago: with last paints 5, 2 and 9, the one
  // with 2 goes, and its photo and pixmap with it.
  if (entries_.size() >= kMemory) {
    const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& left, const auto& right) {
      return left.second->lastPaint < right.second->lastPaint;
    });
    entries_.erase(oldest);
  }
  return *entries_.emplace(user, std::make_unique<Entry>(*context_.main)).first->second;
}

// The entries are owned by unique pointers and their loads are cancelled with them, so a load's
// callback never outlives the entry it writes to.
void ListPersonAvatars::paint(QPainter& painter, const QRectF& square, const std::string& user,
                              look::Appearance appearance) {
  Entry& entry = entryFor(user);
  entry.lastPaint = ++paints_;
  const std::optional<std::int64_t> version = context_.model->avatarVersion(user);
  const std::string loadKey = user + ":" + std::to_string(version.value_or(0));
  // A new avatar version changes the key, say from "u1:3" to "u1:4", and the old photo goes at
  // once so that the face is not drawn with it while the new one loads.
  if (entry.load.key() != loadKey) entry.photo.reset();
  const std::shared_ptr<ComponentModel> source = context_.model;
  entry.load.load(
      loadKey, [source, user] { return source->avatarImage(user); },
      [this, &entry, user](std::optional<QImage> photo) {
        // A null image counts as no photo, so that a set photo has pixels to draw.
        if (photo && photo->isNull()) photo.reset();
        entry.photo = std::move(photo);
        if (photoArrived_) photoArrived_(user);
      });

  const PersonFace shown = personFace(user, context_.model->facts().personName(user), entry.photo.has_value(), square.width());
  entry.face = shown;
  FaceKey key{shown,
              entry.photo ? entry.photo->cacheKey() : 0,
              appearance,
              square.width(),
              square.height(),
              painter.device() != nullptr ? std::max<qreal>(1, painter.device()->devicePixelRatioF()) : 1.0,
              painter.font()};
  if (entry.keptKey != key || entry.kept.isNull()) {
    // Rounded up to whole device pixels so that no edge is cut: a width of 34 at a ratio of 1.25
    // gives 42.5, hence 43. The minimum of one pixel keeps an empty square from making a null
    // image.
    QImage image(std::max(1, static_cast<int>(std::ceil(square.width() * key.ratio))),
                 std::max(1, static_cast<int>(std::ceil(square.height() * key.ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(key.ratio);
    image.fill(Qt::transparent);
    QPainter on(&image);
    on.setFont(painter.font());
    paintPersonAvatar(on, QRectF(QPointF(0, 0), square.size()), shown, user, entry.photo ? &*entry.photo : nullptr,
                      std::nullopt, appearance, &symbols_);
    on.end();
    entry.kept = QPixmap::fromImage(std::move(image));
    entry.keptKey = std::move(key);
    ++facesDrawn_;
  }
  painter.drawPixmap(square.topLeft(), entry.kept);
}

std::optional<PersonFace> ListPersonAvatars::face(const std::string& user) const {
  const auto found = entries_.find(user);
  return found != entries_.end() ? found->second->face : std::nullopt;
}

}  // namespace corvane::app::desktop
