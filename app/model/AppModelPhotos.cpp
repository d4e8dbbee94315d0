// Pictures the screens show: a room's photo, decrypted image attachments, people's profile photos
// and the person's own, with the caches that keep them and the people reload after a change.
#include <exception>
#include <string>
#include <utility>

#include "app/async/Cancellation.h"
#include "app/bridge/SessionRecords.h"
#include "app/kit/service/APIError.h"
#include "app/kit/service/APIPath.h"
#include "app/kit/service/UserMessage.h"
#include "app/model/AppModel.h"
#include "app/model/PictureReader.h"

namespace corvane::app::model {

namespace {

const std::string kPhotoNotSavedText = "Your photo could not be saved.";

AppModel* modelHoldingPhotos(const std::weak_ptr<ModelAnchor>& anchor) {
  const auto held = anchor.lock();
  return held ? held->model : nullptr;
}

bool isCancelledPhotoTask(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const async::CancelledError&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::string_view photoAnswerText(const kit::Bytes& body) {
  return {reinterpret_cast<const char*>(body.data()), body.size()};
}

// The failure of a setting operation, shown unless the caller's task was cancelled; false always.
bool showPhotoFailure(AppModel& model, const std::exception_ptr& failure) {
  if (!isCancelledPhotoTask(failure)) model.notices().error.set(kit::userMessage(failure));
  return false;
}

async::Task<bool> runSetRoomPhoto(std::weak_ptr<ModelAnchor> anchor, std::string room, kit::Bytes jpeg) {
  AppModel* model = modelHoldingPhotos(anchor);
  if (!model || !model->session()) co_return false;
  const std::shared_ptr<bridge::ChatSessionProtocol> session = model->session();
  const std::uint64_t generation = model->sessionGeneration();
  std::exception_ptr failure;
  bool sent = false;
  try {
    const std::string fileText = co_await session->uploadFile(room, std::move(jpeg), "room.jpg", "image/jpeg");
    Decoded<FileRef> file = decodeFileRef(fileText);
    if (!file) throw kit::APIError::decoding(file.error().message);
    Payload change;
    change.kind = MessageKind::roomState;
    change.icon = RoomIcon{RoomIcon::Image{std::move(*file)}};
    model = modelHoldingPhotos(anchor);
    // The room belongs to a session that has ended: nothing goes out through it any more.
    if (model && model->sessionGeneration() == generation) {
      co_await session->send(room, change.json());
      sent = true;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  model = modelHoldingPhotos(anchor);
  if (!model || model->sessionGeneration() != generation) co_return false;
  if (failure) co_return showPhotoFailure(*model, failure);
  if (!sent) co_return false;
  co_await model->openRoom(room);
  co_return true;
}

async::Task<std::optional<QImage>> runAttachmentImage(std::weak_ptr<ModelAnchor> anchor, std::string room,
                                                      FileRef file) {
  AppModel* model = modelHoldingPhotos(anchor);
  if (!model) co_return std::nullopt;
  // The digest is part of the key: a reference that names a cached file with another digest gets
  // its own decryption, which the core checks against that digest.
  const std::pair<std::string, std::string> key{file.fileId, file.sha256};
  if (const std::optional<QImage>* found = model->account().images.find(key)) co_return *found;
  const std::uint64_t generation = model->sessionGeneration();
  // The size is the sender's word, and the thumbnail rule trusted it: a larger file is never
  // fetched for showing, and bytes of another length are never decoded.
  const std::int64_t declaredSize = file.size;
  if (declaredSize <= 0 || declaredSize > kMaxPictureFileSize) co_return std::nullopt;
  std::optional<kit::Bytes> bytes;
  try {
    bytes = co_await model->openFile(std::move(room), std::move(file));
  } catch (...) {
    // The view shows its placeholder.
  }
  model = modelHoldingPhotos(anchor);
  if (!bytes || !model || model->sessionGeneration() != generation) co_return std::nullopt;
  std::optional<QImage> picture;
  if (bytes->size() == static_cast<std::uint64_t>(declaredSize)) {
    const QSize box = pixelsOf(kAttachmentPictureBox, model->devicePixelRatio());
    picture = co_await readPictureOn(model->pool(), std::move(*bytes), box, PictureFit::inside);
    model = modelHoldingPhotos(anchor);
    if (!model || model->sessionGeneration() != generation) co_return std::nullopt;
  }
  // A refusal is kept too: the same file is not fetched and read again each time it is shown.
  model->account().images.insert(key, picture);
  co_return picture;
}

async::Task<std::optional<QImage>> runAvatarImage(std::weak_ptr<ModelAnchor> anchor, std::string user) {
  AppModel* model = modelHoldingPhotos(anchor);
  if (!model) co_return std::nullopt;
  const std::optional<std::int64_t> version = model->avatarVersion(user);
  if (!version) co_return std::nullopt;
  const std::string key = user + ":" + std::to_string(*version);
  if (const std::optional<QImage>* found = model->account().photos.find(key)) co_return *found;
  const std::shared_ptr<kit::ChatTransport> transport = model->transport();
  if (!transport) co_return std::nullopt;
  const std::uint64_t generation = model->sessionGeneration();
  std::optional<kit::HTTPResponse> answer;
  try {
    // One path segment whatever the id holds; an id that cannot be one ("", ".", "..") asks nothing.
    std::string path = kit::apiPath("/avatars/{}", {user}) + "?v=" + std::to_string(*version);
    answer = co_await transport->send("GET", std::move(path), std::nullopt, "application/json");
  } catch (...) {
    // The view draws initials.
  }
  model = modelHoldingPhotos(anchor);
  if (!answer || answer->status != 200 || !model || model->sessionGeneration() != generation) co_return std::nullopt;
  const int side = kAvatarPictureSide;
  const QSize box = pixelsOf(QSize(side, side), model->devicePixelRatio());
  std::optional<QImage> picture = co_await readPictureOn(model->pool(), std::move(answer->body), box, PictureFit::covering);
  model = modelHoldingPhotos(anchor);
  if (!model || model->sessionGeneration() != generation) co_return std::nullopt;
  // A refusal is kept too: the version's photo is not fetched and read again each time it is shown.
  model->account().photos.insert(key, picture);
  co_return picture;
}

async::Task<bool> runSetProfilePhoto(std::weak_ptr<ModelAnchor> anchor, kit::Bytes jpeg) {
  AppModel* model = modelHoldingPhotos(anchor);
  if (!model) co_return false;
  const std::shared_ptr<kit::ChatTransport> transport = model->transport();
  const std::uint64_t generation = model->sessionGeneration();
  std::exception_ptr failure;
  try {
    if (!transport) throw bridge::NativeError::state("Not open");
    const kit::HTTPResponse answer = co_await transport->send("PUT", "/me/avatar", std::move(jpeg), "image/jpeg");
    if (answer.status < 200 || answer.status > 299) throw bridge::NativeError::refused(kPhotoNotSavedText);
  } catch (...) {
    failure = std::current_exception();
  }
  model = modelHoldingPhotos(anchor);
  if (!model || model->sessionGeneration() != generation) co_return false;
  if (failure) co_return showPhotoFailure(*model, failure);
  co_await model->reloadPeople();
  co_return true;
}

async::Task<bool> runRemoveProfilePhoto(std::weak_ptr<ModelAnchor> anchor) {
  AppModel* model = modelHoldingPhotos(anchor);
  if (!model) co_return false;
  const std::uint64_t generation = model->sessionGeneration();
  std::exception_ptr failure;
  try {
    co_await model->apiRequest("DELETE", "/me/avatar");
  } catch (...) {
    failure = std::current_exception();
  }
  model = modelHoldingPhotos(anchor);
  if (!model || model->sessionGeneration() != generation) co_return false;
  if (failure) co_return showPhotoFailure(*model, failure);
  co_await model->reloadPeople();
  co_return true;
}

async::Task<void> runReloadPeople(std::weak_ptr<ModelAnchor> anchor) {
  AppModel* model = modelHoldingPhotos(anchor);
  if (!model) co_return;
  const std::uint64_t generation = model->sessionGeneration();
  std::optional<kit::Bytes> answer;
  try {
    answer = co_await model->apiRequest("GET", "/people");
  } catch (...) {
    // The people shown stay as they are.
  }
  model = modelHoldingPhotos(anchor);
  if (!answer || !model || model->sessionGeneration() != generation) co_return;
  Decoded<People> decoded = decodePeople(photoAnswerText(*answer));
  if (!decoded) co_return;
  std::map<std::string, Person> people;
  // The first entry of a user counts.
  for (Person& person : decoded->people) people.emplace(person.userId, std::move(person));
  model->directory().people.set(std::move(people));
  model->presenceBoard().forgetUnknownPresence(model->directory());
}

}  // namespace

async::Task<bool> AppModel::setRoomPhoto(std::string room, kit::Bytes jpeg) {
  return runSetRoomPhoto(anchor_, std::move(room), std::move(jpeg));
}

async::Task<std::optional<QImage>> AppModel::image(std::string room, FileRef file) {
  return runAttachmentImage(anchor_, std::move(room), std::move(file));
}

std::optional<std::int64_t> AppModel::avatarVersion(const std::string& user) const {
  const auto found = people().find(user);
  return found != people().end() ? found->second.avatar : std::nullopt;
}

async::Task<std::optional<QImage>> AppModel::avatarImage(std::string user) {
  return runAvatarImage(anchor_, std::move(user));
}

async::Task<std::optional<QImage>> AppModel::previewPicture(kit::Bytes bytes) {
  return readPictureOn(services_.pool, std::move(bytes));
}

async::Task<bool> AppModel::setProfilePhoto(kit::Bytes jpeg) { return runSetProfilePhoto(anchor_, std::move(jpeg)); }

async::Task<bool> AppModel::removeProfilePhoto() { return runRemoveProfilePhoto(anchor_); }

async::Task<void> AppModel::reloadPeople() { return runReloadPeople(anchor_); }

}  // namespace corvane::app::model
