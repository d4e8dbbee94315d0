// Renders the look offscreen, light and dark, as PNG files under the build folder's screenshots/,
// so that anyone can see what a person sees: the room symbols, the palette and a styled message.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include <string>

#include "app/look/Palette.h"
#include "app/look/RichText.h"
#include "app/look/RoomLook.h"
#include "app/look/SymbolImage.h"
#include "testing/build_paths.h"

namespace corvane::app::look {
namespace {

// Goes into both the file names and the names of the test instances, so it must stay free of
// characters that either forbids.
const char* appearanceName(Appearance appearance) { return appearance == Appearance::dark ? "dark" : "light"; }

QString artefactPath(const QString& name) {
  const QString folder = QString::fromUtf8(corvane::build_paths::screenshots_dir) + QStringLiteral("/look");
  // Creates missing parent folders as well and succeeds when the folder already exists. The result
  // is not looked at here: without a folder, the save in saveArtefact fails and reports the path.
  QDir().mkpath(folder);
  return folder + u'/' + name + QStringLiteral(".png");
}

QImage canvasImage(int width, int height, Appearance appearance) {
  QImage image(width, height, QImage::Format_RGB32);
  // A new QImage holds uninitialised memory, so the fill must come before anything is drawn.
  image.fill(Palette::canvas.resolve(appearance));
  return image;
}

// Returns void because ASSERT_TRUE needs it. A failed save leaves only this function: the calling
// test is marked as failed but runs on.
void saveArtefact(const QImage& image, const QString& name) {
  const QString path = artefactPath(name);
  ASSERT_TRUE(image.save(path)) << path.toStdString();
  EXPECT_GT(QFileInfo(path).size(), 0) << path.toStdString();
}

class LookArtefacts : public ::testing::TestWithParam<Appearance> {};

TEST_P(LookArtefacts, RoomSymbols) {
  const Appearance appearance = GetParam();
  constexpr int kCell = 72;
  constexpr int kColumns = 8;
  // Eight columns by four rows make 32 slots, in an image of 576 × 288. Each symbol takes two
  // slots, so the sheet has room for 16 symbols; with more, the later ones would land below the
  // image.
  QImage image = canvasImage(kColumns * kCell, 4 * kCell, appearance);
  {
    // The painter lives in a block of its own so that it has finished with the image before the
    // image is saved. The other tests here do the same.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (size_t index = 0; index < roomSymbols.size(); ++index) {
      for (const bool color : {false, true}) {
        // All plain variants come first, then all coloured ones: with n symbols, symbol i takes
        // slots i and i + n. Slot 10, for instance, is column 2 of row 1, so its cell starts at
        // (144, 72).
        const int slot = static_cast<int>(index) + (color ? static_cast<int>(roomSymbols.size()) : 0);
        const QRectF cell((slot % kColumns) * kCell, (slot / kColumns) * kCell, kCell, kCell);
        // As a room avatar draws it: the artwork on the room's accent in a rounded square.
        QPainterPath tile;
        tile.addRoundedRect(cell.adjusted(6, 6, -6, -6), 14, 14);
        painter.fillPath(tile, roomColor("slate").resolve(appearance));
        SymbolArt{std::string(roomSymbols[index]), color, 40}.paint(painter, cell,
                                                                    Palette::text.resolve(appearance));
      }
    }
  }
  saveArtefact(image, QStringLiteral("room-symbols-%1").arg(appearanceName(appearance)));
  // The first tile starts 6 pixels in from the corner, so this pixel must still show the bare
  // canvas.
  EXPECT_EQ(image.pixelColor(0, 0), Palette::canvas.resolve(appearance));
}

TEST_P(LookArtefacts, PaletteSwatches) {
  const Appearance appearance = GetParam();
  constexpr int kRow = 30;
  // The 3 stands for the gradient rows drawn after the plain colours and has to grow with the
  // gradients array, or the last rows fall outside the image.
  const int rows = static_cast<int>(std::size(kPaletteColors)) + 3;
  QImage image = canvasImage(360, rows * kRow + 10, appearance);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    int y = 5;
    // Reads y by reference, so it must be called before y moves on to the next row. It also leaves
    // the text pen set, which is why both loops set their own pen again for every swatch.
    const auto label = [&](const QString& text) {
      painter.setPen(Palette::text.resolve(appearance));
      painter.drawText(QRectF(84, y, 270, kRow - 4), Qt::AlignVCenter, text);
    };
    for (const NamedColor& named : kPaletteColors) {
      painter.setPen(Palette::line.resolve(appearance));
      painter.setBrush(named.color.resolve(appearance));
      painter.drawRoundedRect(QRectF(10, y + 2, 64, kRow - 6), 6, 6);
      label(QString::fromLatin1(named.name) + QStringLiteral("  ") + named.color.resolve(appearance).name());
      y += kRow;
    }
    const std::pair<const char*, DynamicGradient> gradients[] = {
        {"mineBubble", Palette::mineBubble}, {"signInBackdrop", signInBackdrop}, {"assistantGradient", assistantGradient}};
    for (const auto& [name, gradient] : gradients) {
      const QRectF swatch(10, y + 2, 64, kRow - 6);
      painter.setPen(Qt::NoPen);
      // The gradient is resolved for this swatch's rectangle, 64 × 24, so it has to be resolved
      // anew for each row.
      painter.setBrush(gradient.resolve(appearance, swatch));
      painter.drawRoundedRect(swatch, 6, 6);
      label(QString::fromLatin1(name));
      y += kRow;
    }
  }
  saveArtefact(image, QStringLiteral("palette-%1").arg(appearanceName(appearance)));
}

TEST_P(LookArtefacts, StyledMessage) {
  const Appearance appearance = GetParam();
  const std::string text =
      "Plain, **bold**, _italic_, ~~struck~~, `inline code` and a link https://example.com/docs.\n"
      "Ping @ada (a member) and @nobody (not one); snake_case stays and <b>tags</b> stay text.\n"
      "```cpp\nint main() { return 0; }\n```";
  // Only one of the two handles in the text is a member, so the picture shows both kinds of
  // mention side by side.
  const auto isMember = [](std::string_view handle) { return handle == "ada"; };
  QImage image = canvasImage(560, 320, appearance);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    double top = 12;
    for (const bool mine : {false, true}) {
      QTextDocument document;
      QFont font = document.defaultFont();
      font.setPixelSize(14);
      document.setDefaultFont(font);
      document.setDocumentMargin(10);
      document.setTextWidth(500);
      document.setHtml(richText(styledMessage(text, mine, isMember), appearance));
      // The height is known only after the width and the HTML are set, so the bubble is built
      // last. Both bubbles are 508 wide and keep 12 pixels to their own side of the 560 wide
      // image: the other's spans 12 to 520, mine 40 to 548.
      const QRectF bubble(mine ? 40 : 12, top, 508, document.size().height());
      QPainterPath shape;
      shape.addRoundedRect(bubble, 16, 16);
      if (mine) {
        painter.fillPath(shape, Palette::mineBubble.resolve(appearance, bubble));
      } else {
        painter.fillPath(shape, Palette::otherBubble.resolve(appearance));
      }
      // The document draws from its own origin, so the painter is moved to the bubble. Restoring
      // it matters because the next bubble is given in image coordinates again.
      painter.save();
      painter.translate(bubble.topLeft());
      QAbstractTextDocumentLayout::PaintContext context;
      // This colour applies to text for which the HTML sets none.
      context.palette.setColor(QPalette::Text, (mine ? Palette::mineText : Palette::text).resolve(appearance));
      document.documentLayout()->draw(&painter, context);
      painter.restore();
      // The image height is fixed at 320, so a longer sample text would push the second bubble
      // past the lower edge.
      top = bubble.bottom() + 12;
    }
  }
  saveArtefact(image, QStringLiteral("styled-message-%1").arg(appearanceName(appearance)));
}

TEST_P(LookArtefacts, InterfaceSymbols) {
  const Appearance appearance = GetParam();
  const std::vector<std::string_view> names = SymbolImage::names();
  constexpr int kCell = 150;
  constexpr int kColumns = 6;
  // Rounds up, so a partly filled last row gets its space: 12 names give 17 / 6 = 2 rows, 13 give
  // 18 / 6 = 3.
  const int rows = (static_cast<int>(names.size()) + kColumns - 1) / kColumns;
  QImage image = canvasImage(kColumns * kCell, rows * 56, appearance);
  {
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(9);
    painter.setFont(font);
    painter.setPen(Palette::secondaryText.resolve(appearance));
    for (size_t index = 0; index < names.size(); ++index) {
      // The operators run from left to right: column times width, then row times height. Index 8
      // is column 2 of row 1, so its cell starts at (300, 56).
      const QRectF cell(static_cast<int>(index) % kColumns * kCell, static_cast<int>(index) / kColumns * 56, kCell, 56);
      // The symbol takes 4 to 32 of the 56 pixel high cell, and its name below takes 34 to 52, so
      // the two don't overlap.
      SymbolImage::named(names[index])->paint(painter, QRectF(cell.center().x() - 14, cell.top() + 4, 28, 28),
                                              Palette::text.resolve(appearance));
      // A string_view need not end in a null character, so its length is passed along.
      painter.drawText(QRectF(cell.left(), cell.top() + 34, kCell, 18), Qt::AlignHCenter | Qt::AlignVCenter,
                       QString::fromLatin1(names[index].data(), static_cast<qsizetype>(names[index].size())));
    }
  }
  saveArtefact(image, QStringLiteral("interface-symbols-%1").arg(appearanceName(appearance)));
}

INSTANTIATE_TEST_SUITE_P(BothAppearances, LookArtefacts, ::testing::Values(Appearance::light, Appearance::dark),
                         [](const ::testing::TestParamInfo<Appearance>& param) {
                           // Without this the instances would be called 0 and 1. Test names must
                           // be unique and may hold only letters, digits and underscores.
                           return std::string(appearanceName(param.param));
                         });

}  // namespace
}  // namespace corvane::app::look
