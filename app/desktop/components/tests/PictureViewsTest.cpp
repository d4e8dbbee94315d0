/*
 * Exercises the animated image player, the GIF view and the image thumbnail with picture bytes
 * made by test helpers and a fake model. The view tests share one rhythm: a widget is built or
 * changed, a drain lets its queued load reach the fake, the test answers the oldest waiting
 * request, and a second drain delivers the answer. Without a drain the widget is still in its
 * earlier state. The player tests use no model and wait for frames through pumpUntil.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/async/tests/TestSupport.h"
#include "app/desktop/components/AnimatedImage.h"
#include "app/desktop/components/PictureViews.h"
#include "app/desktop/components/tests/FakeComponentModel.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/model/testing/picture_bytes.h"

namespace corvane::app::desktop {
namespace {

using testing::ComponentHarness;

// The id is "g1" for each picture, so tests that need two different GIFs tell them apart by url
// alone.
model::GifRef pictureGif(std::int64_t width, std::int64_t height, std::optional<std::string> title = std::nullopt,
                         std::string url = "https://gifs.example/a.gif") {
  return {"g1", std::move(url), width, height, std::move(title)};
}

TEST(AnimatedImageWidget, ATwoFrameGifAdvancesAndBadBytesShowNothing) {
  AnimatedImage player(testing::gifBytesForTesting(4, 4, 2, 1));
  ASSERT_TRUE(player.hasImage());
  player.resize(40, 40);
  QSignalSpy frames(&player, &AnimatedImage::frameShown);
  EXPECT_TRUE(async::testing::pumpUntil([&] { return player.frameNumber() == 1; }));
  // The frames differ in colour, black for 0 and white for 1, so this proves that the picture
  // changed and not just the counter.
  EXPECT_EQ(player.currentImage().pixelColor(0, 0), QColor(Qt::white));
  EXPECT_TRUE(async::testing::pumpUntil([&] { return player.frameNumber() == 0; }));  // it loops
  EXPECT_EQ(player.currentImage().pixelColor(0, 0), QColor(Qt::black));

  AnimatedImage broken(QByteArray("not a picture"));
  EXPECT_FALSE(broken.hasImage());
  // Frames count from 0, so -1 is left to say that there is none.
  EXPECT_EQ(broken.frameNumber(), -1);
}

TEST(AnimatedImageWidget, GifsTooLargeToPlayAreRefusedBeforeAnyFrameIsDecoded) {
  // The verdict and the visible result are listed apart because they differ: 501 frames are not
  // played, yet the first one is shown.
  struct PlayCase {
    const char* name;
    QByteArray bytes;
    model::GifPlayback playback;
    bool shown;
  };
  // The first case would take 25 million pixels a frame, 2000 times over. The png and the svg are
  // pictures of other formats, which the player refuses too.
  const std::vector<PlayCase> cases = {
      {"huge canvas, 2000 frames", model::testing::gifPicture(5000, 5000, 2000, 2, 1), model::GifPlayback::refuse,
       false},
      {"501 frames", model::testing::gifPicture(4, 4, 501, 2), model::GifPlayback::firstFrameOnly, true},
      {"a png", model::testing::pngPicture(4, 4), model::GifPlayback::refuse, false},
      {"an svg", model::testing::svgPicture(), model::GifPlayback::refuse, false},
  };
  for (const PlayCase& item : cases) {
    AnimatedImage player(item.bytes);
    EXPECT_EQ(player.playback(), item.playback) << item.name;
    EXPECT_EQ(player.hasImage(), item.shown) << item.name;
    EXPECT_EQ(player.frameNumber(), item.shown ? 0 : -1) << item.name;
    // No further frame is due in these cases: three have no image and the fourth stops at its
    // first.
    EXPECT_FALSE(player.nextFrameDelay()) << item.name;
  }
  // Only the first of too many frames is shown: it never moves on. A playing GIF of the same delay,
  // started after it, moving to its second frame shows that the still one would have moved by then.
  AnimatedImage still(model::testing::gifPicture(4, 4, 501, 1));
  AnimatedImage playing(model::testing::gifPicture(4, 4, 2, 1));
  ASSERT_TRUE(async::testing::pumpUntil([&] { return playing.frameNumber() == 1; }));
  EXPECT_EQ(still.frameNumber(), 0);
}

TEST(AnimatedImageWidget, FramesFollowNoFasterThanTheLeastDelay) {
  // The movie would take a slow frame's decoding time off the next delay, down to none.
  for (const int hundredths : {0, 1, 2}) {
    // Hundredths of a second: the three GIFs ask for 0, 10 and 20 ms, and each must still wait at
    // least the least delay.
    AnimatedImage player(model::testing::gifPicture(4, 4, 3, hundredths));
    ASSERT_TRUE(player.hasImage());
    ASSERT_TRUE(player.nextFrameDelay());
    EXPECT_GE(*player.nextFrameDelay(), model::kMinGifFrameDelay) << hundredths;
  }
  AnimatedImage slow(model::testing::gifPicture(4, 4, 3, 7));
  // The movie takes the frame's decoding time off its delay.
  ASSERT_TRUE(slow.nextFrameDelay());
  EXPECT_GT(*slow.nextFrameDelay(), model::kMinGifFrameDelay);
  // 7 hundredths are 70 ms. This is an upper bound, as an exact match would fail whenever decoding
  // took measurable time.
  EXPECT_LE(*slow.nextFrameDelay(), std::chrono::milliseconds(70));
}

TEST(GifViewWidget, SizeTitleAndOneLoadPerUrl) {
  ComponentHarness harness;
  GifView view(harness.context(), pictureGif(498, 280), 320);
  // Fitted to 320 wide: 280 * 320 / 498 is 179.9, rounded to 180.
  EXPECT_EQ(view.size(), QSize(320, 180));
  EXPECT_EQ(view.accessibleName(), QStringLiteral("GIF"));
  harness.drain();
  ASSERT_EQ(harness.model->gifs.asked, std::vector<std::string>{"https://gifs.example/a.gif"});
  EXPECT_TRUE(view.loading());
  ASSERT_TRUE(harness.model->gifs.answer(testing::gifBytesForTesting(8, 4, 2)));
  harness.drain();
  // The player comes with the answer; until then the pointer is null, as the next test relies on.
  ASSERT_NE(view.player(), nullptr);
  EXPECT_TRUE(view.player()->hasImage());
  EXPECT_FALSE(view.loading());

  view.setGif(pictureGif(498, 280, "Dance"));  // same url: no new load
  harness.drain();
  EXPECT_EQ(harness.model->gifs.asked.size(), 1u);
  // The title replaces the fallback name "GIF" even though nothing was loaded again.
  EXPECT_EQ(view.accessibleName(), QStringLiteral("Dance"));

  GifView wide(harness.context(), pictureGif(498, 280), 600);
  // 600 is more than the picture's own 498, and a view does not enlarge its GIF.
  EXPECT_EQ(wide.size(), QSize(498, 280));
  GifView empty(harness.context(), pictureGif(0, 280), 320);
  // A width of 0 gives no ratio to scale by, so the height goes to 0 as well.
  EXPECT_EQ(empty.size(), QSize(0, 0));
  GifView hostile(harness.context(), pictureGif(1, std::int64_t{1} << 31), 320);
  // A height of 2^31 is one more than the int in a QSize can hold. It comes out capped at 4096,
  // with the width of 1 kept.
  EXPECT_EQ(hostile.size(), QSize(1, 4096));
}

TEST(GifViewWidget, AResultForAnEarlierUrlOrAGoneViewIsDropped) {
  ComponentHarness harness;
  {
    GifView view(harness.context(), pictureGif(10, 10, std::nullopt, "https://gifs.example/1.gif"), 320);
    harness.drain();
    view.setGif(pictureGif(10, 10, std::nullopt, "https://gifs.example/2.gif"));
    harness.drain();
    // The drain between the two urls let both loads start. Moving to the second url does not
    // withdraw the first request, which is why its answer can still arrive.
    ASSERT_EQ(harness.model->gifs.waiting.size(), 2u);
    harness.model->gifs.answer(testing::gifBytesForTesting(2, 2, 1));  // the first url's, late
    harness.drain();
    EXPECT_EQ(view.player(), nullptr);
    // The late answer must not end the loading state either, since that now belongs to the second
    // url.
    EXPECT_TRUE(view.loading());
  }
  // The view went away: its answer finds nobody.
  harness.model->gifs.answer(testing::gifBytesForTesting(2, 2, 1));
  harness.drain();
  // A view gone, or moved to another url, before its load ran asks for nothing.
  {
    // No drain runs inside this block, so neither url's load has started when the view is
    // destroyed.
    GifView gone(harness.context(), pictureGif(10, 10, std::nullopt, "https://gifs.example/3.gif"), 320);
    gone.setGif(pictureGif(10, 10, std::nullopt, "https://gifs.example/4.gif"));
  }
  harness.drain();
  // Still the two requests of the first block: 3.gif and 4.gif were never asked for.
  EXPECT_EQ(harness.model->gifs.asked.size(), 2u);
}

TEST(ImageThumbWidget, PlaceholderThenLabelAndNoRetry) {
  ComponentHarness harness;
  model::FileRef file;
  file.fileId = "f1";
  file.name = "holiday.jpg";
  ImageThumb thumb(harness.context(), "r1", file);
  // The size of the placeholder, used while the picture's own size is unknown.
  EXPECT_EQ(thumb.sizeHint(), QSize(200, 150));
  harness.drain();
  EXPECT_EQ(harness.model->images.asked, std::vector<std::string>{"r1/f1"});
  // An empty answer is a failed load; the thumb then goes by its file name.
  harness.model->images.answer(std::nullopt);
  harness.drain();
  EXPECT_TRUE(thumb.failed());
  EXPECT_EQ(thumb.accessibleName(), QStringLiteral("holiday.jpg"));
  thumb.setFile(file);  // the same file id: no retry
  harness.drain();
  EXPECT_EQ(thumb.loadsStarted(), 1u);

  // Another file id starts a new load, and its success clears the earlier failure.
  file.fileId = "f2";
  thumb.setFile(file);
  harness.drain();
  QImage wide(1000, 1, QImage::Format_RGB32);
  wide.fill(Qt::red);
  harness.model->images.answer(wide);
  harness.drain();
  EXPECT_FALSE(thumb.failed());
  // The fitted height would be 0.24, which rounds to nothing, so it is held at 1.
  EXPECT_EQ(thumb.sizeHint(), QSize(240, 1));  // 1000 : 1 fitted 240 wide
}

class PictureScreenshots : public ::testing::TestWithParam<look::Appearance> {};

TEST_P(PictureScreenshots, GifLoadingAndPlayingAndAFailedThumb) {
  ComponentHarness harness;
  QWidget canvas;
  canvas.resize(560, 200);
  // The canvas owns both views. Each is 240 wide, at 0 and at 250, so they end at 490 within its
  // 560.
  auto* loading = new GifView(harness.context(), pictureGif(240, 160, std::nullopt, "u1"), 240, &canvas);
  auto* playing = new GifView(harness.context(), pictureGif(240, 160, std::nullopt, "u2"), 240, &canvas);
  playing->move(250, 0);
  harness.drain();
  // Dropping the request for u1, the first in the queue, keeps that view loading in the picture
  // and makes u2's the next to be answered.
  harness.model->gifs.waiting.pop_front();
  harness.model->gifs.answer(testing::gifBytesForTesting(6, 4, 2));
  harness.drain();
  (void)loading;
  testing::saveScreenshot(canvas, QStringLiteral("components"), QStringLiteral("gif-views"), GetParam(), canvas.size());
}

INSTANTIATE_TEST_SUITE_P(Appearances, PictureScreenshots, ::testing::ValuesIn(testing::kScreenshotAppearances));

}  // namespace
}  // namespace corvane::app::desktop
