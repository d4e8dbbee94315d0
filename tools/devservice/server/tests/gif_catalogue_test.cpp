// The service's GIF catalogue as the application reads it: each entry's address serves a small
// animation of the entry's size that an ordinary GIF reader plays, frame after frame.
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <set>
#include <string>
#include <vector>

#include "devservice/server/journaled_service.h"
#include "json/read.h"
#include "json/write.h"
#include "server_fixture.h"

namespace corvane::devservice::server::testing {
namespace {

using GifCatalogueTest = ServerTest;

// Escapes all but letters, digits and "-._~", so the address fits in one query value: "a/b?c"
// becomes "a%2Fb%3Fc". Unescaped, an "&" in it would end the parameter early.
std::string percent_encoded(const std::string& text) {
  return QByteArray::fromStdString(text).toPercentEncoding().toStdString();
}

TEST_F(GifCatalogueTest, EveryEntryIsASmallAnimationOfItsSizeWithDistinctFrames) {
  const HttpResponse listed = server().chat().handle("alice", "GET", "/gifs?q=", {}, std::nullopt);
  ASSERT_EQ(listed.status, 200);
  const auto catalogue = json::parse_json_value(listed.body);
  // Each step is checked before the next uses it, since the line below dereferences the whole
  // chain.
  ASSERT_TRUE(catalogue && catalogue->find("gifs") && catalogue->find("gifs")->as_array());
  const auto& gifs = *catalogue->find("gifs")->as_array();
  ASSERT_GE(gifs.size(), 3u);
  std::set<std::string> files;
  for (const json::Value& gif : gifs) {
    const std::string title = gif.find_text("title") ? *gif.find_text("title") : "";
    const std::string url = gif.find_text("url") ? *gif.find_text("url") : "";
    SCOPED_TRACE(title);
    const HttpResponse media =
        server().chat().handle("alice", "GET", "/gifs/media?u=" + percent_encoded(url), {}, std::nullopt);
    ASSERT_EQ(media.status, 200);
    EXPECT_LT(media.body.size(), 64u * 1024) << "small in bytes";
    // Equal bodies collapse into one element, so the size check after the loop fails if two
    // entries serve the same bytes.
    files.insert(media.body);

    QByteArray bytes = QByteArray::fromStdString(media.body);
    // Reads from `bytes` without owning it, so the array has to outlive both the buffer and the
    // reader.
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "gif");
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    EXPECT_TRUE(reader.supportsAnimation());
    const QSize size = reader.size();
    EXPECT_GE(size.width(), 120);
    EXPECT_LE(size.width(), 200);
    EXPECT_GE(size.height(), 120);
    EXPECT_LE(size.height(), 200);
    ASSERT_NE(gif.find("width"), nullptr);
    ASSERT_NE(gif.find("height"), nullptr);
    // Compared as JSON text, so the catalogue must hold a plain number: 160 passes, while a quoted
    // "160" does not.
    EXPECT_EQ(json::json_text(*gif.find("width")), std::to_string(size.width())) << "the catalogue says its size";
    EXPECT_EQ(json::json_text(*gif.find("height")), std::to_string(size.height()));
    EXPECT_GT(reader.nextImageDelay(), 0);

    std::vector<QImage> frames;
    for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read()) {
      // One common format makes the comparison of frames below about their pixels, not how each
      // was stored.
      frames.push_back(frame.convertToFormat(QImage::Format_RGB32));
      // Ends the loop for a reader that keeps giving frames; it stops at 101.
      if (frames.size() > 100) break;
    }
    ASSERT_GT(frames.size(), 1u) << reader.errorString().toStdString();
    EXPECT_NE(frames[0], frames[1]) << "the frames move";
    // Drawn, not one colour: the first frame has a figure on its background.
    std::set<QRgb> colours;
    // Every fourth pixel each way is enough to find three colours: a 160 by 160 frame takes 1600
    // samples instead of 25600.
    for (int y = 0; y < frames[0].height(); y += 4) {
      for (int x = 0; x < frames[0].width(); x += 4) colours.insert(frames[0].pixel(x, y));
    }
    EXPECT_GE(colours.size(), 3u);
  }
  EXPECT_EQ(files.size(), gifs.size()) << "each entry its own animation";
}

}  // namespace
}  // namespace corvane::devservice::server::testing
