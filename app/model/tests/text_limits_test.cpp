#include <gtest/gtest.h>

#include <QString>

#include "app/model/values/TextLimits.h"

namespace corvane::app::model {
namespace {

const QString kFamily = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");  // 8 code units
const QString kRocket = QString::fromUtf8("\U0001F680");                                   // 2 code units

TEST(TextLimits, FitsCountsUtf16CodeUnits) {
  struct Case {
    QString text;
    qsizetype limit;
    bool fits;
  };
  const Case cases[] = {
      {QString(100, u'a'), 100, true},
      {QString(101, u'a'), 100, false},
      {QString(), 0, true},
      // 50 characters above U+FFFF are 100 code units; 51 are 102.
      {kRocket.repeated(50), 100, true},
      {kRocket.repeated(51), 100, false},
      {kRocket.repeated(10'000), kMessageTextLimit, true},
      {kRocket.repeated(10'001), kMessageTextLimit, false},
  };
  for (const Case& c : cases) EXPECT_EQ(fitsTextLimit(c.text, c.limit), c.fits) << c.text.size() << " " << c.limit;
}

TEST(TextLimits, CutEndsBetweenCharactersWithinTheLimit) {
  struct Case {
    QString text;
    qsizetype limit;
    QString cut;
  };
  const QString accented = QStringLiteral("e\u0301");
  const Case cases[] = {
      {QStringLiteral("short"), 100, QStringLiteral("short")},
      {QString(150, u'a'), 100, QString(100, u'a')},
      // A family emoji that would end past the limit goes whole: 99 + 8 is over 100.
      {QString(99, u'a') + kFamily + QStringLiteral("b"), 100, QString(99, u'a')},
      {QString(92, u'a') + kFamily + QStringLiteral("b"), 100, QString(92, u'a') + kFamily},
      // Never half a surrogate pair, nor a letter without its accent.
      {QStringLiteral("a") + kRocket + kRocket, 2, QStringLiteral("a")},
      {QStringLiteral("ab") + accented, 3, QStringLiteral("ab")},
      {QStringLiteral("abc"), 0, QString()},
  };
  for (const Case& c : cases) {
    const QString cut = cutToTextLimit(c.text, c.limit);
    EXPECT_EQ(cut, c.cut) << c.text.size() << " " << c.limit;
    EXPECT_TRUE(fitsTextLimit(cut, c.limit));
  }
}

TEST(TextLimits, CutOfMegabytesKeepsTheLimitsStart) {
  const QString pasted = QString(10 * 1024 * 1024, u'x');
  const QString cut = cutToTextLimit(pasted, kMessageTextLimit);
  EXPECT_EQ(cut.size(), kMessageTextLimit);
  EXPECT_TRUE(pasted.startsWith(cut));
}

// A folder's name counts what a person sees: an emoji of several code points, or a letter with its
// accent, is one character.
TEST(TextLimits, ACharacterLimitCountsUserPerceivedCharacters) {
  struct Case {
    QString text;
    qsizetype limit;
    QString cut;
  };
  const QString accented = QStringLiteral("e\u0301");
  // A character far longer than an emoji: a letter under 40 combining marks.
  const QString stacked = QStringLiteral("a") + QString(40, QChar(0x0301));
  const Case cases[] = {
      {QString(60, u'a'), 60, QString(60, u'a')},
      {QString(61, u'a'), 60, QString(60, u'a')},
      // 40 emoji are 80 code units and 40 characters: all kept.
      {kRocket.repeated(40), 60, kRocket.repeated(40)},
      {kRocket.repeated(70), 60, kRocket.repeated(60)},
      {kFamily.repeated(61), 60, kFamily.repeated(60)},
      {accented.repeated(61), 60, accented.repeated(60)},
      {stacked.repeated(3), 2, stacked.repeated(2)},
      {QString(59, u'a') + kFamily + QStringLiteral("bc"), 60, QString(59, u'a') + kFamily},
      {QString(), 60, QString()},
      {QStringLiteral("abc"), 0, QString()},
  };
  for (const Case& c : cases) {
    const QString cut = cutToCharacterLimit(c.text, c.limit);
    EXPECT_EQ(cut, c.cut) << c.text.size() << " " << c.limit;
    EXPECT_EQ(fitsCharacterLimit(c.text, c.limit), cut == c.text) << c.text.size() << " " << c.limit;
    EXPECT_TRUE(fitsCharacterLimit(cut, c.limit));
  }
}

TEST(TextLimits, ACharacterCutOfMegabytesKeepsTheLimitsStart) {
  const QString pasted = kFamily.repeated(1024 * 1024);
  const QString cut = cutToCharacterLimit(pasted, kFolderNameLimit);
  EXPECT_EQ(cut, kFamily.repeated(kFolderNameLimit));
  EXPECT_FALSE(fitsCharacterLimit(pasted, kFolderNameLimit));
}

}  // namespace
}  // namespace corvane::app::model
