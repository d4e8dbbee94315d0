#pragma once
// People's avatars painted by a list's delegate, without a widget per row: the face comes from the
// components' rules and drawing, the photo is loaded for the people painted, keyed by their photo's
// version like PersonAvatar's own load, and each face is kept as painted last (drawn again only
// when what it shows, the appearance, the size or the pixel ratio changes). A bounded number of
// people are kept; the least recently painted go first. A presence dot where the row asks for one
// (a list of people to choose), none where it shows who wrote.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QPainter>

#include "app/desktop/components/Avatars.h"
#include "app/desktop/components/KeptFaces.h"
#include "app/look/SymbolPixmaps.h"

namespace corvane::app::desktop {

class ListPersonAvatars {
 public:
  // `photoArrived` is told whose photo came, to repaint the rows that show them.
  ListPersonAvatars(ComponentContext context, std::function<void(const std::string& user)> photoArrived);
  ~ListPersonAvatars();
  ListPersonAvatars(const ListPersonAvatars&) = delete;
  ListPersonAvatars& operator=(const ListPersonAvatars&) = delete;

  // Paints the person's avatar into `square` and starts the load of their photo when one is missing;
  // with `online`, the dot of the person's presence, as the signed-in facts tell it, when they are
  // online.
  void paint(QPainter& painter, const QRectF& square, const std::string& user, look::Appearance appearance,
             bool online = false);

  // The person's face as painted last (none before), for tests.
  std::optional<PersonFace> face(const std::string& user) const;
  std::size_t rememberedPeople() const { return entries_.size(); }
  // How many faces were drawn (the others were copied from the last paint), for tests.
  std::uint64_t facesDrawn() const { return facesDrawn_; }

  static constexpr std::size_t kMemory = 96;

 private:
  // Everything a face's pixels depend on besides where it lands.
  struct FaceKey {
    PersonFace face;
    qint64 photo = 0;  // the photo's cache key; 0 without one
    std::optional<QRgb> dot;
    look::Appearance appearance = look::Appearance::light;
    bool operator==(const FaceKey&) const = default;
  };
  struct Entry {
    explicit Entry(async::Executor& main) : load(main) {}
    KeyedLoad<std::optional<QImage>> load;
    std::optional<QImage> photo;
    std::optional<PersonFace> face;
    KeptFace<FaceKey> kept;
  };

  ComponentContext context_;
  std::function<void(const std::string&)> photoArrived_;
  RecentlyPaintedEntries<Entry> entries_{kMemory};
  std::uint64_t facesDrawn_ = 0;
  look::SymbolPixmaps symbols_;
};

}  // namespace corvane::app::desktop
