/*
 * Checks what gives a room or person its look: symbol artwork, initials, an avatar hue and the
 * room colours. Artwork is judged by drawing it and counting pixels by opacity and colour, which
 * tells tinted flat art from coloured art without comparing whole images. Unknown symbol and
 * colour ids must fall back to a default, while the image registry itself reports an unknown name
 * as missing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/look/RoomLook.h"
#include "app/look/SymbolImage.h"

namespace corvane::app::look {
namespace {

// A tally of one drawn image. The colour counts cover opaque pixels only and can overlap, and
// visible is at least as large as opaque.
struct PixelCounts {
  int opaque = 0;
  int ofColor = 0;     // opaque pixels of the given colour (within a step of rounding)
  int saturated = 0;   // opaque pixels with a clear hue
  int visible = 0;     // pixels at least a quarter opaque
};

PixelCounts countPixels(const QImage& image, const QColor& color) {
  PixelCounts counts;
  const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < pixels.height(); ++y) {
    for (int x = 0; x < pixels.width(); ++x) {
      const QColor pixel = pixels.pixelColor(x, y);
      // Counted before the opaque test below, so that half-transparent edges are included.
      if (pixel.alpha() >= 64) ++counts.visible;
      // Blending at soft edges can round the colour, so only nearly solid pixels are compared with
      // it.
      if (pixel.alpha() < 250) continue;
      ++counts.opaque;
      if (std::abs(pixel.red() - color.red()) <= 2 && std::abs(pixel.green() - color.green()) <= 2 &&
          std::abs(pixel.blue() - color.blue()) <= 2) {
        ++counts.ofColor;
      }
      // The value limit leaves out dark pixels, whose saturation can be high although they look
      // black.
      if (pixel.hsvSaturation() > 80 && pixel.value() > 60) ++counts.saturated;
    }
  }
  return counts;
}

const QColor kTint(0x2E, 0x8A, 0x58);

TEST(LookSymbolArt, ColouredArtworkKeepsItsColours) {
  const SymbolArt rocket{"rocket", true, 48};
  EXPECT_EQ(rocket.imageName(), "room-rocket-color");
  const PixelCounts counts = countPixels(rocket.image(kTint), kTint);
  EXPECT_GT(counts.saturated, 48 * 48 / 4);
  // The tint is itself saturated, at about 170 of 255, so fully tinted artwork would pass the
  // check above. Requiring under a tenth of the pixels to have the tint rules that out.
  EXPECT_LT(counts.ofColor, counts.opaque / 10);
}

TEST(LookSymbolArt, DrawsARoomIconsSymbol) {
  // The id and colour flag come from the room's icon and the size from the caller.
  const SymbolArt art = SymbolArt::of(model::RoomIcon::Symbol{"rocket", true}, 24);
  EXPECT_EQ(art.imageName(), "room-rocket-color");
  EXPECT_EQ(art.size, 24);
  EXPECT_EQ(SymbolArt::of(model::RoomIcon::Symbol{"rocket", false}, 24).imageName(), "room-rocket");
}

TEST(LookSymbolArt, AnIdOutsideTheListIsTheHashInItsOwnColours) {
  const SymbolArt planet{"planet", true, 48};
  // The fallback has one flat image, so the name carries no "-color" suffix even when colour is
  // asked for.
  EXPECT_EQ(planet.imageName(), "room-hash");
  const PixelCounts counts = countPixels(planet.image(kTint), kTint);
  EXPECT_GT(counts.opaque, 0);
  EXPECT_EQ(counts.ofColor, 0);  // not tinted: the flat artwork's own black
  EXPECT_EQ(SymbolArt({"planet", false, 48}).imageName(), "room-hash");
  EXPECT_EQ(SymbolArt({"", true, 48}).imageName(), "room-hash");
}

TEST(LookSymbolArt, FlatArtworkIsTintedWithTheForeground) {
  const SymbolArt rocket{"rocket", false, 48};
  EXPECT_EQ(rocket.imageName(), "room-rocket");
  const QImage image = rocket.image(kTint, 2);
  // A size of 48 at a ratio of 2 is drawn on 96 pixels a side.
  EXPECT_EQ(image.size(), QSize(96, 96));
  const PixelCounts counts = countPixels(image, kTint);
  EXPECT_GT(counts.opaque, 96 * 96 / 8);
  // Equality means that no opaque pixel kept the artwork's own colour.
  EXPECT_EQ(counts.ofColor, counts.opaque);
}

TEST(LookSymbolRegistry, EveryRoomSymbolAndEveryNameDraws) {
  for (const std::string_view symbol : roomSymbols) {
    for (const bool color : {false, true}) {
      const SymbolArt art{std::string(symbol), color, 32};
      const auto image = SymbolImage::named(art.imageName());
      // Asserted before drawing, because a missing image would make the pixel count below
      // meaningless.
      ASSERT_TRUE(image.has_value()) << art.imageName();
      EXPECT_GT(countPixels(art.image(kTint), kTint).opaque, 32) << art.imageName();
    }
  }
  // The room artwork, the brand mark and every interface glyph the screens name.
  const std::vector<std::string_view> names = SymbolImage::names();
  // Each room symbol counts twice, flat and coloured, then the brand mark, then 87 glyphs. Adding
  // or removing a glyph means changing this number.
  EXPECT_EQ(names.size(), 2 * roomSymbols.size() + 1 + 87);
  for (const std::string_view name : names) {
    const auto symbol = SymbolImage::named(name);
    ASSERT_TRUE(symbol.has_value()) << name;
    EXPECT_TRUE(symbol->drawable()) << name;
    // Thin strokes at 24 pixels may have few solid pixels, so the quarter-opaque count is used
    // here.
    EXPECT_GT(countPixels(symbol->image(24, kTint), kTint).visible, 24) << name;
  }
  for (const std::string_view name :
       {"sparkles", "pin.fill", "ellipsis", "BrandMark", "number", "pin.slash", "gearshape", "circle"}) {
    EXPECT_TRUE(SymbolImage::named(name).has_value()) << name;
  }
  // The registry does not replace an unknown name with the hash; that fallback belongs to
  // SymbolArt.
  EXPECT_FALSE(SymbolImage::named("room-planet").has_value());
  EXPECT_FALSE(SymbolImage::named("").has_value());
}

TEST(LookInitials, FirstAndLastWords) {
  // The result joins the first letter or digit of the first and last words, in upper case. A
  // single word gives one initial, not the same one twice. A full stop separates words, so "x.y.z"
  // gives X and Z. An emoji or punctuation alone is no word, and a name without any word gives
  // "?". One initial may be longer than one character, as with ß.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Ada Lovelace", "AL"},
      {"ada", "A"},
      {"Jean-Luc Picard", "JP"},
      {"x.y.z", "XZ"},
      {"   ", "?"},
      {"", "?"},
      {"\xF0\x9F\x98\x80 Bob", "B"},                // an emoji, a space, Bob
      {"e\xCC\x81mile zola", "E\xCC\x81Z"},         // a combining accent stays with its letter
      {"\xC3\x9F" "en \xC3\xB6lz", "SS\xC3\x96"},   // ß upper-cases to SS
      {"mary ann de la cruz", "MC"},
      {"42 things", "4T"},
      {"!!!", "?"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(initials(name), expected) << name;
}

TEST(LookAvatarHue, HashesCodePointsBelowTheAstralPlanes) {
  // The hues are pinned because a different hash would recolour every avatar. Case matters: "A"
  // gives 340 and "a" gives 12. "A" keeps its hue when an emoji follows, so a skipped code point
  // leaves the hash untouched.
  const std::vector<std::pair<std::string, int>> cases = {
      {"", 262},
      {"A", 340},
      {"a", 12},
      {"AB", 222},
      {"A\xF0\x9F\x98\x80", 340},        // the emoji is skipped, not read as two UTF-16 units
      {"\xE2\x98\xBA Bob", 222},         // U+263A is below U+10000 and counts
      {"zzzzzzzzzz", 262},               // wraps at 32 bits
      {"Ada Lovelace", 162},
  };
  for (const auto& [name, hue] : cases) EXPECT_EQ(avatarHue(name), hue) << name;
}

TEST(LookRoomColors, BackgroundsAndAccents) {
  // No colour and an unknown id both give the canvas; the named default resolves to the same two
  // values.
  EXPECT_EQ(roomBackground(std::nullopt), Palette::canvas);
  EXPECT_EQ(roomBackground("planet"), Palette::canvas);
  const DynamicColor fallback = roomBackground("default");
  EXPECT_EQ(fallback.resolve(Appearance::light), QColor(0xE9, 0xE5, 0xDC));
  EXPECT_EQ(fallback.resolve(Appearance::dark), QColor(0x09, 0x0C, 0x11));
  EXPECT_EQ(roomBackground("sage"), (DynamicColor{0xEDF2EC, 0x16201A}));

  EXPECT_EQ(roomColor("default"), Palette::fill);
  // An id that is not found gives the fill colour, just as "default" does.
  EXPECT_EQ(roomColor("Sage"), Palette::fill);  // ids compare exactly
  EXPECT_EQ(roomColor(""), Palette::fill);
  EXPECT_EQ(roomColor("sage"), (DynamicColor{0xC5D6C3, 0x2F4A37}));
  EXPECT_EQ(roomColor("sky").resolve(Appearance::dark), QColor(0x2B, 0x45, 0x58));

  // Asserted first because the next line reads the first row.
  ASSERT_EQ(roomColors.size(), 8u);
  EXPECT_EQ(roomColors[0].label, "Default");
  for (const RoomColorRow& row : roomColors) {
    if (row.id != "default") {
      // Since a failed lookup gives the fill, this catches a row whose id the lookup does not
      // find, as well as a colour equal to the fallback.
      EXPECT_NE(roomColor(row.id), Palette::fill) << row.id;
    }
  }
  EXPECT_EQ(assistantGradient.first.resolve(Appearance::dark), QColor(0x34, 0x40, 0x5A));
  EXPECT_EQ(assistantGradient.last.resolve(Appearance::light), QColor(0x1C, 0x24, 0x30));
}

}  // namespace
}  // namespace corvane::app::look
