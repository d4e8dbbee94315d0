#pragma once
// What the list avatars share: a face kept as painted last, drawn again only when what it shows or
// where it lands (size, pixel ratio, the painter's font) changes, and a bounded set of entries, one
// per room or person, that lets the least recently painted go first.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace corvane::app::desktop {

template <class Key>
class KeptFace {
 public:
  // Paints the kept face into `square`, drawing it with `draw` first when `key` or the square's
  // shape differs from the last paint; true when it drew.
  bool paint(QPainter& painter, const QRectF& square, Key key,
             const std::function<void(QPainter&, const QRectF&)>& draw) {
    Shape shape{square.width(), square.height(),
                painter.device() != nullptr ? std::max<qreal>(1, painter.device()->devicePixelRatioF()) : 1.0,
                painter.font()};
    const bool drawn = !kept_ || kept_->first != key || kept_->second != shape || pixmap_.isNull();
    if (drawn) {
      QImage image(std::max(1, static_cast<int>(std::ceil(shape.width * shape.ratio))),
                   std::max(1, static_cast<int>(std::ceil(shape.height * shape.ratio))),
                   QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(shape.ratio);
      image.fill(Qt::transparent);
      QPainter on(&image);
      on.setFont(painter.font());
      draw(on, QRectF(QPointF(0, 0), square.size()));
      on.end();
      pixmap_ = QPixmap::fromImage(std::move(image));
      kept_.emplace(std::move(key), std::move(shape));
    }
    painter.drawPixmap(square.topLeft(), pixmap_);
    return drawn;
  }

 private:
  struct Shape {
    qreal width = 0;
    qreal height = 0;
    qreal ratio = 1;
    QFont font;  // the painter's, which initials start from
    bool operator==(const Shape&) const = default;
  };

  std::optional<std::pair<Key, Shape>> kept_;
  QPixmap pixmap_;
};

// At most `bound` entries by id; reaching one marks it painted, and a new one past the bound puts
// out the least recently painted. Entries live behind pointers, so a reference stays valid until
// its entry is put out.
template <class Entry>
class RecentlyPaintedEntries {
 public:
  explicit RecentlyPaintedEntries(std::size_t bound) : bound_(std::max<std::size_t>(1, bound)) {}

  template <class Make>
  Entry& touch(const std::string& id, Make make) {
    auto found = entries_.find(id);
    if (found == entries_.end()) {
      if (entries_.size() >= bound_) {
        const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& left, const auto& right) {
          return left.second.lastPaint < right.second.lastPaint;
        });
        entries_.erase(oldest);
      }
      found = entries_.emplace(id, Slot{make(), 0}).first;
    }
    found->second.lastPaint = ++paints_;
    return *found->second.entry;
  }

  const Entry* find(const std::string& id) const {
    const auto found = entries_.find(id);
    return found != entries_.end() ? found->second.entry.get() : nullptr;
  }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Slot {
    std::unique_ptr<Entry> entry;
    std::uint64_t lastPaint = 0;
  };

  std::size_t bound_;
  std::map<std::string, Slot> entries_;
  std::uint64_t paints_ = 0;
};

}  // namespace corvane::app::desktop
