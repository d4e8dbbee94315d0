/*
 * Reads and writes the byte form of a PDF preview. Reading goes strictly forward through
 * PdfAnswerReader: total size, magic, counts, then each page's size and pixels, and the first
 * failed check ends it with an error and no partial answer. Each number is checked before it sizes
 * a loop, a reservation or a take, so that order must stay. Pages refer to the input's bytes
 * rather than copying them.
 */
#include "app/desktop/conversation/PdfPreviewAnswer.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace corvane::app::desktop {

namespace {

constexpr std::string_view kPdfAnswerMagic = "CVPDFPV1";

// A reader over the answer that never copies and checks every length before it takes bytes.
class PdfAnswerReader {
 public:
  explicit PdfAnswerReader(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

  // On failure neither `taken` nor the remaining bytes change.
  bool take(std::size_t count, std::span<const std::uint8_t>& taken) {
    if (rest_.size() < count) return false;
    taken = rest_.first(count);
    rest_ = rest_.subspan(count);
    return true;
  }
  // Each byte is widened to 32 bits before its shift. The bytes 00 00 02 D0 give 2 * 256 + 208 =
  // 720.
  bool u32(std::uint32_t& value) {
    std::span<const std::uint8_t> four;
    if (!take(4, four)) return false;
    value = (std::uint32_t{four[0]} << 24) | (std::uint32_t{four[1]} << 16) | (std::uint32_t{four[2]} << 8) |
            std::uint32_t{four[3]};
    return true;
  }
  bool empty() const { return rest_.empty(); }

 private:
  std::span<const std::uint8_t> rest_;
};

// Each cast keeps the low eight bits, so the highest byte goes out first, as u32() expects.
void appendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  const std::array<std::uint8_t, 4> bytes = {static_cast<std::uint8_t>(value >> 24),
                                             static_cast<std::uint8_t>(value >> 16),
                                             static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::expected<PdfPreviewAnswer, PdfAnswerError> readPdfPreviewAnswer(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kPdfAnswerMaxBytes) return std::unexpected(PdfAnswerError::tooLarge);
  PdfAnswerReader reader(bytes);
  std::span<const std::uint8_t> magic;
  if (!reader.take(kPdfAnswerMagic.size(), magic)) return std::unexpected(PdfAnswerError::truncated);
  // The four-iterator form compares lengths as well as bytes.
  if (!std::equal(magic.begin(), magic.end(), kPdfAnswerMagic.begin(), kPdfAnswerMagic.end(),
                  [](std::uint8_t byte, char expected) { return byte == static_cast<std::uint8_t>(expected); })) {
    return std::unexpected(PdfAnswerError::notAnAnswer);
  }
  PdfPreviewAnswer answer;
  std::uint32_t shown = 0;
  if (!reader.u32(answer.pageCount) || !reader.u32(shown)) return std::unexpected(PdfAnswerError::truncated);
  // A 12-page document must announce 5 shown pages and a 3-page one exactly 3. This also bounds
  // the reservation and the loop below to five.
  if (answer.pageCount == 0 || shown != std::min(answer.pageCount, kPdfShownPages)) {
    return std::unexpected(PdfAnswerError::badPageCount);
  }
  answer.pages.reserve(shown);
  for (std::uint32_t page = 0; page < shown; ++page) {
    PdfPageView view;
    if (!reader.u32(view.width) || !reader.u32(view.height)) return std::unexpected(PdfAnswerError::truncated);
    // Must come before the pixels are taken, as it bounds their size: the largest page needs 720 *
    // 1080 * 3 = 2332800 bytes.
    if (view.width == 0 || view.height == 0 || view.width > kPdfPageMaxWidth || view.height > kPdfPageMaxHeight) {
      return std::unexpected(PdfAnswerError::badPageSize);
    }
    // Both factors are capped above, so the product fits.
    if (!reader.take(std::size_t{view.width} * view.height * 3, view.rgb)) {
      return std::unexpected(PdfAnswerError::truncated);
    }
    answer.pages.push_back(view);
  }
  if (!reader.empty()) return std::unexpected(PdfAnswerError::trailingBytes);
  return answer;
}

void writePdfPreviewAnswer(const PdfPreviewAnswer& answer, std::vector<std::uint8_t>& out) {
  out.insert(out.end(), kPdfAnswerMagic.begin(), kPdfAnswerMagic.end());
  appendU32(out, answer.pageCount);
  // The reader accepts the result only if this count is min(pageCount, kPdfShownPages) and each
  // page holds width * height * 3 bytes; neither is checked here.
  appendU32(out, static_cast<std::uint32_t>(answer.pages.size()));
  for (const PdfPageView& page : answer.pages) {
    appendU32(out, page.width);
    appendU32(out, page.height);
    out.insert(out.end(), page.rgb.begin(), page.rgb.end());
  }
}

}  // namespace corvane::app::desktop
