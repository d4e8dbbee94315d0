// The renderer's answer as the program reads it: well-formed answers read back to what was written,
// and every malformed one is refused with its reason; the sentences of the page count.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/desktop/conversation/PdfPreviewAnswer.h"
#include "app/desktop/conversation/PdfPreviewTexts.h"

namespace corvane::app::desktop {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An answer for `pageCount` pages whose shown pages are `width` × `height`, each filled with its index.
Bytes answerBytes(std::uint32_t pageCount, std::uint32_t width = 3, std::uint32_t height = 2) {
  std::vector<Bytes> pixels;
  PdfPreviewAnswer answer{.pageCount = pageCount, .pages = {}};
  // Only the first pages are carried, while the page count stays the full one: 1,000,000 pages
  // still give five pictures.
  const std::uint32_t shown = std::min(pageCount, kPdfShownPages);
  pixels.reserve(shown);
  for (std::uint32_t page = 0; page < shown; ++page) {
    // Pages are filled with 1, 2 and so on, so a swapped or shifted page shows. The width is
    // widened first, so the product is not computed in 32 bits.
    pixels.emplace_back(std::size_t{width} * height * 3, static_cast<std::uint8_t>(page + 1));
    answer.pages.push_back({width, height, pixels.back()});
  }
  Bytes out;
  writePdfPreviewAnswer(answer, out);
  return out;
}

// Writes the highest byte first, as the answer stores its numbers: 100 becomes 0, 0, 0, 100. The
// four bytes must already exist, since nothing is appended.
void putU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int shift = 24, index = 0; shift >= 0; shift -= 8, ++index) {
    bytes[at + static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(value >> shift);
  }
}

TEST(PdfPreviewAnswerTest, WellFormedAnswersReadBackAsWritten) {
  struct Case {
    std::uint32_t pageCount;
    std::uint32_t width;
    std::uint32_t height;
  };
  // The huge page counts keep the answers small, because the number of pages shown is capped. The
  // last case has the largest pages and the most of them.
  for (const Case c : {Case{1, 1, 1}, Case{2, 3, 2}, Case{5, 7, 9}, Case{1'000'000, 2, 5}, Case{0xFFFFFFFFu, 1, 1},
                       Case{5, kPdfPageMaxWidth, kPdfPageMaxHeight}}) {
    const Bytes bytes = answerBytes(c.pageCount, c.width, c.height);
    const auto read = readPdfPreviewAnswer(bytes);
    ASSERT_TRUE(read) << c.pageCount << " " << c.width;
    EXPECT_EQ(read->pageCount, c.pageCount);
    ASSERT_EQ(read->pages.size(), std::min(c.pageCount, kPdfShownPages));
    for (std::size_t page = 0; page < read->pages.size(); ++page) {
      EXPECT_EQ(read->pages[page].width, c.width);
      EXPECT_EQ(read->pages[page].height, c.height);
      ASSERT_EQ(read->pages[page].rgb.size(), std::size_t{c.width} * c.height * 3);
      // The first and the last byte are both checked, so a page read from a wrong offset would
      // take in a neighbour's fill or a header and fail.
      EXPECT_EQ(read->pages[page].rgb.front(), page + 1);
      EXPECT_EQ(read->pages[page].rgb.back(), page + 1);
    }
  }
  // The largest well-formed answer is the cap itself.
  EXPECT_EQ(answerBytes(5, kPdfPageMaxWidth, kPdfPageMaxHeight).size(), kPdfAnswerMaxBytes);
}

TEST(PdfPreviewAnswerTest, MalformedAnswersAreRefusedWithTheirReason) {
  // Offsets in a two-page answer of 3 × 2 pages: magic 0, count 8, shown 12, first width 16,
  // first height 20, first pixels 24..42, second page header at 42.
  struct Case {
    const char* what;
    // Damages a good answer in place; each case gets a fresh one.
    std::function<void(Bytes&)> spoil;
    PdfAnswerError error;
  };
  // The cases break one rule at a time where they can. Setting offset 46, the second page's
  // height, to 3 asks for 27 bytes of pixels where 18 are left, so the size is allowed but the
  // data is truncated.
  const std::vector<Case> cases = {
      {"nothing", [](Bytes& b) { b.clear(); }, PdfAnswerError::truncated},
      {"half a magic", [](Bytes& b) { b.resize(4); }, PdfAnswerError::truncated},
      {"another magic", [](Bytes& b) { b[7] = '2'; }, PdfAnswerError::notAnAnswer},
      {"a PNG instead",
       [](Bytes& b) {
         // Ten bytes are more than the eight of the magic, so the refusal is for the wrong magic
         // and not for a short answer.
         b.assign({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});
       },
       PdfAnswerError::notAnAnswer},
      {"no shown count", [](Bytes& b) { b.resize(14); }, PdfAnswerError::truncated},
      {"no pages", [](Bytes& b) { putU32(b, 8, 0); }, PdfAnswerError::badPageCount},
      {"fewer shown than there are", [](Bytes& b) { putU32(b, 12, 1); }, PdfAnswerError::badPageCount},
      {"more shown than there are", [](Bytes& b) { putU32(b, 12, 3); }, PdfAnswerError::badPageCount},
      {"more shown than the cap",
       [](Bytes& b) {
         // Both counts are set to 100 so that they agree, which leaves the cap on shown pages as
         // the rule that is broken.
         putU32(b, 8, 100);
         putU32(b, 12, 100);
       },
       PdfAnswerError::badPageCount},
      {"a page of no width", [](Bytes& b) { putU32(b, 16, 0); }, PdfAnswerError::badPageSize},
      {"a page of no height", [](Bytes& b) { putU32(b, 20, 0); }, PdfAnswerError::badPageSize},
      {"a page too wide", [](Bytes& b) { putU32(b, 16, kPdfPageMaxWidth + 1); }, PdfAnswerError::badPageSize},
      {"a page too high", [](Bytes& b) { putU32(b, 20, kPdfPageMaxHeight + 1); }, PdfAnswerError::badPageSize},
      {"sizes whose product wraps",
       [](Bytes& b) {
         // 0x80000000 times 2 is 2^32, which is 0 in 32 bits. A check of the product alone could
         // take this for an empty page, so the sides have to be checked themselves.
         putU32(b, 16, 0x80000000u);
         putU32(b, 20, 2);
       },
       PdfAnswerError::badPageSize},
      {"a page larger than what follows", [](Bytes& b) { putU32(b, 46, 3); }, PdfAnswerError::truncated},
      {"the last pixel missing", [](Bytes& b) { b.pop_back(); }, PdfAnswerError::truncated},
      {"the second page missing", [](Bytes& b) { b.resize(42); }, PdfAnswerError::truncated},
      {"a byte after the end", [](Bytes& b) { b.push_back(0); }, PdfAnswerError::trailingBytes},
      {"past the cap", [](Bytes& b) { b.resize(kPdfAnswerMaxBytes + 1); }, PdfAnswerError::tooLarge},
  };
  for (const Case& c : cases) {
    Bytes bytes = answerBytes(2);
    // The header takes 16 bytes and each page 8 plus 3 × 2 × 3 = 18, so 68 in all. If the layout
    // changes, this fails before the fixed offsets above damage the wrong field.
    ASSERT_EQ(bytes.size(), 16u + 2 * (8 + 18)) << c.what;
    c.spoil(bytes);
    const auto read = readPdfPreviewAnswer(bytes);
    // Stops here when an answer is accepted, because asking for the error of a successful result
    // is undefined.
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error(), c.error) << c.what;
  }
}

TEST(PdfPreviewAnswerTest, ThePageCountSaysHowManyOfHowManyAreShown) {
  struct Case {
    std::uint32_t pageCount;
    std::uint32_t shown;
    const char* text;
  };
  // When all pages are shown the text is the plain count, singular for one; otherwise it names
  // both numbers, with commas in the thousands. The last count is the largest 32-bit value and
  // would turn negative if it passed through a signed 32-bit integer.
  for (const Case c : {Case{1, 1, "1 page"}, Case{2, 2, "2 pages"}, Case{5, 5, "5 pages"},
                       Case{6, 5, "Showing 5 of 6 pages"}, Case{999, 5, "Showing 5 of 999 pages"},
                       Case{1000, 5, "Showing 5 of 1,000 pages"}, Case{1'000'000, 5, "Showing 5 of 1,000,000 pages"},
                       Case{4'294'967'295u, 5, "Showing 5 of 4,294,967,295 pages"}}) {
    EXPECT_EQ(pdfPageCountText(c.pageCount, c.shown).toStdString(), c.text) << c.pageCount;
  }
}

}  // namespace
}  // namespace corvane::app::desktop
