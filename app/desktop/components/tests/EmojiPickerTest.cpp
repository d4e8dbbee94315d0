/*
 * Checks the emoji catalogue as plain data, then the picker dialog built on it, and last how its
 * cells are drawn. Filtering yields sections whose entries are pointers, and the picker shows a
 * matching cell for each, found here by the object name "emojiCell". A click on a cell hands the
 * emoji to the callback and accepts the dialog; Close rejects it without a call. Counts, order and
 * words are written out, so a change to the catalogue has to be made here as well.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <string>
#include <vector>

#include "app/desktop/components/EmojiCatalog.h"
#include "app/desktop/components/EmojiPickerView.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/look/EmojiFont.h"

namespace corvane::app::desktop {
namespace {

using testing::widgetNamed;

// "Section: emoji emoji ..." per shown section.
std::vector<std::string> shownEmoji(const QString& filter) {
  std::vector<std::string> out;
  // Sections arrive in catalogue order, so comparing the lines checks the order of sections and
  // emoji too.
  for (const ShownEmojiSection& section : filteredEmoji(filter)) {
    std::string line(section.name);
    line += ":";
    for (const EmojiEntry* entry : section.entries) line += " " + std::string(entry->emoji);
    out.push_back(line);
  }
  return out;
}

TEST(EmojiCatalog, SixtyInThreeSectionsInOrder) {
  const auto sections = emojiSections();
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].name, "Smileys");
  EXPECT_EQ(sections[1].name, "Gestures");
  EXPECT_EQ(sections[2].name, "Symbols");
  // 24 + 12 + 24 make the 60 that the later tests count on.
  EXPECT_EQ(sections[0].entries.size(), 24u);
  EXPECT_EQ(sections[1].entries.size(), 12u);
  EXPECT_EQ(sections[2].entries.size(), 24u);
  EXPECT_EQ(sections[0].entries.front().emoji, "\U0001F600");
  EXPECT_EQ(sections[0].entries.back().emoji, "\U0001F91D");
  EXPECT_EQ(sections[2].entries.back().emoji, "\u23F0");
  std::size_t shown = 0;
  // An empty filter leaves nothing out.
  for (const ShownEmojiSection& section : filteredEmoji(QString())) shown += section.entries.size();
  EXPECT_EQ(shown, 60u);
  // Four entries carry the variation selector and are handed over with it.
  int selectors = 0;
  for (const EmojiSection& section : sections) {
    for (const EmojiEntry& entry : section.entries) {
      // U+FE0F asks for the colour form of a character that also has a text form; lost on the way,
      // the emoji could be drawn as a plain sign.
      if (entry.emoji.ends_with("\uFE0F")) ++selectors;
      // The filter is compared with the words as one string, so a doubled space would keep a
      // phrase such as "heart love" from matching.
      EXPECT_EQ(entry.words.find("  "), std::string_view::npos);
    }
  }
  EXPECT_EQ(selectors, 4);
  EXPECT_EQ(sections[2].entries.front().emoji, "\u2764\uFE0F");
}

// A filter matches anywhere in an entry's words, ignoring case, and a section without a match is
// left out. That is why "yes" also finds the two emoji described by "eyes". With a space in front,
// "smile" loses U+1F604, whose words begin with it and so have no space before it.
TEST(EmojiCatalog, FilterCases) {
  struct Case {
    const char* filter;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"smile", {"Smileys: \U0001F600 \U0001F604 \U0001F642 \U0001F60A \U0001F605"}},
      {"party", {"Smileys: \U0001F973", "Symbols: \U0001F389"}},
      {"PERFECT", {"Gestures: \U0001F44C", "Symbols: \U0001F4AF"}},
      {"yes", {"Smileys: \U0001F60D", "Gestures: \U0001F44D \U0001F440", "Symbols: \u2705"}},
      {"qqq", {}},
      {" smile", {"Smileys: \U0001F600 \U0001F642 \U0001F60A \U0001F605"}},  // untrimmed
      {"\U0001F600", {}},  // the emoji itself is not searched
  };
  for (const Case& c : cases) EXPECT_EQ(shownEmoji(QString::fromUtf8(c.filter)), c.shown) << c.filter;

  // One space: every entry with more than one word.
  std::size_t shown = 0;
  for (const ShownEmojiSection& section : filteredEmoji(QStringLiteral(" "))) {
    for (const EmojiEntry* entry : section.entries) {
      EXPECT_NE(entry->words.find(' '), std::string_view::npos) << entry->words;
      ++shown;
    }
  }
  // Left out: wink, kiss, neutral, grimace, sparkles, warning, question, star, pin, bug, coffee, pizza.
  EXPECT_EQ(shown, 60u - 12u);
}

// The name is whatever stands before the first space, so it need not be unique: thumbs up and
// thumbs down are both "thumbs".
TEST(EmojiCatalog, AccessibleNamesAreTheFirstWord) {
  const auto sections = emojiSections();
  EXPECT_EQ(emojiAccessibleName(sections[0].entries[0]), QStringLiteral("grin"));
  EXPECT_EQ(emojiAccessibleName(sections[1].entries[0]), QStringLiteral("thumbs"));
  EXPECT_EQ(emojiAccessibleName(sections[0].entries[5]), QStringLiteral("wink"));
}

TEST(EmojiPickerWidget, APickCallsPickOnceAndCloses) {
  std::vector<std::string> picks;
  const look::CurrentAppearance appearance;
  EmojiPickerView picker(appearance, [&](const std::string& emoji) { picks.push_back(emoji); });
  QSignalSpy accepted(&picker, &QDialog::accepted);
  // The dialog is opened without blocking, so the test can go on to type and click.
  picker.open();
  auto* search = widgetNamed<QLineEdit>(&picker, QStringLiteral("Search emoji"));
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->placeholderText(), QStringLiteral("Search emoji"));
  EXPECT_EQ(picker.windowTitle(), QStringLiteral("Emoji"));
  EXPECT_EQ(picker.findChildren<QToolButton*>(QStringLiteral("emojiCell")).size(), 60);
  EXPECT_EQ(widgetNamed<QToolButton>(&picker, QStringLiteral("grin"))->text(), QStringLiteral("\U0001F600"));
  EXPECT_EQ(testing::widgetsNamed<QToolButton>(&picker, QStringLiteral("thumbs")).size(), 2);  // up and down

  QTest::keyClicks(search, QStringLiteral("heart"));
  // 😍 (heart eyes love) and ❤️ (heart love), both named "heart".
  EXPECT_EQ(picker.findChildren<QToolButton*>(QStringLiteral("emojiCell")).size(), 2);
  // Typed after what is already there, giving "heart love". The words "heart eyes love" don't
  // contain that phrase, so one cell is left.
  QTest::keyClicks(search, QStringLiteral(" love"));
  EXPECT_EQ(picker.findChildren<QToolButton*>(QStringLiteral("emojiCell")).size(), 1);
  // Looked up only now, because "heart" named two cells before the filter was narrowed.
  QToolButton* heart = widgetNamed<QToolButton>(&picker, QStringLiteral("heart"));
  ASSERT_NE(heart, nullptr);
  QTest::mouseClick(heart, Qt::LeftButton);
  ASSERT_EQ(picks.size(), 1u);
  // The variation selector has to survive the way from catalogue to callback.
  EXPECT_EQ(picks[0], "\u2764\uFE0F");
  EXPECT_EQ(accepted.count(), 1);
  EXPECT_FALSE(picker.isVisible());
}

TEST(EmojiPickerWidget, CloseCallsNothing) {
  int picks = 0;
  const look::CurrentAppearance appearance;
  EmojiPickerView picker(appearance, [&](const std::string&) { ++picks; });
  QSignalSpy rejected(&picker, &QDialog::rejected);
  picker.open();
  QTest::keyClicks(widgetNamed<QLineEdit>(&picker, QStringLiteral("Search emoji")), QStringLiteral("nothing-here"));
  EXPECT_TRUE(picker.findChildren<QToolButton*>(QStringLiteral("emojiCell")).isEmpty());
  QLabel* none = widgetNamed<QLabel>(&picker, QStringLiteral("No emoji found"));
  ASSERT_NE(none, nullptr) << "a word that matches nothing says so";
  EXPECT_TRUE(none->isVisibleTo(&picker));
  // Selects the old text so that the next keys replace it; otherwise "heart" would be added to
  // "nothing-here" and still match nothing.
  QTest::keyClick(widgetNamed<QLineEdit>(&picker, QStringLiteral("Search emoji")), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(widgetNamed<QLineEdit>(&picker, QStringLiteral("Search emoji")), QStringLiteral("heart"));
  // The message has to go again once something matches.
  EXPECT_TRUE(testing::widgetsNamed<QLabel>(&picker, QStringLiteral("No emoji found")).isEmpty());
  QPushButton* close = widgetNamed<QPushButton>(&picker, QStringLiteral("Close"));
  ASSERT_NE(close, nullptr);
  QTest::mouseClick(close, Qt::LeftButton);
  // Closing counts as rejected, which lets a caller tell it from a pick.
  EXPECT_EQ(rejected.count(), 1);
  EXPECT_EQ(picks, 0);
}

TEST(EmojiPickerWidget, CellsDrawColourEmojiWithRoomForThem) {
  const look::CurrentAppearance appearance;
  EmojiPickerView picker(appearance, [](const std::string&) {});
  // The widget is laid out and styled as if shown, but no window appears.
  picker.setAttribute(Qt::WA_DontShowOnScreen);
  picker.show();
  picker.resize(420, 520);
  // The cells get their final sizes while events are processed, so this must come before they are
  // measured.
  QApplication::processEvents();
  const QList<QToolButton*> cells = picker.findChildren<QToolButton*>(QStringLiteral("emojiCell"));
  ASSERT_EQ(cells.size(), 60);
  for (QToolButton* cell : cells) {
    SCOPED_TRACE(cell->text().toStdString());
    // Qt tries families in order, so the colour font has to stand first or a text font could
    // supply the glyph.
    EXPECT_EQ(cell->font().families().value(0), QString(look::kColourEmojiFamily));
    const QFontMetrics metrics(cell->font());
    // A cell smaller than its font's line height or the text's width would cut the emoji off.
    EXPECT_GE(cell->height(), metrics.height());
    EXPECT_GE(cell->width(), metrics.horizontalAdvance(cell->text()));
  }
  // The sleeping face (its "z" reach high), the joy the text font has an outline of, and the
  // text-presentation characters with U+FE0F.
  for (const char* emoji : {"\U0001F634", "\U0001F602", "\u270C\uFE0F", "\u2764\uFE0F", "\u26A0\uFE0F"}) {
    SCOPED_TRACE(emoji);
    // Compared by text, not by name, since names repeat. The text includes U+FE0F, so a cell that
    // had dropped it would not be found.
    const auto cell = std::find_if(cells.begin(), cells.end(),
                                   [&](QToolButton* c) { return c->text() == QString::fromUtf8(emoji); });
    ASSERT_NE(cell, cells.end());
    const QImage image = (*cell)->grab().toImage();
    // A glyph taken from a text font is a plain outline with hardly any colour to count, and
    // colour that reaches the edge means that the cell clips the glyph.
    EXPECT_GT(testing::colouredPixels(image), 150);
    EXPECT_FALSE(testing::colourTouchesEdge(image));
  }
}

class EmojiPickerScreenshots : public ::testing::TestWithParam<look::Appearance> {};

TEST_P(EmojiPickerScreenshots, AllEmoji) {
  const look::CurrentAppearance appearance;
  EmojiPickerView picker(appearance, [](const std::string&) {});
  testing::saveScreenshot(picker, QStringLiteral("components"), QStringLiteral("emoji-picker"), GetParam(),
                          QSize(420, 520));
}

TEST_P(EmojiPickerScreenshots, FilteredByParty) {
  const look::CurrentAppearance appearance;
  EmojiPickerView picker(appearance, [](const std::string&) {});
  // Set before the picture is taken; two sections with one emoji each remain, so a lower window is
  // enough.
  widgetNamed<QLineEdit>(&picker, QStringLiteral("Search emoji"))->setText(QStringLiteral("party"));
  testing::saveScreenshot(picker, QStringLiteral("components"), QStringLiteral("emoji-picker-party"), GetParam(),
                          QSize(420, 360));
}

INSTANTIATE_TEST_SUITE_P(Appearances, EmojiPickerScreenshots, ::testing::ValuesIn(testing::kScreenshotAppearances));

}  // namespace
}  // namespace corvane::app::desktop
