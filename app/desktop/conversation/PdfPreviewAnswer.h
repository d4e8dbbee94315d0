#pragma once
// What the PDF preview's renderer writes on its standard output, and the dialog's reader of it. The
// renderer runs on a file that a sender chose, so its answer is outside input to the program: every
// length is checked against the caps below before anything is taken, and trailing bytes are refused.
//
//   "CVPDFPV1"                 8 bytes
//   page count                 u32, big-endian, at least 1
//   shown pages                u32, big-endian, exactly min(page count, kPdfShownPages)
//   each shown page, in order:
//     width, height            u32 each, big-endian, 1..kPdfPageMaxWidth and 1..kPdfPageMaxHeight
//     pixels                   width * height * 3 bytes: red, green, blue, row after row
//
// Raw pixels rather than a compressed picture: the program reads only lengths and copies bytes, and
// decodes nothing that the renderer made.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace corvane::app::desktop {

inline constexpr std::uint32_t kPdfShownPages = 5;
inline constexpr std::uint32_t kPdfPageMaxWidth = 720;
inline constexpr std::uint32_t kPdfPageMaxHeight = 1080;
inline constexpr std::size_t kPdfAnswerHeaderBytes = 16;
inline constexpr std::size_t kPdfPageHeaderBytes = 8;
// The largest answer that can be well formed; the program stops reading (and ends the renderer) past it.
inline constexpr std::size_t kPdfAnswerMaxBytes =
    kPdfAnswerHeaderBytes +
    kPdfShownPages * (kPdfPageHeaderBytes + std::size_t{kPdfPageMaxWidth} * kPdfPageMaxHeight * 3);

// One rendered page; `rgb` views the answer's bytes (width * height * 3 of them).
struct PdfPageView {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgb;
};

struct PdfPreviewAnswer {
  std::uint32_t pageCount = 0;
  std::vector<PdfPageView> pages;
};

enum class PdfAnswerError { truncated, notAnAnswer, badPageCount, badPageSize, trailingBytes, tooLarge };

// Reads a whole answer; the pages view `bytes`, which must outlive them.
std::expected<PdfPreviewAnswer, PdfAnswerError> readPdfPreviewAnswer(std::span<const std::uint8_t> bytes);

// Appends the answer's encoding to `out`; the renderer's writer. The caller keeps to the caps.
void writePdfPreviewAnswer(const PdfPreviewAnswer& answer, std::vector<std::uint8_t>& out);

}  // namespace corvane::app::desktop
