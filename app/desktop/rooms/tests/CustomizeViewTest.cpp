/*
 * Drives the room customise sheet through its widgets against an in-memory model and checks what
 * it shows and what it sends. A test sets rooms and logs in the world, builds a sheet, clicks or
 * types, and then drains the executor, because saving and photo reading run as tasks that make no
 * progress until drained. Results are read from the model's list of calls, whose order matters,
 * and from the parsed messages it was sent. World state has to be set before the sheet that should
 * load it. The screenshot tests at the end stand apart and build their own world.
 */
#include "app/desktop/components/FormSection.h"
#include "app/desktop/rooms/CustomizeView.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "app/desktop/rooms/CustomizePreview.h"
#include "app/desktop/rooms/CustomizeTiles.h"
#include "app/desktop/rooms/tests/FakeRoomSheetsModel.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/look/RoomLook.h"
#include "app/model/testing/picture_bytes.h"
#include "app/model/testing/room_state_log.h"

namespace corvane::app::desktop {
namespace {

using nlohmann::json;
using testing::widgetNamed;
using Ids = std::vector<std::string>;
using model::RoomIcon;
using model::testing::roomStateLog;

class CustomizeViewTest : public ::testing::Test {
 protected:
  // "r1" gets a log with name, topic, icon and colour all set, so a field that failed to load
  // shows up. "d1" is listed without a log, so the model returns null for it. The directory check
  // is an EXPECT because gtest's fatal assertions need a function returning void and cannot be
  // used in a constructor.
  CustomizeViewTest() {
    world.components.facts->me = "alice";
    world.addRoom("r1", model::RoomType::group);
    world.addRoom("d1", model::RoomType::dm);
    world.components.facts->roomTitles["r1"] = "Launch";
    world.model->logs["r1"] = roomStateLog("Launch", "Plans", RoomIcon{RoomIcon::Symbol{"rocket", false}}, "sage");
    EXPECT_TRUE(files.isValid());
  }
  // The sheet is owned by the test body, so it is destroyed before the fixture's world. It is
  // really shown, since the isVisible() checks would be false on a widget that was never shown.
  std::unique_ptr<CustomizeView> makeSheet(std::string room = "r1") {
    auto sheet = std::make_unique<CustomizeView>(world.context(), std::move(room));
    sheet->resize(460, 620);
    sheet->show();
    return sheet;
  }
  // Keys are "" for the initials, the name for a symbol and the character itself for an emoji. An
  // unmatched key gives null, which callers dereference directly, so use keys that pictureTiles()
  // contains.
  PictureTileButton* tile(CustomizeView& sheet, const std::string& key) {
    for (PictureTileButton* button : sheet.tiles()) {
      if (button->tile().key == key) return button;
    }
    return nullptr;
  }
  ColorSwatchButton* swatch(CustomizeView& sheet, const QString& label) {
    return widgetNamed<ColorSwatchButton>(&sheet, label);
  }
  // Writing the same name twice replaces the earlier content, as WriteOnly truncates. The bytes
  // reach the disk when the local QFile closes on return, before the caller can hand the path to
  // the sheet.
  QString file(const QString& name, const QByteArray& bytes) {
    QFile out(files.filePath(name));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return out.fileName();
  }
  // Picks the file and crops it as it stands.
  void cropPhoto(CustomizeView& sheet) {
    // The file is read in a task, so the cropper exists only after the drain. A failed ASSERT here
    // leaves this helper but not the test that called it.
    sheet.choosePhotoFile(file("photo.png", model::testing::pngPicture(60, 40)));
    world.drain();
    ASSERT_NE(sheet.cropper(), nullptr);
    sheet.cropper()->usePhoto();
    world.drain();
    ASSERT_TRUE(sheet.pendingPhoto().has_value());
  }
  // Asks the accessibility interface instead of isChecked(), so it reports what a screen reader is
  // told. A widget without an interface counts as unchecked.
  static bool accessiblyChecked(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr && face->state().checked;
  }

  testing::RoomSheetsHarness world;
  QTemporaryDir files;
};

TEST_F(CustomizeViewTest, LoadsTheLogAndShowsTheTilesAndSwatches) {
  auto sheet = makeSheet();
  EXPECT_EQ(widgetNamed<QLineEdit>(sheet.get(), "Name")->text(), "Launch");
  EXPECT_EQ(widgetNamed<QPlainTextEdit>(sheet.get(), "What this conversation is for")->toPlainText(), "Plans");
  EXPECT_FALSE(sheet->nameSection()->isHidden());

  // 33 tiles in order: the initials, the sixteen symbols, the sixteen emoji.
  const std::vector<PictureTile> expected = pictureTiles();
  // Fatal, so that a wrong count stops the test before the loop indexes into the list.
  ASSERT_EQ(sheet->tiles().size(), 33U);
  for (std::size_t index = 0; index < expected.size(); ++index) {
    EXPECT_EQ(sheet->tiles()[index]->tile(), expected[index]) << index;
  }
  EXPECT_TRUE(tile(*sheet, "rocket")->isChecked());
  EXPECT_FALSE(tile(*sheet, "")->isChecked());

  // 8 swatches by label; the chosen one is checked for accessibility too.
  ASSERT_EQ(sheet->swatches().size(), 8U);
  for (const char* label : {"Default", "Slate", "Sage", "Sand", "Clay", "Rose", "Lilac", "Sky"}) {
    ColorSwatchButton* button = swatch(*sheet, label);
    ASSERT_NE(button, nullptr) << label;
    // Compares in both directions: "Sage" has to be checked and the other seven labels unchecked.
    EXPECT_EQ(accessiblyChecked(button), std::string(label) == "Sage") << label;
  }
}

TEST_F(CustomizeViewTest, DirectMessagesAndMissingRooms) {
  auto dm = makeSheet("d1");
  EXPECT_TRUE(dm->nameSection()->isHidden());
  // An unknown colour selects no swatch.
  world.model->logs["r1"] = roomStateLog("Launch", std::nullopt, std::nullopt, "mauve");
  auto unknown = makeSheet();
  for (ColorSwatchButton* button : unknown->swatches()) EXPECT_FALSE(button->isChecked()) << button->id();
  EXPECT_TRUE(tile(*unknown, "")->isChecked());

  // Not in the room list: nothing loaded, the name section shows, the preview row is empty.
  auto missing = makeSheet("gone");
  EXPECT_EQ(widgetNamed<QLineEdit>(missing.get(), "Name")->text(), "");
  EXPECT_FALSE(missing->nameSection()->isHidden());
  EXPECT_TRUE(missing->previewRow()->preview()->isHidden());
}

// The sheet follows its own room's changes, said by room: a room that comes into the list shows
// its preview; another room's change leaves the sheet as it is.
TEST_F(CustomizeViewTest, FollowsItsOwnRoomsChangesOnly) {
  auto sheet = makeSheet("d9");
  ASSERT_TRUE(sheet->previewRow()->preview()->isHidden());
  // addRoom() emits nothing, so the sheet cannot know of the room yet. Announcing "r1" first is
  // the real test: a sheet that refreshed on any signal would now find "d9" in the list and show
  // its preview too early.
  world.addRoom("d9", model::RoomType::dm);
  emit world.model->roomChanged("r1");
  EXPECT_TRUE(sheet->previewRow()->preview()->isHidden()) << "another room's change";
  EXPECT_FALSE(sheet->nameSection()->isHidden());
  emit world.model->roomChanged("d9");
  EXPECT_FALSE(sheet->previewRow()->preview()->isHidden());
  EXPECT_TRUE(sheet->nameSection()->isHidden()) << "a direct message has no name to edit";
}

TEST_F(CustomizeViewTest, SavingNothingSendsTheBareMessageRefreshesAndCloses) {
  auto sheet = makeSheet();
  QSignalSpy accepted(sheet.get(), &QDialog::accepted);
  sheet->saveButton()->click();
  world.drain();
  // The message goes out before the room is reopened. Untouched fields are left out of it, so with
  // no edits just the kind remains.
  EXPECT_EQ(world.model->calls, (Ids{"send r1", "openRoom r1"}));
  ASSERT_EQ(world.model->sent.size(), 1U);
  EXPECT_EQ(world.model->sent[0], json({{"kind", "room-state"}}));
  EXPECT_EQ(accepted.size(), 1);
  EXPECT_FALSE(sheet->saving());
}

TEST_F(CustomizeViewTest, EditsBecomeOneMessage) {
  auto sheet = makeSheet();
  // The name is trimmed first and cut to 100 characters afterwards. Here that leaves 100 letters;
  // cutting first would keep two spaces and 98 letters, and trimming would then leave 98.
  widgetNamed<QLineEdit>(sheet.get(), "Name")->setText(QStringLiteral("  ") + QString(150, QLatin1Char('n')) + " ");
  // A cleared topic must be sent as "", since leaving the key out is how an unchanged field is
  // expressed.
  widgetNamed<QPlainTextEdit>(sheet.get(), "What this conversation is for")->setPlainText("");
  tile(*sheet, "")->click();
  swatch(*sheet, "Sky")->click();
  sheet->saveButton()->click();
  world.drain();
  ASSERT_EQ(world.model->sent.size(), 1U);
  EXPECT_EQ(world.model->sent[0], json({{"kind", "room-state"},
                                        {"name", std::string(100, 'n')},
                                        {"topic", ""},
                                        {"icon", {{"kind", "letters"}}},
                                        {"color", "sky"}}));
}

TEST_F(CustomizeViewTest, ThePhotoGoesFirstAndTheSecondMessageHasNoIcon) {
  auto sheet = makeSheet();
  cropPhoto(*sheet);
  EXPECT_TRUE(sheet->previewRow()->preview()->showsPhoto());
  swatch(*sheet, "Rose")->click();
  EXPECT_TRUE(sheet->pendingPhoto().has_value()) << "a swatch keeps the waiting photo";
  sheet->saveButton()->click();
  world.drain();
  ASSERT_EQ(world.model->calls.size(), 3U);
  // Matches just the prefix because the rest of the call is the size of the encoded picture, which
  // this test does not fix.
  EXPECT_TRUE(world.model->calls[0].starts_with("setRoomPhoto r1 "));
  EXPECT_EQ(world.model->calls[1], "send r1");
  EXPECT_EQ(world.model->sent.at(0), json({{"kind", "room-state"}, {"color", "rose"}}));
}

TEST_F(CustomizeViewTest, AFailedPhotoSendsNothingAndNoSessionEndsSilently) {
  world.model->photoSucceeds = false;
  auto sheet = makeSheet();
  cropPhoto(*sheet);
  QSignalSpy accepted(sheet.get(), &QDialog::accepted);
  sheet->saveButton()->click();
  world.drain();
  EXPECT_TRUE(world.model->sent.empty());
  EXPECT_FALSE(sheet->saving());
  EXPECT_TRUE(sheet->saveButton()->isEnabled());
  EXPECT_EQ(accepted.size(), 0);
  // The photo stays waiting after the refusal, so the user can press save again without cropping
  // anew.
  EXPECT_TRUE(sheet->pendingPhoto().has_value());

  // Clears any message left by the refused photo, so the last check of this part speaks for the
  // offline save alone.
  world.model->errorText.reset();
  // Without a session the fake answers with a cancellation before it notes the send. The sheet
  // must stay open and put no error in the banner.
  world.model->session = false;
  auto offline = makeSheet();
  offline->saveButton()->click();
  world.drain();
  EXPECT_TRUE(world.model->sent.empty());
  EXPECT_FALSE(offline->saving());
  EXPECT_TRUE(offline->isVisible());
  EXPECT_FALSE(world.model->errorText.has_value());

  world.model->session = true;
  world.model->sendSucceeds = false;
  auto refused = makeSheet();
  refused->saveButton()->click();
  world.drain();
  EXPECT_TRUE(refused->isVisible());
  // The fake notes a send before refusing it, so a refresh would have appeared as a later
  // "openRoom r1".
  EXPECT_EQ(world.model->calls.back(), "send r1") << "no refresh after a failed send";
}

TEST_F(CustomizeViewTest, ASaveOutlivesItsSheet) {
  // The photo call now suspends until the test answers it, which keeps the save in progress across
  // the steps below.
  world.model->holdPhoto = true;
  auto sheet = makeSheet();
  cropPhoto(*sheet);
  sheet->saveButton()->click();
  world.drain();
  EXPECT_TRUE(sheet->saving());
  EXPECT_FALSE(sheet->saveButton()->isEnabled());
  // A click on a disabled button does nothing, so the count of photo requests stays at one.
  sheet->saveButton()->click();
  world.drain();
  EXPECT_EQ(world.model->photos.asked.size(), 1U);
  // Destroys the sheet while its save is suspended. The resumed task still has to send the message
  // and reopen the room, so it must not depend on the widget.
  sheet.reset();
  world.model->photos.answer(true);
  world.drain();
  EXPECT_EQ(world.model->calls.back(), "openRoom r1");
  EXPECT_EQ(world.model->sent.size(), 1U);
}

TEST_F(CustomizeViewTest, TilesDropTheWaitingPhotoAndTheStyleRestylesASymbol) {
  auto sheet = makeSheet();
  // Covers the three kinds of tile: initials, symbol and emoji. Clicking the tile that was chosen
  // before the photo must drop the photo and check that tile again.
  for (const std::string key : {"", "zap", "\U0001F525"}) {
    tile(*sheet, key)->click();
    cropPhoto(*sheet);
    EXPECT_FALSE(tile(*sheet, key)->isChecked()) << "the photo is the choice now: " << key;
    tile(*sheet, key)->click();
    EXPECT_FALSE(sheet->pendingPhoto().has_value()) << key;
    EXPECT_TRUE(tile(*sheet, key)->isChecked()) << key;
  }
  cropPhoto(*sheet);
  sheet->pickEmoji("\U0001F9EA");
  EXPECT_FALSE(sheet->pendingPhoto().has_value());
  EXPECT_EQ(sheet->fields().icon, (RoomIcon{RoomIcon::Emoji{"\U0001F9EA"}}));

  tile(*sheet, "zap")->click();
  // The style is part of the symbol's icon but not of the tile's key, so "zap" stays checked while
  // its flag turns true.
  widgetNamed<QAbstractButton>(sheet.get(), "Colour")->click();
  EXPECT_EQ(sheet->fields().icon, (RoomIcon{RoomIcon::Symbol{"zap", true}}));
  EXPECT_TRUE(tile(*sheet, "zap")->isChecked());
  tile(*sheet, "\u2B50")->click();
  // With an emoji chosen, the style leaves the icon alone but is still recorded in colorSymbols.
  widgetNamed<QAbstractButton>(sheet.get(), "Flat")->click();
  EXPECT_EQ(sheet->fields().icon, (RoomIcon{RoomIcon::Emoji{"\u2B50"}}));
  EXPECT_FALSE(sheet->fields().colorSymbols);
}

TEST_F(CustomizeViewTest, ThePhotoPath) {
  auto sheet = makeSheet();
  const QString photo = file("photo.png", model::testing::pngPicture(60, 40));
  // A cancelled cropper changes nothing.
  sheet->choosePhotoFile(photo);
  world.drain();
  ASSERT_NE(sheet->cropper(), nullptr);
  sheet->cropper()->reject();
  world.drain();
  EXPECT_FALSE(sheet->pendingPhoto().has_value());
  EXPECT_FALSE(sheet->previewRow()->preview()->showsPhoto());
  // The same file again opens the cropper again; confirming shows the photo at once.
  sheet->choosePhotoFile(photo);
  world.drain();
  ASSERT_NE(sheet->cropper(), nullptr);
  EXPECT_TRUE(sheet->cropper()->isVisible());
  sheet->cropper()->usePhoto();
  EXPECT_TRUE(sheet->previewRow()->preview()->showsPhoto());

  // A text file and a file over 64 MiB are no photo: nothing opens, nothing changes.
  const QByteArray waiting = *sheet->pendingPhoto();
  // Runs pending deleteLater() calls, so the confirmed cropper is gone before the loop expects
  // none.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const QString huge = file("huge.png", model::testing::pngPicture(8, 8));
  QFile grow(huge);
  // Grows a valid PNG to 68,157,440 bytes, past the limit of 67,108,864, so it is the size and not
  // the format that turns it away.
  ASSERT_TRUE(grow.resize(std::int64_t{65} * 1024 * 1024));
  for (const QString& path : {file("notes.txt", "hello\n"), huge}) {
    sheet->choosePhotoFile(path);
    world.drain();
    EXPECT_EQ(sheet->cropper(), nullptr) << path.toStdString();
    EXPECT_EQ(sheet->pendingPhoto(), waiting);
  }
  // Waiting bytes that do not decode fall back to the preview of the room.
  sheet->usePhoto("not a picture");
  EXPECT_FALSE(sheet->previewRow()->preview()->showsPhoto());
  EXPECT_FALSE(sheet->previewRow()->preview()->isHidden());
}

TEST_F(CustomizeViewTest, ThePreviewFollowsTheFields) {
  world.model->logs["r1"] = roomStateLog("Launch Crew", std::nullopt, RoomIcon{RoomIcon::Image{}}, "sage");
  auto sheet = makeSheet();
  CustomizePreview* preview = sheet->previewRow()->preview();
  // An Image icon with no waiting photo previews as initials, one letter per word: "Launch Crew"
  // gives "LC". No background colour comes with them, although the log says "sage".
  EXPECT_EQ(preview->content(), (PreviewContent{PreviewContent::Kind::initials, "LC", {}, std::nullopt}));
  widgetNamed<QLineEdit>(sheet.get(), "Name")->setText("");
  EXPECT_EQ(preview->content().text, "?");
  tile(*sheet, "zap")->click();
  swatch(*sheet, "Default")->click();
  // A symbol needs a background, and the Default swatch resolves to "slate" for it.
  EXPECT_EQ(preview->content().background, std::optional<std::string>("slate"));
}

TEST_F(CustomizeViewTest, OneRoomOneHue) {
  // The gradient's first stop, near the top-leading corner, as painted.
  const auto corner = [this](const std::string& room) {
    auto sheet = makeSheet(room);
    return sheet->previewRow()->preview()->grab().toImage().pixelColor(30, 30);
  };
  world.addRoom("r2", model::RoomType::group);
  world.model->logs["r2"] = roomStateLog("Launch Crew", std::nullopt, std::nullopt, "sage");
  // Both rooms share one log, so the room id is all that can make their colours differ.
  world.model->logs["r1"] = world.model->logs["r2"];
  const QColor first = corner("r1");
  // The lambda builds a new sheet per call, so this shows the hue is stable between sheets and not
  // just within one.
  EXPECT_EQ(corner("r1"), first);
  EXPECT_NE(first, QColor(Qt::white));
  // A precondition: if the two ids shared a hue, the comparison below would prove nothing.
  ASSERT_NE(look::avatarHue("r1"), look::avatarHue("r2"));
  EXPECT_NE(corner("r2"), first) << "another room, another hue";
}

// Takes the appearance as its parameter, so it has a different base from the fixture above and
// sets up its room itself.
class CustomizeScreenshots : public ::testing::TestWithParam<look::Appearance> {};

TEST_P(CustomizeScreenshots, SymbolOnSage) {
  // Declared first so that the appearance is in force before the widgets are built and until they
  // are destroyed.
  const testing::AppearanceScope scope(GetParam());
  testing::RoomSheetsHarness world;
  world.addRoom("r1", model::RoomType::group);
  world.components.facts->roomTitles["r1"] = "Launch";
  world.model->logs["r1"] =
      roomStateLog("Launch", "Plans for the spring release", RoomIcon{RoomIcon::Symbol{"rocket", true}}, "sage");
  CustomizeView sheet(world.context(), "r1");
  testing::saveScreenshot(sheet, QStringLiteral("rooms"), QStringLiteral("customize"), GetParam(), QSize(460, 900));
  CustomizeView initials(world.context(), "r1");
  // The first tile is the initials, chosen here over the rocket that the log loads.
  initials.chooseTile(pictureTiles().front());
  testing::saveScreenshot(initials, QStringLiteral("rooms"), QStringLiteral("customize-initials"), GetParam(),
                          QSize(460, 620));
}

INSTANTIATE_TEST_SUITE_P(Appearances, CustomizeScreenshots, ::testing::ValuesIn(testing::kScreenshotAppearances));

}  // namespace
}  // namespace corvane::app::desktop
