// Pictures: room photos, attachment pictures and their cache, avatars, the person's own photo,
// the people reload, and GIFs.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdint>

#include "app/async/ThreadPool.h"
#include "app/async/tests/TestSupport.h"
#include "app/kit/http/TransportError.h"
#include "app/kit/service/UserMessage.h"
#include "app/model/PictureReader.h"
#include "app/model/testing/ModelSeed.h"
#include "app/model/testing/picture_bytes.h"
#include "app/model/tests/AccountCore.h"
#include "app/model/tests/BannerReports.h"
#include "app/model/tests/ModelFixture.h"
#include "app/model/values/PictureFormat.h"

namespace corvane::app::model::testing {
namespace {

// The array the picture helper gives is turned into kit::Bytes, the form that readPicture and the
// download fakes take.
kit::Bytes pngOf(int width, int height) { return bytesOfArray(pngPicture(width, height)); }

// Writes the four bytes from the highest down, the order PNG uses for its lengths, sides and
// checksums: 13 becomes 00 00 00 0D.
void appendBigEndian(kit::Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The CRC-32 that PNG asks for, taken from the given index to the end of the bytes. The caller
// therefore has to ask for it while the chunk is still the last thing in the buffer.
std::uint32_t pngChunkCrc(const kit::Bytes& bytes, std::size_t from) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    crc ^= bytes[i];
    // One bit of the reflected CRC without a branch: 0 - 1 wraps to all ones and lets the
    // polynomial through, 0 - 0 leaves zero and only the shift remains.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Adds one PNG chunk: the length of the data, the four-letter type, the data, then the checksum.
// The length counts the data alone, so an empty IEND chunk has length 0 and still takes 12 bytes.
void appendPngChunk(kit::Bytes& out, std::string_view type, const kit::Bytes& data) {
  appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
  // Taken after the length is written, because the checksum covers the type and the data but not
  // the length.
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  // The checksum is worked out as an argument, before its own bytes are added, so it does not run
  // over itself.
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
  // Each row is one filter byte and then eight pixels to a byte, rounded up. A side of 20000 gives
  // 1 + 2500 = 2501 bytes a row, and a side of 4100 gives 1 + 513 = 514.
  const std::size_t rowBytes = 1 + (side + 7) / 8;
  // All zeros serve for both parts of a row: filter type 0 means the row is stored unfiltered, and
  // grey 0 is black. Such a run also packs very small, which keeps the file itself little.
  const QByteArray raw(static_cast<qsizetype>(rowBytes * side), '\0');
  const QByteArray packed = qCompress(raw, 9);
  // qCompress puts four bytes of uncompressed length before the zlib stream. PNG wants the bare
  // stream, and with the prefix left in the data could not be unpacked.
  appendPngChunk(out, "IDAT", kit::Bytes(packed.begin() + 4, packed.end()));  // without Qt's length prefix
  appendPngChunk(out, "IEND", {});
  return out;
}

kit::Bytes bytesOf(std::string_view text) { return kit::Bytes(text.begin(), text.end()); }

// Awaits a task and stores its answer where the test can look at it later. The task and the shared
// pointer are taken by value, so they live in the coroutine's frame while it waits. The optional
// stays empty until the answer comes, and also if the task throws.
template <class T>
async::Task<void> answerInto(async::Task<T> task, std::shared_ptr<std::optional<T>> into) {
  T answer = co_await std::move(task);
  into->emplace(std::move(answer));
}

// A file reference for a PNG with a fixed key. The size matters where bytes really arrive, since a
// picture whose length differs from the declared one is refused; the default of 10 serves files
// that are not going to be found.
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
  // The longer side comes down to the limit and the other follows at the same ratio: 100 of 5000
  // is a fiftieth of kMaxPictureSide, 81 in whole pixels.
  EXPECT_EQ(wide->size(), QSize(kMaxPictureSide, 81));
  // Pixels beyond 64 MiB are never decoded.
  EXPECT_FALSE(readPicture(hugePng(20000)));
  // The two sides lie close around the limit of 67,108,864 bytes when a pixel takes four: 4100 ×
  // 4100 × 4 is 67,240,000 and is refused, 4000 × 4000 × 4 is 64,000,000 and is read. The files
  // hold one bit a pixel, so the limit has to count decoded pixels and not the packed rows.
  EXPECT_FALSE(readPicture(hugePng(4100)));
  const auto withinLimit = readPicture(hugePng(4000));
  ASSERT_TRUE(withinLimit);
  EXPECT_EQ(withinLimit->size(), QSize(4000, 4000));
}

// Covers the choice of format and the limit on JPEG scans. Several refused cases are well-formed
// pictures of a kind that is not read, so refusing broken bytes alone would not pass.
TEST(PictureReading, OnlyPngJpegAndGifAreReadAndJpegsOfManyScansAreRefused) {
  const QByteArray jpeg = jpegPicture(16, 12);
  struct ReadCase {
    const char* name;
    QByteArray bytes;
    bool read;
  };
  const std::vector<ReadCase> cases = {
      {"png", pngPicture(5, 4), true},
      {"jpeg", jpeg, true},
      {"gif", gifPicture(6, 3, 2), true},
      {"svg", svgPicture(), false},
      {"svg after spaces", QByteArrayLiteral("  \n") + svgPicture(), false},
      {"bmp", encodedPicture(4, 4, "BMP"), false},
      {"progressive jpeg", progressiveJpegPicture(40, 30), true},
      {"jpeg of 101 scans", jpegWithScans(jpeg, 101), false},
      {"jpeg of 2000 scans", jpegWithScans(jpeg, 2000), false},
      {"jpeg cut in its header", jpeg.left(40), false},
  };
  for (const ReadCase& item : cases) {
    // No file name or type is handed over, so the format has to be found from the bytes
    // themselves.
    EXPECT_EQ(readPicture(bytesOfArray(item.bytes)).has_value(), item.read) << item.name;
  }
}

TEST(PictureReading, AnOrdinaryProgressiveJpegIsWithinTheScanLimit) {
  const QByteArray progressive = progressiveJpegPicture(40, 30);
  const auto scans = jpegScanCount(bytesOfArray(progressive));
  ASSERT_TRUE(scans);
  // More than one scan shows that the helper's picture really is progressive; a single-scan file
  // would meet the limit below without testing it.
  EXPECT_GT(*scans, 1u);
  EXPECT_LE(*scans, kMaxJpegScans);
}

// Inside uses the smaller of the two ratios and covering the larger. For 400 × 100, a box of 100 ×
// 100 gives 1/4 and so 100 × 25, while covering 50 × 50 takes 1/2 and so 200 × 50. A ratio above 1
// leaves the picture at its own size.
TEST(PictureReading, APictureIsBroughtDownToItsBoxNeverUp) {
  const kit::Bytes wide = pngOf(400, 100);
  EXPECT_EQ(readPicture(wide, QSize(100, 100), PictureFit::inside)->size(), QSize(100, 25));
  EXPECT_EQ(readPicture(wide, QSize(50, 50), PictureFit::covering)->size(), QSize(200, 50));
  EXPECT_EQ(readPicture(wide, QSize(1000, 1000), PictureFit::inside)->size(), QSize(400, 100));
  // With no fit named the picture goes inside the box: 64/640 is the smaller ratio and gives 64 ×
  // 48, where covering would have kept a height of 64.
  EXPECT_EQ(readPicture(bytesOfArray(jpegPicture(640, 480)), QSize(64, 64))->size(), QSize(64, 48));
  EXPECT_EQ(pixelsOf(kAttachmentPictureBox, 2), QSize(480, 600));
  // A screen ratio below 1 does not shrink the box: 30 points at 0.5 stay 30 pixels, not 15.
  EXPECT_EQ(pixelsOf(QSize(30, 30), 0.5), QSize(30, 30));
}

// Runs one read on a real worker thread, unlike the fixture tests below, which hold and release a
// pool by hand. The executor in between writes down which thread ran the job.
TEST(PictureReading, APictureIsReadOnAPoolThread) {
  async::ThreadPool workers(1);
  // Notes the thread of each job that the workers run.
  class NotingPool final : public async::Executor {
   public:
    explicit NotingPool(async::Executor& inner) : inner_(inner) {}
    void post(async::Job job) override {
      inner_.post([this, job = std::move(job)]() mutable {
        // Noted before the job runs, so the id is already there when the job's answer reaches the
        // test. The vector has no lock: the single worker writes it, and the test looks at it
        // after the read has ended.
        threads.push_back(std::this_thread::get_id());
        job();
      });
    }
    std::vector<std::thread::id> threads;

   private:
    async::Executor& inner_;
  } pool(workers);
  kit::testing::ManualExecutor main;
  std::atomic<bool> ended = false;
  std::optional<QImage> read;
  async::start<std::optional<QImage>>(main, readPictureOn(&pool, pngOf(8, 8)),
                                      [&](async::detail::Outcome<std::optional<QImage>> outcome) {
                                        if (outcome.value) read = *outcome.value;
                                        ended = true;
                                      });
  // The read's answer comes back to the main executor from the worker: each job it posts is run as
  // it comes, until the read has ended.
  while (!ended && main.waitForJob(async::testing::kHangGuard)) main.drain();
  ASSERT_TRUE(ended);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), QSize(8, 8));
  ASSERT_EQ(pool.threads.size(), 1u);
  // The thread that runs this test is also the one draining the main executor, so a different id
  // means the decode happened off it.
  EXPECT_NE(pool.threads[0], std::this_thread::get_id());
}

// Each test starts with an open, ready model whose core is an AccountCore, where files, upload
// answers and failures can be set and downloads, uploads and sends looked up.
class ModelPhotosTest : public ModelFixture {
 protected:
  void SetUp() override {
    // Has to be set before openReady, which opens the model with the core made here. With another
    // kind of core the reference cast in core() would throw.
    makeCore = [](Log coreLog) { return std::make_shared<AccountCore>(std::move(coreLog)); };
    openReady();
    // Drops the requests made while opening, so that sent[0], paths() and the counts start with
    // the test's own requests.
    http->sent.clear();
  }
  AccountCore& core() { return dynamic_cast<AccountCore&>(*cores.back()); }
  // Each request as its method and its path after the service's base address, such as "GET
  // /people". The prefix is cut by length without being compared, so this holds for requests to
  // that base address.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const kit::HTTPRequest& request : http->sent) {
      out.push_back(request.method + " " + request.url.substr(std::string("https://chat.test/api/chat/v1").size()));
    }
    return out;
  }
  // Replaces the whole directory, so a person left out of the list is gone afterwards. Tests call
  // it again with a higher version to stand for a changed photo.
  void withPeople(std::vector<Person> people) {
    std::map<std::string, Person> byId;
    // The key is copied into the map's pair before the person is moved into its value, so the id
    // is still whole when it is read.
    for (Person& person : people) byId.emplace(person.userId, std::move(person));
    seed(*model).directory().people.set(std::move(byId));
  }
};

// ---- Attachment pictures

TEST_F(ModelPhotosTest, AnAttachmentIsDecryptedOncePerFileAndDigest) {
  const auto png = pngOf(4, 4);
  const auto pngSize = static_cast<std::int64_t>(png.size());
  const FileRef file = pictureRef("file1", "sha-a", pngSize);
  // The core finds its bytes by the reference's full JSON, so a reference that differs in one
  // field, such as the digest, finds nothing.
  core().files[file.json()] = png;
  const auto first = outcomeOf(model->pictures().image("r1", file));
  // There are two levels to check: outcome.value holds the task's answer, and that answer is
  // itself empty when there is no picture to show.
  ASSERT_TRUE(first.value && *first.value);
  EXPECT_EQ((*first.value)->size(), QSize(4, 4));
  const auto again = outcomeOf(model->pictures().image("r1", file));
  // The room is not part of the cache key, so the same file in r2 is served without a second
  // download.
  const auto otherRoom = outcomeOf(model->pictures().image("r2", file));
  ASSERT_TRUE(again.value && *again.value && otherRoom.value && *otherRoom.value);
  EXPECT_EQ(core().downloads.size(), 1u);

  // The same file id with another digest is not served the checked picture.
  const FileRef otherDigest = pictureRef("file1", "sha-b", pngSize);
  const auto different = outcomeOf(model->pictures().image("r1", otherDigest));
  ASSERT_TRUE(different.value);
  // The core has no bytes for this reference, so the download fails and the answer is no picture.
  // Had the cache gone by the file id alone, the first picture would have come back with no second
  // download.
  EXPECT_FALSE(*different.value);
  ASSERT_EQ(core().downloads.size(), 2u);
  EXPECT_EQ(core().downloads[1].second, otherDigest.json());
}

TEST_F(ModelPhotosTest, RefusedAttachmentsAreRememberedFailedDownloadsAreNot) {
  // Bytes that are no picture read, or not the size declared, are fetched once and then refused
  // from the cache: a view shown again never starts another download and decode.
  const kit::Bytes notAPicture = bytesOf("GIF89a but not really");
  const kit::Bytes svg = bytesOfArray(svgPicture());
  const kit::Bytes manyScans = bytesOfArray(jpegWithScans(jpegPicture(16, 16), 101));
  const kit::Bytes png = pngOf(4, 4);
  const kit::Bytes huge = hugePng(20000);
  struct RefusalCase {
    const char* name;
    FileRef file;
    kit::Bytes bytes;
  };
  const std::vector<RefusalCase> cases = {
      {"not a picture", pictureRef("f1", "sha", static_cast<std::int64_t>(notAPicture.size())), notAPicture},
      {"svg named .png", pictureRef("f2", "sha", static_cast<std::int64_t>(svg.size())), svg},
      {"101 scans", pictureRef("f3", "sha", static_cast<std::int64_t>(manyScans.size())), manyScans},
      {"too large to decode", pictureRef("f4", "sha", static_cast<std::int64_t>(huge.size())), huge},
      {"more bytes than declared", pictureRef("f5", "sha", static_cast<std::int64_t>(png.size()) - 1), png},
  };
  for (const RefusalCase& item : cases) {
    core().files[item.file.json()] = item.bytes;
    const std::size_t before = core().downloads.size();
    for (int attempt = 0; attempt < 3; ++attempt) {
      const auto outcome = outcomeOf(model->pictures().image("r1", item.file));
      ASSERT_TRUE(outcome.value) << item.name;
      EXPECT_FALSE(*outcome.value) << item.name;
    }
    EXPECT_EQ(core().downloads.size(), before + 1) << item.name;
  }
  EXPECT_FALSE(model->error());

  // A file declared beyond what is shown is never fetched; a failed download is tried again.
  const std::size_t before = core().downloads.size();
  // One byte over the limit, and zero in the next line, are turned away on the declared size
  // before any download starts.
  EXPECT_FALSE(*outcomeOf(model->pictures().image("r1", pictureRef("big", "sha", kMaxPictureFileSize + 1))).value);
  EXPECT_FALSE(*outcomeOf(model->pictures().image("r1", pictureRef("none", "sha", 0))).value);
  EXPECT_EQ(core().downloads.size(), before);
  for (int attempt = 0; attempt < 2; ++attempt) {
    // No bytes are set for this file, so both attempts fail in the download. Nothing is kept under
    // its key, which is why the second attempt downloads again.
    EXPECT_FALSE(*outcomeOf(model->pictures().image("r1", pictureRef("missing", "sha"))).value);
  }
  EXPECT_EQ(core().downloads.size(), before + 2);
  EXPECT_FALSE(model->pictures().images().contains({"missing", "sha"}));
  EXPECT_FALSE(model->error());
}

TEST_F(ModelPhotosTest, PicturesAreReadOnThePoolAndKeptAtTheSizeTheyAreDrawn) {
  // A 2000 × 1000 attachment is kept as a thumbnail of the largest drawn size at the screens' ratio
  // (480 × 600 pixels at 2): 480 × 240.
  const kit::Bytes big = pngOf(2000, 1000);
  const FileRef file = pictureRef("big", "sha", static_cast<std::int64_t>(big.size()));
  core().files[file.json()] = big;
  // While held, the pool collects its jobs without running them, which lets the test look at the
  // moment between download and decode.
  pool.held = true;
  // The outer optional is empty until the task answers, and the inner one is empty if the answer
  // is no picture; the check before release needs to tell these apart.
  auto result = std::make_shared<std::optional<std::optional<QImage>>>();
  async::start<std::optional<QImage>>(main, model->pictures().image("r1", file),
                                      [result](async::detail::Outcome<std::optional<QImage>> outcome) {
                                        if (outcome.value) *result = *outcome.value;
                                      });
  main.drain();
  // Downloaded, and waiting for the pool: nothing was decoded on the main executor.
  EXPECT_EQ(core().downloads.size(), 1u);
  EXPECT_FALSE(*result);
  ASSERT_EQ(pool.waiting.size(), 1u);
  // Releasing runs the decode, but the waiting task goes on from the main executor, so a drain has
  // to follow before the result is there.
  pool.release();
  main.drain();
  ASSERT_TRUE(*result && **result);
  EXPECT_EQ((**result)->size(), QSize(480, 240));
  EXPECT_EQ(model->pictures().images().find({"big", "sha"})->value().size(), QSize(480, 240));

  // An avatar covers its largest drawn square (64 points, 128 pixels): 256 × 128 of 1000 × 500.
  withPeople({Person{"u2", "Bo", 1, {}}});
  const kit::Bytes photo = pngOf(1000, 500);
  http->respond = [photo](const kit::HTTPRequest&) { return kit::HTTPResponse{200, {}, photo}; };
  const std::size_t posted = pool.posted;
  const auto avatar = outcomeOf(model->pictures().avatarImage("u2"));
  ASSERT_TRUE(avatar.value && *avatar.value);
  EXPECT_EQ((*avatar.value)->size(), QSize(256, 128));
  // Compared with the count taken just before, because the attachment above has already used the
  // pool.
  EXPECT_EQ(pool.posted, posted + 1);

  // An opened file's preview is read on the pool too, at its own size.
  const auto preview = outcomeOf(model->pictures().previewPicture(pngOf(30, 20)));
  ASSERT_TRUE(preview.value && *preview.value);
  EXPECT_EQ((*preview.value)->size(), QSize(30, 20));
  EXPECT_EQ(pool.posted, posted + 2);
  EXPECT_FALSE(*outcomeOf(model->pictures().previewPicture(bytesOfArray(svgPicture()))).value);
}

// ---- Avatars

TEST_F(ModelPhotosTest, AvatarsAreFetchedByEncodedIdAndVersionOnceAndOnlyForAStatusOf200) {
  withPeople({Person{"a b/c", "Ann", 3, {}}, Person{"nophoto", "No", {}, {}}});
  EXPECT_EQ(model->peopleRoster().avatarVersion("a b/c"), 3);
  EXPECT_FALSE(model->peopleRoster().avatarVersion("nophoto"));
  EXPECT_FALSE(model->peopleRoster().avatarVersion("stranger"));

  const auto none = outcomeOf(model->pictures().avatarImage("nophoto"));
  ASSERT_TRUE(none.value);
  EXPECT_FALSE(*none.value);
  EXPECT_TRUE(http->sent.empty());

  // None of these counts as a photo, not even 201, though it is a success status. Nothing is
  // remembered for them either: the same version is asked for again below and then found.
  for (const int status : {201, 304, 404}) {
    http->respond = [status](const kit::HTTPRequest&) { return GatedHttp::answer(status, "x"); };
    const auto outcome = outcomeOf(model->pictures().avatarImage("a b/c"));
    ASSERT_TRUE(outcome.value);
    EXPECT_FALSE(*outcome.value) << status;
  }
  ASSERT_FALSE(http->sent.empty());
  // The space becomes %20 and the slash %2F; a bare slash would split the id into two parts of the
  // path. The version goes in the query.
  EXPECT_EQ(http->sent[0].url, "https://chat.test/api/chat/v1/avatars/a%20b%2Fc?v=3");
  EXPECT_TRUE(http->sent[0].body.empty());
  // The request's headers are put into a response just to use its header lookup. A request without
  // a body names no content type.
  EXPECT_FALSE(kit::HTTPResponse(0, http->sent[0].headers, {}).header("Content-Type"));

  const kit::Bytes png = pngOf(2, 2);
  http->respond = [png](const kit::HTTPRequest&) { return kit::HTTPResponse{200, {}, png}; };
  http->sent.clear();
  ASSERT_TRUE(*outcomeOf(model->pictures().avatarImage("a b/c")).value);
  ASSERT_TRUE(*outcomeOf(model->pictures().avatarImage("a b/c")).value);
  EXPECT_EQ(http->sent.size(), 1u);
  EXPECT_TRUE(model->pictures().photos().contains("a b/c:3"));

  // A new version is a new key.
  withPeople({Person{"a b/c", "Ann", 4, {}}});
  ASSERT_TRUE(*outcomeOf(model->pictures().avatarImage("a b/c")).value);
  EXPECT_EQ(http->sent.size(), 2u);
  // The photo of version 3 stays in the cache beside that of version 4, since the keys "a b/c:3"
  // and "a b/c:4" differ.
  EXPECT_EQ(model->pictures().photos().size(), 2u);

  // A photo that is refused (an SVG) is asked for once.
  withPeople({Person{"a b/c", "Ann", 5, {}}});
  const kit::Bytes svg = bytesOfArray(svgPicture());
  http->respond = [svg](const kit::HTTPRequest&) { return kit::HTTPResponse{200, {}, svg}; };
  EXPECT_FALSE(*outcomeOf(model->pictures().avatarImage("a b/c")).value);
  EXPECT_FALSE(*outcomeOf(model->pictures().avatarImage("a b/c")).value);
  // Counted since the clear above: one request for version 3, one for version 4 and one for
  // version 5, whose second ask was answered by the remembered refusal.
  EXPECT_EQ(http->sent.size(), 3u);
}

TEST_F(ModelPhotosTest, AnAvatarAnsweredAfterAResetIsNotCached) {
  withPeople({Person{"u2", "Bo", 1, {}}});
  const kit::Bytes png = pngOf(2, 2);
  http->respond = [png](const kit::HTTPRequest&) { return kit::HTTPResponse{200, {}, png}; };
  // A closed gate keeps the answer back. The request has to be drained as far as the gate before
  // the reset, or there would be no answer on its way when the session ends.
  http->gate.closed = true;
  auto result = std::make_shared<std::optional<QImage>>();
  async::start<std::optional<QImage>>(main, model->pictures().avatarImage("u2"),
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
  // The answer was a readable photo with status 200, so only the reset can have kept it out of the
  // cache.
  EXPECT_TRUE(model->pictures().photos().empty());
}

// ---- The person's own photo and the people

TEST_F(ModelPhotosTest, SavingTheProfilePhotoReloadsPeopleOrSaysItCouldNotBeSaved) {
  // The escape \xD8 ends at the j, which is no hex digit. These bytes are not a whole JPEG, and
  // they still have to go out unchanged, as the body check below shows.
  const kit::Bytes jpeg = bytesOf("\xFF\xD8jpeg");
  http->route({{"PUT /me/avatar", GatedHttp::answer(413, R"({"message":"too big"})")}});
  const auto refused = outcomeOf(inBanner(*model, model->pictures().setProfilePhoto(jpeg)));
  ASSERT_TRUE(refused.value);
  EXPECT_FALSE(*refused.value);
  // The service's own "too big" is replaced by a fixed sentence for a refused save, whereas a
  // refused removal shows the service's message.
  EXPECT_EQ(model->error(), "Your photo could not be saved.");
  ASSERT_EQ(http->sent.size(), 1u);
  EXPECT_EQ(http->sent[0].body, jpeg);
  EXPECT_EQ(kit::HTTPResponse(0, http->sent[0].headers, {}).header("Content-Type"), "image/jpeg");

  model->dismissError();
  http->route({{"PUT /me/avatar", GatedHttp::answer(200, "")},
               {"GET /people", GatedHttp::answer(200, R"({"people":[{"userId":"u1","avatar":2}]})")}});
  const auto saved = outcomeOf(inBanner(*model, model->pictures().setProfilePhoto(jpeg)));
  ASSERT_TRUE(saved.value);
  EXPECT_TRUE(*saved.value);
  // The reload comes after the save and brings the new avatar version, which makes a new cache key
  // and so lets the new photo be fetched.
  EXPECT_EQ(paths().back(), "GET /people");
  EXPECT_EQ(model->peopleRoster().avatarVersion("u1"), 2);
  EXPECT_FALSE(model->error());
}

TEST_F(ModelPhotosTest, RemovingTheProfilePhotoShowsTheServicesMessageOrReloadsPeople) {
  http->route({{"DELETE /me/avatar", GatedHttp::answer(404, R"({"message":"gone"})")}});
  const auto refused = outcomeOf(inBanner(*model, model->pictures().removeProfilePhoto()));
  ASSERT_TRUE(refused.value);
  EXPECT_FALSE(*refused.value);
  EXPECT_EQ(model->error(), "Gone");
  // A refused removal ends there, with no reload of the people.
  EXPECT_EQ(paths(), (std::vector<std::string>{"DELETE /me/avatar"}));

  http->route({{"DELETE /me/avatar", GatedHttp::answer(204, "")},
               {"GET /people", GatedHttp::answer(200, R"({"people":[{"userId":"u1"}]})")}});
  const auto removed = outcomeOf(inBanner(*model, model->pictures().removeProfilePhoto()));
  ASSERT_TRUE(removed.value);
  EXPECT_TRUE(*removed.value);
  EXPECT_EQ(paths().back(), "GET /people");
}

TEST_F(ModelPhotosTest, PeopleOrGifsAnsweredAfterAResetAreDropped) {
  http->route({{"GET /people", GatedHttp::answer(200, R"({"people":[{"userId":"u9"}]})")},
               {"GET /gifs?q=cat", GatedHttp::answer(200, R"({"gifs":[{"id":"g","url":"https://g.test/1",)"
                                                          R"("width":1,"height":1}]})")}});
  http->gate.closed = true;
  const auto peopleEnded = begin(model->peopleRoster().reload());
  auto gifs = std::make_shared<std::optional<Outcome<std::vector<GifRef>>>>();
  async::start<Outcome<std::vector<GifRef>>>(main, model->gifs().search("cat"),
                                             [gifs](async::detail::Outcome<Outcome<std::vector<GifRef>>> outcome) {
                                               if (outcome.value) *gifs = *outcome.value;
                                             });
  main.drain();
  ASSERT_EQ(http->gate.waiting.size(), 2u);
  model->resetSession();
  // Requests and waiting answers are in the same order, so index i gives each request the answer
  // routed for it. Both arrive after the reset.
  for (std::size_t i = 0; i < http->sent.size(); ++i) http->gate.waiting[i].resolve(http->respond(http->sent[i]));
  http->gate.waiting.clear();
  main.drain();
  // The reload still comes to its end although its answer is dropped, so whoever waits for it is
  // not left waiting.
  EXPECT_TRUE(*peopleEnded);
  EXPECT_TRUE(model->people().empty());
  ASSERT_TRUE(*gifs);
  ASSERT_FALSE(**gifs) << "an answer for an ended session is dropped";
  EXPECT_FALSE((**gifs).error().shown());
}

// ---- Room photos

TEST_F(ModelPhotosTest, ARoomPhotoIsUploadedAnnouncedAsTheRoomsImageAndTheRoomOpened) {
  core().uploadAnswer = R"({"fileId":"f9","key":"k9","sha256":"s9","name":"room.jpg","size":3,"type":"image/jpeg"})";
  const std::uint64_t openings = model->started().roomOpenings;
  const auto outcome = outcomeOf(inBanner(*model, model->pictures().setRoomPhoto("r1", bytesOf("jpg"))));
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
  const auto failed = outcomeOf(inBanner(*model, model->pictures().setRoomPhoto("r1", bytesOf("jpg"))));
  ASSERT_TRUE(failed.value);
  EXPECT_FALSE(*failed.value);
  EXPECT_TRUE(core().sends.empty());
  EXPECT_EQ(model->error(), "The file is too large.");

  // A cancelled upload still answers false, but leaves the banner empty, unlike the refusal above.
  core().uploadFailure = std::make_exception_ptr(async::CancelledError());
  model->dismissError();
  EXPECT_FALSE(*outcomeOf(inBanner(*model, model->pictures().setRoomPhoto("r1", bytesOf("jpg")))).value);
  EXPECT_FALSE(model->error());

  core().uploadFailure = nullptr;
  // The upload succeeds, but its answer lacks the key, digest and other fields of a file
  // reference, so nothing is announced to the room and an error is shown.
  core().uploadAnswer = R"({"fileId":"f9"})";
  EXPECT_FALSE(*outcomeOf(inBanner(*model, model->pictures().setRoomPhoto("r1", bytesOf("jpg")))).value);
  EXPECT_TRUE(core().sends.empty());
  EXPECT_TRUE(model->error());

  model->resetSession();
  // Clears the error left by the case before, so the last check speaks for this call alone.
  // Without a session the call answers false before any upload.
  model->dismissError();
  const std::size_t uploads = core().uploads.size();
  EXPECT_FALSE(*outcomeOf(inBanner(*model, model->pictures().setRoomPhoto("r1", bytesOf("jpg")))).value);
  EXPECT_EQ(core().uploads.size(), uploads);
  EXPECT_FALSE(model->error());
}

// ---- Failures as a screen receives them

TEST_F(ModelPhotosTest, AFailedSearchOrPhotoSaveAnswersItsKindAndTheSentenceTheBannerShows) {
  const std::string offline = "You're offline, or Corvane Chat can't be reached. Try again.";
  // The return type is written out because the body only throws; it would otherwise be deduced as
  // void and not fit the responder.
  const auto unreachable = [](const kit::HTTPRequest&) -> kit::HTTPResponse {
    throw kit::TransportError(false, "connection refused");
  };
  struct FailureCase {
    const char* name;
    GatedHttp::Responder respond;
    Failure::Kind kind;
    std::optional<std::string> sentence;  // none: whatever the answer's reader said
  };
  const std::vector<FailureCase> searches = {
      {"refused", [](const kit::HTTPRequest&) { return GatedHttp::answer(500, R"({"message":"no gifs today"})"); },
       Failure::Kind::refused, "No gifs today"},
      {"transport", unreachable, Failure::Kind::transport, offline},
      {"decoding", [](const kit::HTTPRequest&) { return GatedHttp::answer(200, R"({"gifs":3})"); },
       Failure::Kind::decoding, std::nullopt},
  };
  for (const FailureCase& item : searches) {
    SCOPED_TRACE(item.name);
    http->respond = item.respond;
    const Outcome<std::vector<GifRef>> found = *outcomeOf(model->gifs().search("cat")).value;
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().kind, item.kind);
    if (item.sentence) {
      EXPECT_EQ(found.error().message, *item.sentence);
    }
    EXPECT_FALSE(found.error().message.empty());
    // Asked inline, nothing reaches the banner: the picker shows the sentence itself.
    EXPECT_FALSE(model->error());
  }

  const std::vector<FailureCase> saves = {
      {"refused", [](const kit::HTTPRequest&) { return GatedHttp::answer(413, R"({"message":"too big"})"); },
       Failure::Kind::refused, "Your photo could not be saved."},
      {"transport", unreachable, Failure::Kind::transport, offline},
  };
  for (const FailureCase& item : saves) {
    SCOPED_TRACE(item.name);
    http->respond = item.respond;
    const Done saved = *outcomeOf(model->pictures().setProfilePhoto(bytesOf("jpg"))).value;
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, item.kind);
    // Read without a check, so every case in saves needs a sentence; the searches may leave theirs
    // out.
    EXPECT_EQ(saved.error().message, *item.sentence);
    EXPECT_FALSE(model->error());
    // The banner's operation shows the same sentence.
    EXPECT_FALSE(*outcomeOf(inBanner(*model, model->pictures().setProfilePhoto(bytesOf("jpg")))).value);
    EXPECT_EQ(model->error(), item.sentence);
    // The next case starts by expecting no error, so this one's has to be gone.
    model->dismissError();
  }
  // A refusal carries the service's status.
  http->respond = [](const kit::HTTPRequest&) { return GatedHttp::answer(413, ""); };
  const Done refused = *outcomeOf(model->pictures().setProfilePhoto(bytesOf("jpg"))).value;
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 413);
}

TEST_F(ModelPhotosTest, ASearchOrSaveWhoseSessionEndedIsACancellationThatShowsNothing) {
  // Within a live session this answer would be a refusal with a message. Coming after the reset,
  // it has to turn into a cancellation instead.
  http->respond = [](const kit::HTTPRequest&) { return GatedHttp::answer(500, R"({"message":"refused"})"); };
  http->gate.closed = true;
  auto search = std::make_shared<std::optional<Outcome<std::vector<GifRef>>>>();
  auto save = std::make_shared<std::optional<Done>>();
  begin(answerInto(model->gifs().search("cat"), search));
  begin(answerInto(model->pictures().setProfilePhoto(kit::Bytes{1}), save));
  // Both requests must be waiting at the gate before the reset; otherwise the answers below would
  // have nothing to resolve.
  ASSERT_EQ(http->gate.waiting.size(), 2u);
  model->resetSession();
  for (std::size_t i = 0; i < http->sent.size(); ++i) http->gate.waiting[i].resolve(http->respond(http->sent[i]));
  http->gate.waiting.clear();
  main.drain();
  ASSERT_TRUE(*search && *save);
  // Compared with the whole cancelled failure, so a refusal that merely stayed hidden would not
  // pass.
  EXPECT_EQ(**search, std::unexpected(Failure::cancelled()));
  EXPECT_EQ(**save, std::unexpected(Failure::cancelled()));
  EXPECT_FALSE(model->error());
}

}  // namespace
}  // namespace corvane::app::model::testing
