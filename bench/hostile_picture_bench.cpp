// Pictures and GIFs from other people, hostile beside normal, in time and in peak heap (the
// counter "peak_MiB"; a picture's pixels are allocated outside operator new, so "kept_MiB" gives
// what the read picture holds). Argument 0 is the normal input, 1 the hostile one:
// - an attachment: a 1024 × 768 JPEG, and a JPEG of 2,000 scans (refused before decoding);
// - an avatar: a 512 × 512 PNG read to its drawn size, and an SVG sent as a PNG (refused);
// - a GIF's check and first frame: 200 × 200 of 20 frames, and a 5000 × 5000 canvas of 2,000
//   frames in 46 KB (refused before any frame is decoded).
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QImage>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "app/model/PictureReader.h"
#include "app/model/testing/picture_bytes.h"
#include "app/model/values/GifShape.h"
#include "counting_allocator.h"

namespace corvane::picture_bench {
namespace {

using app::model::testing::bytesOfArray;

constexpr double kMiB = 1024.0 * 1024.0;

void reportPicture(benchmark::State& state, const app::kit::Bytes& input, const std::optional<QImage>& read,
                   size_t peak) {
  state.counters["input_KiB"] = static_cast<double>(input.size()) / 1024.0;
  state.counters["peak_MiB"] = static_cast<double>(peak) / kMiB;
  state.counters["kept_MiB"] = read ? static_cast<double>(read->sizeInBytes()) / kMiB : 0.0;
  state.counters["read"] = read ? 1 : 0;
}

void BM_Hostile_AttachmentPicture(benchmark::State& state) {
  const QByteArray jpeg = app::model::testing::jpegPicture(1024, 768);
  const app::kit::Bytes input = bytesOfArray(state.range(0) == 0 ? jpeg : app::model::testing::jpegWithScans(jpeg, 2000));
  const QSize box = app::model::pixelsOf(app::model::kAttachmentPictureBox, 2);
  std::optional<QImage> read;
  size_t peak = 0;
  for (auto _ : state) {
    peak = std::max(peak, corvane::bench::peak_heap_of([&] { read = app::model::readPicture(input, box); }));
  }
  reportPicture(state, input, read, peak);
}
BENCHMARK(BM_Hostile_AttachmentPicture)->ArgName("hostile")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Hostile_AvatarPicture(benchmark::State& state) {
  const app::kit::Bytes input = bytesOfArray(state.range(0) == 0 ? app::model::testing::pngPicture(512, 512)
                                                                 : app::model::testing::svgPicture());
  const QSize box = app::model::pixelsOf(QSize(app::model::kAvatarPictureSide, app::model::kAvatarPictureSide), 2);
  std::optional<QImage> read;
  size_t peak = 0;
  for (auto _ : state) {
    peak = std::max(peak, corvane::bench::peak_heap_of(
                              [&] { read = app::model::readPicture(input, box, app::model::PictureFit::covering); }));
  }
  reportPicture(state, input, read, peak);
}
BENCHMARK(BM_Hostile_AvatarPicture)->ArgName("hostile")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What a GIF view does before it plays: the shape check, then the first frame when it may play.
void BM_Hostile_GifCheck(benchmark::State& state) {
  const app::kit::Bytes input = bytesOfArray(state.range(0) == 0
                                                 ? app::model::testing::gifPicture(200, 200, 20)
                                                 : app::model::testing::gifPicture(5000, 5000, 2000, 2, 1));
  std::optional<QImage> read;
  size_t peak = 0;
  for (auto _ : state) {
    peak = std::max(peak, corvane::bench::peak_heap_of([&] {
                      read.reset();
                      if (app::model::gifPlayback(std::span<const std::uint8_t>(input)) !=
                          app::model::GifPlayback::refuse) {
                        read = app::model::readPicture(input);
                      }
                    }));
  }
  reportPicture(state, input, read, peak);
}
BENCHMARK(BM_Hostile_GifCheck)->ArgName("hostile")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane::picture_bench
