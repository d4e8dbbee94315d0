#include "app/model/features/Pictures.h"

#include <exception>

#include "app/bridge/SessionRecords.h"
#include "app/kit/service/APIError.h"
#include "app/kit/service/APIPath.h"
#include "app/model/AppModel.h"
#include "app/model/PictureReader.h"

namespace corvane::app::model {

namespace {

const std::string kPhotoNotSavedText = "Your photo could not be saved.";

}  // namespace

async::Task<Done> Pictures::setRoomPhoto(std::string room, kit::Bytes jpeg) {
  const std::shared_ptr<SessionScope> scope = model_.scope();
  const std::shared_ptr<bridge::ChatSessionProtocol> session = model_.session();
  if (!session) co_return std::unexpected(Failure::cancelled());
  Outcome<std::string> fileText =
      co_await asOutcome(scope->guard(session->uploadFile(room, std::move(jpeg), "room.jpg", "image/jpeg")));
  if (!fileText) co_return std::unexpected(std::move(fileText.error()));
  Decoded<FileRef> file = decodeFileRef(*fileText);
  if (!file) co_return std::unexpected(Failure::of(std::make_exception_ptr(kit::APIError::decoding(file.error().message))));
  Payload change;
  change.kind = MessageKind::roomState;
  change.icon = RoomIcon{RoomIcon::Image{std::move(*file)}};
  Outcome<bridge::SentMessage> sent = co_await asOutcome(scope->guard(session->send(room, change.json())));
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  // The photo is announced: the room is brought up to date whatever becomes of the session
  // meanwhile, and nothing of this object is used after it.
  (void)co_await model_.roomOpening().open(std::move(room));
  co_return Done{};
}

async::Task<std::optional<QImage>> Pictures::image(std::string room, FileRef file) {
  const std::shared_ptr<SessionScope> scope = model_.scope();
  // The digest is part of the key: a reference that names a cached file with another digest gets
  // its own decryption, which the core checks against that digest.
  const std::pair<std::string, std::string> key{file.fileId, file.sha256};
  if (const std::optional<QImage>* found = images_.find(key)) co_return *found;
  // The size is the sender's word, and the thumbnail rule trusted it: a larger file is never
  // fetched for showing, and bytes of another length are never decoded.
  const std::int64_t declaredSize = file.size;
  if (declaredSize <= 0 || declaredSize > kMaxPictureFileSize) co_return std::nullopt;
  std::optional<QImage> picture;
  try {
    kit::Bytes bytes = co_await scope->guard(model_.sending().openFile(std::move(room), std::move(file)));
    if (bytes.size() == static_cast<std::uint64_t>(declaredSize)) {
      const QSize box = pixelsOf(kAttachmentPictureBox, model_.devicePixelRatio());
      picture = co_await scope->guard(readPictureOn(model_.pool(), std::move(bytes), box, PictureFit::inside));
    }
  } catch (...) {
    // The view shows its placeholder; a failed download is tried again next time.
    co_return std::nullopt;
  }
  // A refusal is kept too: the same file is not fetched and read again each time it is shown.
  images_.insert(key, picture);
  co_return picture;
}

async::Task<std::optional<QImage>> Pictures::avatarImage(std::string user) {
  const std::shared_ptr<SessionScope> scope = model_.scope();
  const std::optional<std::int64_t> version = model_.avatarVersion(user);
  if (!version) co_return std::nullopt;
  const std::string key = user + ":" + std::to_string(*version);
  if (const std::optional<QImage>* found = photos_.find(key)) co_return *found;
  const std::shared_ptr<kit::ChatTransport> transport = model_.transport();
  if (!transport) co_return std::nullopt;
  std::optional<QImage> picture;
  try {
    // One path segment whatever the id holds; an id that cannot be one ("", ".", "..") asks nothing.
    std::string path = kit::apiPath("/avatars/{}", {user}) + "?v=" + std::to_string(*version);
    kit::HTTPResponse answer =
        co_await scope->guard(transport->send("GET", std::move(path), std::nullopt, "application/json"));
    if (answer.status != 200) co_return std::nullopt;
    const QSize box = pixelsOf(QSize(kAvatarPictureSide, kAvatarPictureSide), model_.devicePixelRatio());
    picture = co_await scope->guard(readPictureOn(model_.pool(), std::move(answer.body), box, PictureFit::covering));
  } catch (...) {
    // The view draws initials.
    co_return std::nullopt;
  }
  // A refusal is kept too: the version's photo is not fetched and read again each time it is shown.
  photos_.insert(key, picture);
  co_return picture;
}

async::Task<std::optional<QImage>> Pictures::previewPicture(kit::Bytes bytes) {
  return model_.scope()->guard(readPictureOn(model_.pool(), std::move(bytes)));
}

async::Task<Done> Pictures::setProfilePhoto(kit::Bytes jpeg) {
  const std::shared_ptr<SessionScope> scope = model_.scope();
  const std::shared_ptr<kit::ChatTransport> transport = model_.transport();
  if (!transport) co_return std::unexpected(Failure::notOpen());
  Outcome<kit::HTTPResponse> answer =
      co_await asOutcome(scope->guard(transport->send("PUT", "/me/avatar", std::move(jpeg), "image/jpeg")));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if (answer->status < 200 || answer->status > 299) {
    co_return std::unexpected(Failure{Failure::Kind::refused, kPhotoNotSavedText, answer->status, {}});
  }
  // Saved: the reload keeps the people silently as they are when it fails.
  co_await model_.reloadPeople();
  co_return Done{};
}

async::Task<Done> Pictures::removeProfilePhoto() {
  const std::shared_ptr<SessionScope> scope = model_.scope();
  Outcome<kit::Bytes> answer = co_await asOutcome(scope->guard(model_.apiRequest("DELETE", "/me/avatar")));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_await model_.reloadPeople();
  co_return Done{};
}

}  // namespace corvane::app::model
