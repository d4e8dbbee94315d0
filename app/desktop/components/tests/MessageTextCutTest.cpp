#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

#include "app/desktop/components/MessageTextCut.h"

namespace corvane::app::desktop {
namespace {

// A row shows the start of a long text, cut between characters; a short text whole.
TEST(MessageTextCut, ShowsTheFirstCharactersAndNeverSplitsOne) {
  struct CutCase {
    std::string text;
    std::size_t limit;
    std::string shown;
    bool cut;
  };
  const std::string face = "\xF0\x9F\x98\x80";  // one character of four bytes (two UTF-16 units)
  const std::vector<CutCase> cases{
      {"hello", 20'000, "hello", false},
      {"", 3, "", false},
      {"abc", 3, "abc", false},
      {"abcd", 3, "abc", true},
      {"ab" + face + "c", 3, "ab" + face, true},
      {"ab" + face + "c", 2, "ab", true},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9", true},
      // A broken sequence is one character and stays whole; so is each stray byte.
      {"a\xF0\x9F" "bc", 2, "a\xF0\x9F", true},
      {"\x80\x80\x80", 2, "\x80\x80", true},
      {"\xE2\x82", 1, "\xE2\x82", false},
  };
  for (const CutCase& c : cases) {
    const ShownMessageText shown = shownMessageText(c.text, c.limit);
    EXPECT_EQ(shown.text, c.shown) << c.text;
    EXPECT_EQ(shown.cut, c.cut) << c.text;
  }
  // At the row's own limit: as many characters of four bytes, whole.
  std::string faces;
  for (std::size_t count = 0; count <= kShownMessageCharacters; ++count) faces += face;
  const ShownMessageText shown = shownMessageText(faces);
  EXPECT_TRUE(shown.cut);
  EXPECT_EQ(shown.text.size(), 4 * kShownMessageCharacters);
  EXPECT_EQ(QString::fromUtf8(shown.text.data(), static_cast<qsizetype>(shown.text.size())).size(),
            static_cast<qsizetype>(2 * kShownMessageCharacters));
}

}  // namespace
}  // namespace corvane::app::desktop
