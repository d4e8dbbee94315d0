#pragma once
// The room avatars of the room list, painted without a widget per row: the faces come from the
// components' rules and drawing, and the photos (a room's picture, a direct message partner's
// photo) are loaded for the rooms that were painted, keyed like the avatar widgets' own loads. A
// bounded number of rooms keep their loads and photos, and their face as painted last (drawn again
// only when what it shows, the appearance, the size or the pixel ratio changes); the least
// recently painted go first.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QImage>
#include <QPainter>

#include "app/desktop/components/Avatars.h"
#include "app/desktop/components/KeptFaces.h"
#include "app/look/SymbolPixmaps.h"

namespace corvane::app::desktop {

class RoomListAvatars {
 public:
  // `photoArrived` is told the room whose photo came, to repaint its row.
  RoomListAvatars(ComponentContext context, std::function<void(const std::string& room)> photoArrived);
  ~RoomListAvatars();
  RoomListAvatars(const RoomListAvatars&) = delete;
  RoomListAvatars& operator=(const RoomListAvatars&) = delete;

  // Paints the room's avatar into `square` and starts the load of its photo when one is missing.
  void paint(QPainter& painter, const QRectF& square, const model::RoomSummary& room, look::Appearance appearance);

  // The room's face as painted last (none before), for tests.
  std::optional<RoomFace> face(const std::string& room) const;
  std::size_t rememberedRooms() const { return entries_.size(); }
  // How many faces were drawn (the others were copied from the last paint), for tests.
  std::uint64_t facesDrawn() const { return facesDrawn_; }

 private:
  // Everything a face's pixels depend on besides where it lands.
  struct FaceKey {
    std::optional<RoomFace> room;
    std::optional<PersonFace> person;
    std::string key;   // the room's or the person's id, which picks the gradient
    qint64 photo = 0;  // the photo's cache key; 0 without one
    std::optional<quint64> dot;
    look::Appearance appearance = look::Appearance::light;
    bool operator==(const FaceKey&) const = default;
  };
  struct Entry {
    explicit Entry(async::Executor& main) : roomLoad(main), personLoad(main) {}
    KeyedLoad<std::optional<QImage>> roomLoad;
    KeyedLoad<std::optional<QImage>> personLoad;
    std::optional<QImage> roomPhoto;
    std::optional<QImage> personPhoto;
    std::optional<RoomFace> face;
    KeptFace<FaceKey> kept;
  };
  void loadRoomPhoto(Entry& entry, const model::RoomSummary& room);
  void loadPersonPhoto(Entry& entry, const std::string& user, const std::string& room);
  // Paints the entry's kept face into `square`, drawing it with `draw` first when `key` differs.
  void paintKeptFace(QPainter& painter, const QRectF& square, Entry& entry, FaceKey key,
                     const std::function<void(QPainter&, const QRectF&)>& draw);

  ComponentContext context_;
  std::function<void(const std::string&)> photoArrived_;
  RecentlyPaintedEntries<Entry> entries_;
  std::uint64_t facesDrawn_ = 0;
  look::SymbolPixmaps symbols_;
};

// How many rooms keep their photos: several screenfuls of rows.
inline constexpr std::size_t kRoomListAvatarMemory = 96;

}  // namespace corvane::app::desktop
