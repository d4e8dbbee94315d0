// What the attach menu and the GIF button send: photo sizes, photos read scaled and encoded,
// MIME types by file name, and the file and GIF messages.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include "app/desktop/conversation/ComposerAttachments.h"
#include "app/model/testing/picture_bytes.h"

namespace corvane::app::desktop {
namespace {

// Follows what a user attaches up to the message that is sent. Pictures are built in memory and
// given to photoJpeg through a buffer, and the JPEG that comes back is opened again to check its
// format and size. MIME types, the limit on picks and the size rule are checked as plain functions
// over tables. The last test builds file and GIF messages and checks the fields they set as well
// as those that must stay absent.
QByteArray composerPng(QSize size) {
  QImage image(size, QImage::Format_Grayscale8);
  image.fill(128);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "PNG"));
  return bytes;
}

QSize sentJpegSize(const QByteArray& bytes) {
  QBuffer buffer;
  // QBuffer ignores setData once it is open, so the data goes in first.
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // No format was given to the reader, so this is the one it detected from the bytes themselves.
  EXPECT_EQ(reader.format(), QByteArray("jpeg"));
  return reader.size();
}

TEST(ComposerAttachmentRules, PhotosAreScaledToTheirLongerSide) {
  struct Case {
    QSize picked;
    QSize sent;
  };
  // The longer side is limited to 2048 and the other follows in proportion, cut down and not
  // rounded: 1000 * 2048 / 3000 = 682.67 becomes 682. Photos within the limit are never enlarged.
  const Case cases[] = {
      {{4000, 3000}, {2048, 1536}}, {{1000, 3000}, {682, 2048}},  {{1000, 500}, {1000, 500}},
      {{2048, 2048}, {2048, 2048}}, {{2049, 2049}, {2048, 2048}}, {{30000, 1}, {2048, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(scaledPhotoSize(c.picked), c.sent) << c.picked.width() << "x" << c.picked.height();
}

TEST(ComposerAttachmentRules, PhotosAreReadScaledAndSentAsJpeg) {
  struct Case {
    QSize picked;
    QSize sent;
  };
  // The same sizes as in the table above, so the encoded picture has to agree with
  // scaledPhotoSize. The last one is within the limit but still comes out as a JPEG.
  for (const Case& c :
       {Case{{4000, 3000}, {2048, 1536}}, Case{{1000, 3000}, {682, 2048}}, Case{{1000, 500}, {1000, 500}}}) {
    QBuffer device;
    device.setData(composerPng(c.picked));
    device.open(QIODevice::ReadOnly);
    const std::optional<QByteArray> jpeg = photoJpeg(device);
    ASSERT_TRUE(jpeg) << c.picked.width();
    EXPECT_EQ(sentJpegSize(*jpeg), c.sent);
  }
  // Only PNG, JPEG and GIF, told by their first bytes: an SVG would draw a local file into the photo
  // sent, and a JPEG of thousands of scans costs a pass over the picture for each.
  const struct {
    const char* name;
    QByteArray bytes;
  } refused[] = {
      {"text", "just some text, not a picture"},
      {"svg", model::testing::svgPicture()},
      {"bmp", model::testing::encodedPicture(40, 30, "BMP")},
      {"thousands of scans", model::testing::jpegWithScans(model::testing::jpegPicture(64, 64), 3000)},
  };
  // The JPEG with many scans is just 64 by 64, so its dimensions can't be what gets it refused.
  for (const auto& each : refused) {
    QBuffer device;
    device.setData(each.bytes);
    device.open(QIODevice::ReadOnly);
    // A refusal is an empty optional.
    EXPECT_FALSE(photoJpeg(device)) << each.name;
  }
  // Progressive JPEGs consist of several scans by design, so the limit on scans must still let an
  // ordinary one through. The GIF shows that an accepted format is converted, not passed on.
  for (const QByteArray& accepted : {model::testing::jpegPicture(40, 30), model::testing::progressiveJpegPicture(40, 30),
                                     model::testing::gifPicture(40, 30, 1)}) {
    QBuffer device;
    device.setData(accepted);
    device.open(QIODevice::ReadOnly);
    const std::optional<QByteArray> jpeg = photoJpeg(device);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(sentJpegSize(*jpeg), QSize(40, 30));
  }
}

TEST(ComposerAttachmentRules, MimeTypesByFileName) {
  struct Case {
    const char* name;
    const char* mime;
  };
  // Extensions are matched regardless of case. A name with no extension, an unknown one or no name
  // at all falls back to the general binary type.
  const Case cases[] = {
      {"report.pdf", "application/pdf"},
      {"Photo.JPG", "image/jpeg"},
      {"notes.txt", "text/plain"},
      {"README", "application/octet-stream"},
      {"data.zz-unknown-to-anyone", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(attachmentMimeType(QString::fromUtf8(c.name)), c.mime) << c.name;
}

TEST(ComposerAttachmentRules, PicksCountTheirFirstTen) {
  QStringList twelve;
  for (int index = 0; index < 12; ++index) twelve.append(QString::number(index));
  // The first ten stay in the order they were picked, and the rest are dropped.
  EXPECT_EQ(firstOfPick(twelve), twelve.mid(0, 10));
  EXPECT_EQ(firstOfPick({QStringLiteral("a")}), QStringList{QStringLiteral("a")});
  EXPECT_EQ(tooLargeToSendText(QStringLiteral("big.mov")), QStringLiteral("\u201C"
                                                                          "big.mov\u201D is too large to send."));
}

TEST(ComposerAttachmentRules, FileAndGifMessages) {
  model::FileRef file;
  file.fileId = "f1";
  file.name = "a.pdf";
  const model::Payload inRoom = fileMessage(file, std::nullopt);
  EXPECT_EQ(inRoom.kind, model::MessageKind::message);
  // The text is present but empty; a missing text would be a different payload.
  EXPECT_EQ(inRoom.text, std::optional<std::string>(""));
  ASSERT_TRUE(inRoom.files);
  EXPECT_EQ(inRoom.files->at(0).fileId, "f1");
  // Each of these would change what the message means, so a plain file message must leave them
  // unset.
  EXPECT_FALSE(inRoom.threadRoot || inRoom.replyTo || inRoom.mentions || inRoom.priority || inRoom.gif);
  EXPECT_EQ(fileMessage(file, std::string("root")).threadRoot, "root");

  model::GifRef gif;
  gif.id = "g";
  model::Line replying;
  replying.msgId = "m1";
  // The reply target is taken from the msgId of the line being answered, while the thread is
  // passed separately.
  const model::Payload reply = gifMessage(gif, replying, std::string("root"));
  EXPECT_EQ(reply.text, std::optional<std::string>(""));
  EXPECT_EQ(reply.replyTo, "m1");
  EXPECT_EQ(reply.threadRoot, "root");
  ASSERT_TRUE(reply.gif);
  EXPECT_FALSE(reply.files || reply.mentions || reply.priority);
  // Without a line to answer, the field stays absent instead of holding an empty id.
  EXPECT_FALSE(gifMessage(gif, std::nullopt, std::nullopt).replyTo);
}

}  // namespace
}  // namespace corvane::app::desktop
