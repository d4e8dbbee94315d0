// The catalogue's animations, drawn from circles, ellipses, triangles and thick lines on one
// palette: a cat that waves, a dog that runs, confetti under a party hat, a thumb that bobs up.
#include "devservice/logic/gif_catalogue.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

#include "devservice/logic/gif_writer.h"

namespace corvane::devservice {
namespace {

// Eight frames of 12 hundredths of a second make a loop of 0.96 seconds. The picture size must
// stay a multiple of the frame count, or the confetti in draw_party jumps when the loop starts
// again.
constexpr int kFrames = 8;
constexpr std::uint16_t kFrameDelayCs = 12;

// Each value is an index into kPalette and is what a canvas stores per pixel. The two lists must
// keep the same order and length: a misplaced entry recolours the drawings, and an index past the
// palette makes gif_file return nothing.
enum Colour : std::uint8_t {
  kBackground,
  kInk,
  kOrange,
  kDarkOrange,
  kWhite,
  kPink,
  kBrown,
  kDarkBrown,
  kGreen,
  kBlue,
  kYellow,
  kRed,
  kPurple,
  kSkin,
  kSky,
  kGrey,
};

constexpr std::array<GifColour, 16> kPalette = {{
    {250, 246, 236},
    {40, 40, 40},
    {232, 140, 50},
    {190, 100, 30},
    {255, 255, 255},
    {240, 150, 170},
    {150, 100, 60},
    {100, 65, 35},
    {90, 170, 90},
    {70, 130, 220},
    {250, 210, 60},
    {220, 60, 60},
    {160, 90, 200},
    {245, 200, 150},
    {200, 225, 250},
    {160, 160, 160},
}};

// Each id needs a row of the same id in catalogue_gif_file; without one the entry is listed but
// its file comes out empty.
constexpr std::array<CatalogueGif, 4> kCatalogue = {{
    {"cat-wave", "Cat waving"},
    {"dog-run", "Dog running"},
    {"party", "Party time"},
    {"thumbs-up", "Thumbs up"},
}};

// A square picture of one palette index per pixel, row by row from the top left, so 160 * 160 =
// 25600 bytes. Shapes are painted at once and without blending: a later shape hides what it
// covers, which makes the order of calls in the drawings matter.
class Canvas {
 public:
  explicit Canvas(Colour background)
      : pixels_(static_cast<std::size_t>(kCatalogueGifSize) * kCatalogueGifSize, background) {}

  void ellipse(double cx, double cy, double rx, double ry, Colour colour) {
    // Hands fill the bounding box and a test for the pixels in it. With radii 40 and 28, a point
    // 20 across and 14 down gives 0.25 + 0.25 = 0.5 and is inside.
    fill(cx - rx, cy - ry, cx + rx, cy + ry, colour, [=](double x, double y) {
      const double dx = (x - cx) / rx;
      const double dy = (y - cy) / ry;
      return dx * dx + dy * dy <= 1.0;
    });
  }
  void circle(double cx, double cy, double r, Colour colour) { ellipse(cx, cy, r, r, colour); }
  void rect(double x0, double y0, double x1, double y1, Colour colour) {
    // Has no test of its own, so the whole box is painted, both end columns included: 40 to 60
    // covers columns 40 through 60.
    fill(x0, y0, x1, y1, colour, [](double, double) { return true; });
  }
  void triangle(double ax, double ay, double bx, double by, double cx, double cy, Colour colour) {
    // The sign tells on which side of the line from p to q the point lies, and is zero on the
    // line.
    const auto side = [](double px, double py, double qx, double qy, double x, double y) {
      return (qx - px) * (y - py) - (qy - py) * (x - px);
    };
    fill(std::min({ax, bx, cx}), std::min({ay, by, cy}), std::max({ax, bx, cx}), std::max({ay, by, cy}), colour,
         [=](double x, double y) {
           const double ab = side(ax, ay, bx, by, x, y);
           const double bc = side(bx, by, cx, cy, x, y);
           const double ca = side(cx, cy, ax, ay, x, y);
           // A point inside lies on the same side of all three edges. Both signs are accepted, so
           // callers may give the corners in either direction; points on an edge count as inside.
           return (ab >= 0 && bc >= 0 && ca >= 0) || (ab <= 0 && bc <= 0 && ca <= 0);
         });
  }
  // A line `width` wide with round ends.
  void line(double x0, double y0, double x1, double y1, double width, Colour colour) {
    const double r = width / 2;
    fill(std::min(x0, x1) - r, std::min(y0, y1) - r, std::max(x0, x1) + r, std::max(y0, y1) + r, colour,
         [=](double x, double y) {
           const double dx = x1 - x0;
           const double dy = y1 - y0;
           const double length = dx * dx + dy * dy;
           // Finds the nearest point of the segment: t is 0 at the start and 1 at the end, and the
           // clamp is what rounds the ends. For a line from (0, 0) to (10, 0) of width 4, the
           // point (11, 1) gets t = 1 and squared distance 2, within 4; (13, 1) gets 10 and is
           // outside. A line of no length becomes a dot instead of dividing by zero.
           const double t = length > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / length, 0.0, 1.0) : 0.0;
           const double ex = x - (x0 + t * dx);
           const double ey = y - (y0 + t * dy);
           return ex * ex + ey * ey <= r * r;
         });
  }
  // Moves the pixels out, so the canvas must not be drawn on afterwards.
  std::vector<std::uint8_t> take() { return std::move(pixels_); }

 private:
  // Rounds the box outwards and clips it to the picture, so shapes may hang over the edge, and one
  // wholly outside paints nothing. The clipping also keeps every index within pixels_.
  void fill(double x0, double y0, double x1, double y1, Colour colour, const std::function<bool(double, double)>& in) {
    const int left = std::max(0, static_cast<int>(std::floor(x0)));
    const int top = std::max(0, static_cast<int>(std::floor(y0)));
    const int right = std::min(kCatalogueGifSize - 1, static_cast<int>(std::ceil(x1)));
    const int bottom = std::min(kCatalogueGifSize - 1, static_cast<int>(std::ceil(y1)));
    for (int y = top; y <= bottom; ++y) {
      for (int x = left; x <= right; ++x) {
        // Pixel centres.
        if (in(x + 0.5, y + 0.5)) pixels_[static_cast<std::size_t>(y * kCatalogueGifSize + x)] = colour;
      }
    }
  }

  std::vector<std::uint8_t> pixels_;
};

// Where the loop is at frame `frame`, as an angle.
double phase(int frame) { return 2 * std::numbers::pi * frame / kFrames; }

void draw_cat(Canvas& canvas, int frame) {
  // Tail, body and head.
  canvas.line(48, 140, 22, 100 + 8 * std::sin(phase(frame)), 10, kDarkOrange);
  canvas.ellipse(80, 128, 40, 28, kOrange);
  canvas.ellipse(80, 136, 20, 16, kWhite);
  canvas.triangle(52, 56, 48, 18, 76, 44, kOrange);
  canvas.triangle(108, 56, 112, 18, 84, 44, kOrange);
  canvas.triangle(56, 48, 53, 28, 68, 42, kPink);
  canvas.triangle(104, 48, 107, 28, 92, 42, kPink);
  // Painted after the ears so that it covers their lower corners, and before the face, which it
  // would hide.
  canvas.circle(80, 72, 32, kOrange);
  canvas.circle(68, 66, 5, kInk);
  canvas.circle(92, 66, 5, kInk);
  canvas.circle(69, 64, 1.5, kWhite);
  canvas.circle(93, 64, 1.5, kWhite);
  canvas.triangle(75, 78, 85, 78, 80, 84, kPink);
  canvas.line(80, 84, 74, 90, 2, kInk);
  canvas.line(80, 84, 86, 90, 2, kInk);
  for (const double dy : {-3.0, 3.0}) {
    canvas.line(40, 80 + dy * 2, 64, 82 + dy, 1.5, kInk);
    canvas.line(96, 82 + dy, 120, 80 + dy * 2, 1.5, kInk);
  }
  // The waving paw swings about the shoulder.
  const double angle = -std::numbers::pi / 2 + 0.6 * std::sin(phase(frame));
  const double paw_x = 112 + 36 * std::cos(angle);
  const double paw_y = 112 + 36 * std::sin(angle);
  canvas.line(112, 112, paw_x, paw_y, 13, kOrange);
  canvas.circle(paw_x, paw_y, 9, kOrange);
  canvas.circle(paw_x, paw_y - 2, 4, kPink);
}

void draw_dog(Canvas& canvas, int frame) {
  canvas.rect(0, 140, kCatalogueGifSize, kCatalogueGifSize, kGreen);
  // Grass marks going by show the run.
  for (int mark = 0; mark < 6; ++mark) {
    // The marks move 8 pixels left a frame, 64 in a loop, which is two of their 32 pixel gaps, so
    // the last frame runs smoothly into the first. Adding the picture size keeps the value
    // positive, as fmod would pass on a minus sign: mark 0 at frame 7 is at 160 - 56 = 104.
    const double x = std::fmod(mark * 32 + kCatalogueGifSize - frame * 8.0, kCatalogueGifSize);
    canvas.line(x, 148, x + 6, 148, 2, kDarkBrown);
  }
  // The absolute sine gives two bounces a loop. It is subtracted because a smaller y is higher;
  // the feet stay at 136 while the rest of the dog rises.
  const double bob = 4 * std::abs(std::sin(phase(frame)));
  const double swing = 16 * std::sin(phase(frame));
  // Legs, the near pair drawn over the body's edge.
  canvas.line(58, 98 - bob, 58 + swing, 136, 7, kDarkBrown);
  canvas.line(108, 98 - bob, 108 - swing, 136, 7, kDarkBrown);
  canvas.line(68, 98 - bob, 68 - swing, 136, 8, kBrown);
  canvas.line(118, 98 - bob, 118 + swing, 136, 8, kBrown);
  canvas.line(46, 86 - bob, 24, 68 - bob + 6 * std::sin(phase(frame) * 2), 6, kBrown);
  // Painted after the legs and tail, so it covers the places where they join the body.
  canvas.ellipse(84, 90 - bob, 42, 20, kBrown);
  canvas.circle(130, 66 - bob, 19, kBrown);
  canvas.ellipse(148, 74 - bob, 12, 8, kBrown);
  canvas.circle(158, 71 - bob, 3.5, kInk);
  canvas.circle(134, 60 - bob, 3, kInk);
  canvas.ellipse(120, 66 - bob, 7, 14, kDarkBrown);
  canvas.ellipse(150, 86 - bob, 5, 4, kPink);
}

void draw_party(Canvas& canvas, int frame) {
  // Confetti falls the height of the picture once a loop.
  constexpr std::array<Colour, 5> kConfetti = {kRed, kBlue, kYellow, kGreen, kPurple};
  for (int piece = 0; piece < 36; ++piece) {
    // 53 shares no factor with 160, so the 36 pieces all get different columns and look scattered,
    // yet stand in the same place in each drawing.
    const double x = (piece * 53 + 11) % kCatalogueGifSize;
    const double y =
        std::fmod((piece * 97) % kCatalogueGifSize + frame * (kCatalogueGifSize / kFrames), kCatalogueGifSize);
    const double tilt = (piece + frame) % 2 == 0 ? 3 : -3;
    canvas.line(x - tilt, y - 3, x + tilt, y + 3, 3, kConfetti[static_cast<std::size_t>(piece) % kConfetti.size()]);
  }
  // A party hat with stripes and a pompom.
  canvas.triangle(80, 40, 48, 140, 112, 140, kPurple);
  for (int stripe = 0; stripe < 3; ++stripe) {
    const double y = 70 + stripe * 24;
    // The hat widens from nothing at y 40 to 32 either side at y 140, so this is its half width at
    // the stripe: 9.6 at y 70, 17.28 at 94 and 24.96 at 118.
    const double half = (y - 40) * 32 / 100;
    canvas.line(80 - half + 2, y, 80 + half - 2, y + 8, 5, kYellow);
  }
  canvas.circle(80, 36 - 4 * std::abs(std::sin(phase(frame))), 9, kRed);
  // Balloons bob on their strings.
  const double lift = 6 * std::sin(phase(frame));
  canvas.line(26, 70 + lift, 30, 150, 1.5, kGrey);
  canvas.ellipse(26, 50 + lift, 15, 19, kRed);
  canvas.line(134, 66 - lift, 130, 150, 1.5, kGrey);
  canvas.ellipse(134, 46 - lift, 15, 19, kBlue);
}

void draw_thumbs_up(Canvas& canvas, int frame) {
  const double bob = 10 * std::abs(std::sin(phase(frame)));
  // Sparkles take turns.
  constexpr std::array<std::array<double, 2>, 4> kSparkles = {{{24, 30}, {136, 36}, {30, 120}, {132, 112}}};
  for (std::size_t at = 0; at < kSparkles.size(); ++at) {
    // Frames 0 and 1 show sparkles 0 and 2, frames 2 and 3 show 1 and 3, then the same again. The
    // two triangles below share their long side and form a diamond.
    if ((static_cast<std::size_t>(frame) / 2 + at) % 2 != 0) continue;
    const auto [x, y] = kSparkles[at];
    canvas.triangle(x - 10, y, x + 10, y, x, y - 12, kYellow);
    canvas.triangle(x - 10, y, x + 10, y, x, y + 12, kYellow);
  }
  canvas.rect(40, 92 - bob, 60, 146 - bob, kBlue);
  canvas.ellipse(90, 116 - bob, 34, 28, kSkin);
  for (int finger = 0; finger < 3; ++finger) {
    const double y = 104 + finger * 12 - bob;
    canvas.line(104, y, 120, y, 11, kSkin);
    canvas.line(106, y + 6, 118, y + 6, 1.5, kDarkOrange);
  }
  canvas.line(76, 96 - bob, 72, 42 - bob, 20, kSkin);
  canvas.line(72, 50 - bob, 80, 50 - bob, 1.5, kDarkOrange);
}

}  // namespace

std::span<const CatalogueGif> gif_catalogue() { return kCatalogue; }

std::string catalogue_url(const CatalogueGif& gif) {
  // The id goes in without escaping, so a new one must keep to characters that a URL path allows.
  return "https://gifs.corvane.test/" + std::string(gif.id) + ".gif";
}

std::string catalogue_gif_file(const CatalogueGif& gif) {
  struct Drawing {
    std::string_view id;
    Colour background;
    void (*draw)(Canvas&, int);
  };
  constexpr std::array<Drawing, 4> kDrawings = {{
      {"cat-wave", kBackground, &draw_cat},
      {"dog-run", kSky, &draw_dog},
      {"party", kBackground, &draw_party},
      {"thumbs-up", kSky, &draw_thumbs_up},
  }};
  // Matched by id and not by position, so the catalogue and this table may be in different orders.
  // An id without a drawing gives an empty string.
  const auto drawing = std::ranges::find_if(kDrawings, [&gif](const Drawing& each) { return each.id == gif.id; });
  if (drawing == kDrawings.end()) return {};
  GifAnimation animation{kCatalogueGifSize, kCatalogueGifSize, {kPalette.begin(), kPalette.end()}, {}, kFrameDelayCs};
  for (int frame = 0; frame < kFrames; ++frame) {
    // Each frame starts from a fresh background, because take() empties the canvas and the
    // drawings rely on nothing left from the frame before.
    Canvas canvas(drawing->background);
    drawing->draw(canvas, frame);
    animation.frames.push_back(canvas.take());
  }
  return gif_file(animation);
}

}  // namespace corvane::devservice
