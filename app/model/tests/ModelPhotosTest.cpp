// Pictures: room photos, attachment pictures and their cache, avatars, the person's own photo,
// the people reload, and GIFs.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <array>
#include <cstdint>

#include "app/model/PictureReader.h"
#include "app/model/tests/AccountCore.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::model::testing {
namespace {

kit::Bytes pngOf(int width, int height) {
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(Qt::red);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(picture.save(&buffer, "PNG"));
  return kit::Bytes(data.begin(), data.end());
}

void appendBigEndian(kit::Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t pngChunkCrc(const kit::Bytes& bytes, std::size_t from) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void appendPngChunk(kit::Bytes& out, std::string_view type, const kit::Bytes& data) {
  appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  appendBigEndian(out, pngChunkCrc(out, start));
}

// A valid black-and-white PNG of the given size, small on disk however large its pixels.
kit::Bytes hugePng(std::uint32_t side) {
  kit::Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  kit::Bytes header;
  appendBigEndian(header, side);
  appendBigEndian(header, side);
  header.insert(header.end(), {1, 0, 0, 0, 0});  // 1 bit grey, no interlace
  appendPngChunk(out, "IHDR", header);
  const std::size_t rowBytes = 1 + (side + 7) / 8;
  const QByteArray raw(static_cast<qsizetype>(rowBytes * side), '\0');
  const QByteArray packed = qCompress(raw, 9);
  appendPngChunk(out, "IDAT", kit::Bytes(packed.begin() + 4, packed.end()));  // without Qt's length prefix
  appendPngChunk(out, "IEND", {});
  return out;
}

kit::Bytes bytesOf(std::string_view text) { return kit::Bytes(text.begin(), text.end()); }

FileRef pictureRef(std::string id, std::string sha, std::int64_t size = 10) {
  return FileRef{std::move(id), "key", std::move(sha), "p.png", size, "image/png"};
}

TEST(PictureReading, UnreadableOrTooLargePicturesGiveNoneOthersAreBounded) {
  EXPECT_FALSE(readPicture({}));
  EXPECT_FALSE(readPicture(bytesOf("not a picture")));
  const auto small = readPicture(pngOf(3, 2));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->size(), QSize(3, 2));
  const auto wide = readPicture(pngOf(5000, 100));
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->size(), QSize(kMaxPictureSide, 81));
  // Pixels beyond 64 MiB are never decoded.
  EXPECT_FALSE(readPicture(hugePng(20000)));
  EXPECT_FALSE(readPicture(hugePng(4100)));
  const auto withinLimit = readPicture(hugePng(4000));
  ASSERT_TRUE(withinLimit);
  EXPECT_EQ(withinLimit->size(), QSize(4000, 4000));
}

class ModelPhotosTest : public ModelFixture {
 protected:
  void SetUp() override {
    makeCore = [](Log coreLog) { return std::make_shared<AccountCore>(std::move(coreLog)); };
    openReady();
    http->sent.clear();
  }
  AccountCore& core() { return dynamic_cast<AccountCore&>(*cores.back()); }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const kit::HTTPRequest& request : http->sent) {
      out.push_back(request.method + " " + request.url.substr(std::string("https://chat.test/api/chat/v1").size()));
    }
    return out;
  }
  void withPeople(std::vector<Person> people) {
    std::map<std::string, Person> byId;
    for (Person& person : people) byId.emplace(person.userId, std::move(person));
    model->directory().people.set(std::move(byId));
  }
};

// ---- Attachment pictures

TEST_F(ModelPhotosTest, AnAttachmentIsDecryptedOncePerFileAndDigest) {
  const auto png = pngOf(4, 4);
  const auto pngSize = static_cast<std::int64_t>(png.size());
  const FileRef file = pictureRef("file1", "sha-a", pngSize);
  core().files[file.json()] = png;
  const auto first = outcomeOf(model->image("r1", file));
  ASSERT_TRUE(first.value && *first.value);
  EXPECT_EQ((*first.value)->size(), QSize(4, 4));
  const auto again = outcomeOf(model->image("r1", file));
  const auto otherRoom = outcomeOf(model->image("r2", file));
  ASSERT_TRUE(again.value && *again.value && otherRoom.value && *otherRoom.value);
  EXPECT_EQ(core().downloads.size(), 1u);

  // The same file id with another digest is not served the checked picture.
  const FileRef otherDigest = pictureRef("file1", "sha-b", pngSize);
  const auto different = outcomeOf(model->image("r1", otherDigest));
  ASSERT_TRUE(different.value);
  EXPECT_FALSE(*different.value);
  ASSERT_EQ(core().downloads.size(), 2u);
  EXPECT_EQ(core().downloads[1].second, otherDigest.json());
}

TEST_F(ModelPhotosTest, UnreadableOrFailedAttachmentsCacheNothing) {
  const FileRef file = pictureRef("file2", "sha");
  core().files[file.json()] = bytesOf("GIF89a but not really");
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto outcome = outcomeOf(model->image("r1", file));
    ASSERT_TRUE(outcome.value);
    EXPECT_FALSE(*outcome.value);
  }
  EXPECT_EQ(core().downloads.size(), 2u);
  EXPECT_TRUE(model->account().images.empty());
  EXPECT_FALSE(model->error());

  const FileRef huge = pictureRef("file3", "sha");
  core().files[huge.json()] = hugePng(20000);
  const auto tooLarge = outcomeOf(model->image("r1", huge));
  ASSERT_TRUE(tooLarge.value);
  EXPECT_FALSE(*tooLarge.value);

  const auto missing = outcomeOf(model->image("r1", pictureRef("missing", "sha")));
  ASSERT_TRUE(missing.value);
  EXPECT_FALSE(*missing.value);
  EXPECT_TRUE(model->account().images.empty());
  EXPECT_FALSE(model->error());
}

// ---- Avatars

TEST_F(ModelPhotosTest, AvatarsAreFetchedByEncodedIdAndVersionOnceAndOnlyForAStatusOf200) {
  withPeople({Person{"a b/c", "Ann", 3, {}}, Person{"nophoto", "No", {}, {}}});
  EXPECT_EQ(model->avatarVersion("a b/c"), 3);
  EXPECT_FALSE(model->avatarVersion("nophoto"));
  EXPECT_FALSE(model->avatarVersion("stranger"));

  const auto none = outcomeOf(model->avatarImage("nophoto"));
  ASSERT_TRUE(none.value);
  EXPECT_FALSE(*none.value);
  EXPECT_TRUE(http->sent.empty());

  for (const int status : {201, 304, 404}) {
    http->respond = [status](const kit::HTTPRequest&) { return GatedHttp::answer(status, "x"); };
    const auto outcome = outcomeOf(model->avatarImage("a b/c"));
    ASSERT_TRUE(outcome.value);
    EXPECT_FALSE(*outcome.value) << status;
  }
  ASSERT_FALSE(http->sent.empty());
  EXPECT_EQ(http->sent[0].url, "https://chat.test/api/chat/v1/avatars/a%20b%2Fc?v=3");
  EXPECT_TRUE(http->sent[0].body.empty());
  EXPECT_FALSE(kit::HTTPResponse(0, http->sent[0].headers, {}).header("Content-Type"));

  const kit::Bytes png = pngOf(2, 2);
  http->respond = [png](const kit::HTTPRequest&) { return kit::HTTPResponse{200, {}, png}; };
  http->sent.clear();
  ASSERT_TRUE(*outcomeOf(model->avatarImage("a b/c")).value);
  ASSERT_TRUE(*outcomeOf(model->avatarImage("a b/c")).value);
  EXPECT_EQ(http->sent.size(), 1u);
  EXPECT_TRUE(model->account().photos.contains("a b/c:3"));

  // A new version is a new key.
  withPeople({Person{"a b/c", "Ann", 4, {}}});
  ASSERT_TRUE(*outcomeOf(model->avatarImage("a b/c")).value);
  EXPECT_EQ(http->sent.size(), 2u);
  EXPECT_EQ(model->account().photos.size(), 2u);
}

TEST_F(ModelPhotosTest, AnAvatarAnsweredAfterAResetIsNotCached) {
  withPeople({Person{"u2", "Bo", 1, {}}});
  const kit::Bytes png = pngOf(2, 2);
  http->respond = [png](const kit::HTTPRequest&) { return kit::HTTPResponse{200, {}, png}; };
  http->gate.closed = true;
  auto result = std::make_shared<std::optional<QImage>>();
  async::start<std::optional<QImage>>(main, model->avatarImage("u2"),
                                      [result](async::detail::Outcome<std::optional<QImage>> outcome) {
                                        if (outcome.value) *result = *outcome.value;
                                      });
  main.drain();
  model->resetSession();
  ASSERT_EQ(http->gate.waiting.size(), 1u);
  http->gate.waiting.front().resolve(kit::HTTPResponse{200, {}, png});
  http->gate.waiting.clear();
  main.drain();
  EXPECT_FALSE(*result);
  EXPECT_TRUE(model->account().photos.empty());
}

// ---- The person's own photo and the people

TEST_F(ModelPhotosTest, SavingTheProfilePhotoReloadsPeopleOrSaysItCouldNotBeSaved) {
  const kit::Bytes jpeg = bytesOf("\xFF\xD8jpeg");
  http->route({{"PUT /me/avatar", GatedHttp::answer(413, R"({"message":"too big"})")}});
  const auto refused = outcomeOf(model->setProfilePhoto(jpeg));
  ASSERT_TRUE(refused.value);
  EXPECT_FALSE(*refused.value);
  EXPECT_EQ(model->error(), "Your photo could not be saved.");
  ASSERT_EQ(http->sent.size(), 1u);
  EXPECT_EQ(http->sent[0].body, jpeg);
  EXPECT_EQ(kit::HTTPResponse(0, http->sent[0].headers, {}).header("Content-Type"), "image/jpeg");

  model->notices().error.set(std::nullopt);
  http->route({{"PUT /me/avatar", GatedHttp::answer(200, "")},
               {"GET /people", GatedHttp::answer(200, R"({"people":[{"userId":"u1","avatar":2}]})")}});
  const auto saved = outcomeOf(model->setProfilePhoto(jpeg));
  ASSERT_TRUE(saved.value);
  EXPECT_TRUE(*saved.value);
  EXPECT_EQ(paths().back(), "GET /people");
  EXPECT_EQ(model->avatarVersion("u1"), 2);
  EXPECT_FALSE(model->error());
}

TEST_F(ModelPhotosTest, RemovingTheProfilePhotoShowsTheServicesMessageOrReloadsPeople) {
  http->route({{"DELETE /me/avatar", GatedHttp::answer(404, R"({"message":"gone"})")}});
  const auto refused = outcomeOf(model->removeProfilePhoto());
  ASSERT_TRUE(refused.value);
  EXPECT_FALSE(*refused.value);
  EXPECT_EQ(model->error(), "Gone");
  EXPECT_EQ(paths(), (std::vector<std::string>{"DELETE /me/avatar"}));

  http->route({{"DELETE /me/avatar", GatedHttp::answer(204, "")},
               {"GET /people", GatedHttp::answer(200, R"({"people":[{"userId":"u1"}]})")}});
  const auto removed = outcomeOf(model->removeProfilePhoto());
  ASSERT_TRUE(removed.value);
  EXPECT_TRUE(*removed.value);
  EXPECT_EQ(paths().back(), "GET /people");
}

TEST_F(ModelPhotosTest, ReloadingPeopleKeepsTheFirstEntryOfAUserAndKeepsThemOnFailure) {
  http->route({{"GET /people", GatedHttp::answer(200, R"({"people":[{"userId":"u1","name":"First"},{"userId":"u2"},)"
                                                      R"({"userId":"u1","name":"Second"}]})")}});
  ASSERT_TRUE(run(model->reloadPeople()));
  ASSERT_EQ(model->people().size(), 2u);
  EXPECT_EQ(model->people().at("u1").name, "First");

  for (const auto& answer : {GatedHttp::answer(500, ""), GatedHttp::answer(200, R"({"people":"x"})")}) {
    http->route({{"GET /people", answer}});
    ASSERT_TRUE(run(model->reloadPeople()));
    EXPECT_EQ(model->people().size(), 2u);
    EXPECT_FALSE(model->error());
  }
}

TEST_F(ModelPhotosTest, PeopleOrGifsAnsweredAfterAResetAreDropped) {
  http->route({{"GET /people", GatedHttp::answer(200, R"({"people":[{"userId":"u9"}]})")},
               {"GET /gifs?q=cat", GatedHttp::answer(200, R"({"gifs":[{"id":"g","url":"https://g.test/1",)"
                                                          R"("width":1,"height":1}]})")}});
  http->gate.closed = true;
  const auto peopleEnded = begin(model->reloadPeople());
  auto gifs = std::make_shared<std::optional<std::vector<GifRef>>>();
  async::start<std::vector<GifRef>>(main, model->searchGifs("cat"),
                                    [gifs](async::detail::Outcome<std::vector<GifRef>> outcome) {
                                      if (outcome.value) *gifs = *outcome.value;
                                    });
  main.drain();
  ASSERT_EQ(http->gate.waiting.size(), 2u);
  model->resetSession();
  for (std::size_t i = 0; i < http->sent.size(); ++i) http->gate.waiting[i].resolve(http->respond(http->sent[i]));
  http->gate.waiting.clear();
  main.drain();
  EXPECT_TRUE(*peopleEnded);
  EXPECT_TRUE(model->people().empty());
  ASSERT_TRUE(*gifs);
  EXPECT_TRUE((*gifs)->empty());
}

// ---- Room photos

TEST_F(ModelPhotosTest, ARoomPhotoIsUploadedAnnouncedAsTheRoomsImageAndTheRoomOpened) {
  core().uploadAnswer = R"({"fileId":"f9","key":"k9","sha256":"s9","name":"room.jpg","size":3,"type":"image/jpeg"})";
  const std::uint64_t openings = model->started().roomOpenings;
  const auto outcome = outcomeOf(model->setRoomPhoto("r1", bytesOf("jpg")));
  ASSERT_TRUE(outcome.value);
  EXPECT_TRUE(*outcome.value);
  ASSERT_EQ(core().uploads.size(), 1u);
  EXPECT_EQ(core().uploads[0].room, "r1");
  EXPECT_EQ(core().uploads[0].bytes, bytesOf("jpg"));
  EXPECT_EQ(core().uploads[0].name, "room.jpg");
  EXPECT_EQ(core().uploads[0].mime, "image/jpeg");
  ASSERT_EQ(core().sends.size(), 1u);
  EXPECT_EQ(core().sends[0].first, "r1");
  EXPECT_EQ(core().sends[0].second,
            R"({"kind":"room-state","icon":{"kind":"image","file":{"fileId":"f9","key":"k9","sha256":"s9",)"
            R"("name":"room.jpg","size":3,"type":"image/jpeg"}}})");
  EXPECT_EQ(model->started().roomOpenings, openings + 1);
}

TEST_F(ModelPhotosTest, ARoomPhotoFailsWithoutASessionOrWhenTheUploadFails) {
  core().uploadFailure = std::make_exception_ptr(bridge::NativeError::http(413, "The file is too large."));
  const auto failed = outcomeOf(model->setRoomPhoto("r1", bytesOf("jpg")));
  ASSERT_TRUE(failed.value);
  EXPECT_FALSE(*failed.value);
  EXPECT_TRUE(core().sends.empty());
  EXPECT_EQ(model->error(), "The file is too large.");

  core().uploadFailure = std::make_exception_ptr(async::CancelledError());
  model->notices().error.set(std::nullopt);
  EXPECT_FALSE(*outcomeOf(model->setRoomPhoto("r1", bytesOf("jpg"))).value);
  EXPECT_FALSE(model->error());

  core().uploadFailure = nullptr;
  core().uploadAnswer = R"({"fileId":"f9"})";
  EXPECT_FALSE(*outcomeOf(model->setRoomPhoto("r1", bytesOf("jpg"))).value);
  EXPECT_TRUE(core().sends.empty());
  EXPECT_TRUE(model->error());

  model->resetSession();
  model->notices().error.set(std::nullopt);
  const std::size_t uploads = core().uploads.size();
  EXPECT_FALSE(*outcomeOf(model->setRoomPhoto("r1", bytesOf("jpg"))).value);
  EXPECT_EQ(core().uploads.size(), uploads);
  EXPECT_FALSE(model->error());
}

// ---- GIFs

TEST_F(ModelPhotosTest, GifSearchEncodesTheTrimmedQueryAndReadsTheOptionalList) {
  struct SearchCase {
    std::string query;
    std::string path;
  };
  const std::vector<SearchCase> cases = {
      {"  cats & dogs+1 ", "/gifs?q=cats%20%26%20dogs%2B1"},
      {"   ", "/gifs?q="},
      {"\tq=1\t", "/gifs?q=q%3D1"},
      {"\nline\n", "/gifs?q=%0Aline%0A"},
  };
  for (const SearchCase& item : cases) {
    http->route({{"GET " + item.path, GatedHttp::answer(200, item.query == "   " ? R"({"gifs":null})" : "{}")}});
    const auto outcome = outcomeOf(model->searchGifs(item.query));
    ASSERT_TRUE(outcome.value) << item.query;
    EXPECT_TRUE(outcome.value->empty());
  }

  http->route(
      {{"GET /gifs?q=cat", GatedHttp::answer(200, R"({"gifs":[{"id":"g1","url":"https://gifs.test/1.gif","width":10,)"
                                                  R"("height":8,"title":"Cat"}]})")}});
  const auto found = outcomeOf(model->searchGifs("cat"));
  ASSERT_TRUE(found.value);
  ASSERT_EQ(found.value->size(), 1u);
  EXPECT_EQ((*found.value)[0].url, "https://gifs.test/1.gif");

  for (const auto& answer : {GatedHttp::answer(200, "not json"), GatedHttp::answer(200, R"({"gifs":3})"),
                             GatedHttp::answer(500, R"({"message":"no gifs today"})")}) {
    http->route({{"GET /gifs?q=cat", answer}});
    EXPECT_TRUE(outcomeOf(model->searchGifs("cat")).failure);
  }
}

TEST_F(ModelPhotosTest, GifMediaIsFetchedOnlyForHttpsAddressesWithTheWholeAddressEncoded) {
  for (const char* address :
       {"http://gifs.test/1.gif", "file:///etc/passwd", "ftp://gifs.test/1.gif", "no scheme", "https-like://x", ""}) {
    const auto outcome = outcomeOf(model->gifData(address));
    ASSERT_TRUE(outcome.value);
    EXPECT_FALSE(*outcome.value) << address;
  }
  EXPECT_TRUE(http->sent.empty());

  http->route({{"GET /gifs/media?u=HTTPS%3A%2F%2Fgifs.test%2Fa%20b.gif%3Fx%3D1", GatedHttp::answer(200, "GIF89a")}});
  const auto fetched = outcomeOf(model->gifData("HTTPS://gifs.test/a b.gif?x=1"));
  ASSERT_TRUE(fetched.value && *fetched.value);
  EXPECT_EQ(**fetched.value, bytesOf("GIF89a"));

  for (const int status : {201, 404}) {
    http->route({{"GET /gifs/media?u=https%3A%2F%2Fg.test%2F1", GatedHttp::answer(status, "GIF89a")}});
    const auto outcome = outcomeOf(model->gifData("https://g.test/1"));
    ASSERT_TRUE(outcome.value);
    EXPECT_FALSE(*outcome.value) << status;
  }
}

}  // namespace
}  // namespace corvane::app::model::testing
