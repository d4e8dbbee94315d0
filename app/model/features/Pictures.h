#pragma once
// The pictures the screens show and the photos people set: a room's photo, decrypted image
// attachments, people's profile photos and the person's own, and the caches that keep what was
// read. Every wait goes through the session scope: a picture that arrives for an ended session is
// neither kept nor shown.
#include <QImage>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/async/Executor.h"
#include "app/async/Task.h"
#include "app/kit/http/Bytes.h"
#include "app/model/Failure.h"
#include "app/model/PictureCache.h"
#include "app/model/SessionAccess.h"
#include "app/model/values/FileRef.h"

namespace corvane::app::model {

class PeopleRoster;

class Pictures {
 public:
  // Brings a room up to date.
  using RoomOpener = std::function<async::Task<Done>(std::string room)>;

  // Pictures are read on `pool` at `devicePixelRatio` pixels per point; `people` gives the photo
  // versions and is read again after a change of the person's own; `openRoom` brings a room up to
  // date once its photo is announced.
  Pictures(SessionAccess access, PeopleRoster& people, RoomOpener openRoom, async::Executor* pool,
           double devicePixelRatio)
      : access_(access),
        people_(people),
        openRoom_(std::move(openRoom)),
        pool_(pool),
        devicePixelRatio_(devicePixelRatio) {}

  // The picture goes up encrypted and is announced in the room, which is then opened. Without a
  // session nothing is sent and the answer is a cancellation.
  async::Task<Done> setRoomPhoto(std::string room, kit::Bytes jpeg);
  // Decrypted once per file and digest, read on the pool at the size a thumbnail is drawn, then
  // from the cache; none when it is no picture that is read (remembered, so it is not fetched
  // again), when its bytes are not the size the sender declared, or when fetching it failed.
  async::Task<std::optional<QImage>> image(std::string room, FileRef file);
  // Fetched once per user and photo version, read on the pool at the size an avatar is drawn;
  // none without a photo.
  async::Task<std::optional<QImage>> avatarImage(std::string user);
  // An opened file's picture for its preview, read on the pool; none when it is no picture read.
  async::Task<std::optional<QImage>> previewPicture(kit::Bytes bytes);
  // Saved, then the people reloaded; a status other than 2xx is refused as not saved.
  async::Task<Done> setProfilePhoto(kit::Bytes jpeg);
  async::Task<Done> removeProfilePhoto();

  // Bounded by bytes: decrypted attachment pictures by (file id, sha256), and people's photos
  // under "<user>:<version>". Both belong to the account whose session read them.
  PictureCache<std::pair<std::string, std::string>>& images() { return images_; }
  PictureCache<std::string>& photos() { return photos_; }
  void clearCaches() {
    images_.clear();
    photos_.clear();
  }

 private:
  SessionAccess access_;
  PeopleRoster& people_;
  RoomOpener openRoom_;
  async::Executor* pool_;
  double devicePixelRatio_;
  PictureCache<std::pair<std::string, std::string>> images_{kAttachmentPictureBytes};
  PictureCache<std::string> photos_{kAvatarPictureBytes};
};

}  // namespace corvane::app::model
