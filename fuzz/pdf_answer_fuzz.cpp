// Feeds arbitrary bytes to the reader of the PDF preview renderer's answer, which the program reads
// from a child process that a hostile file may have taken over. It must accept or refuse without
// crashing; an accepted answer keeps to the caps and writes back to exactly the bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "app/desktop/conversation/PdfPreviewAnswer.h"

using namespace corvane::app::desktop;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto answer = readPdfPreviewAnswer(bytes);
  if (!answer) return 0;
  if (answer->pageCount == 0 || answer->pages.size() > kPdfShownPages) std::abort();
  for (const PdfPageView& page : answer->pages) {
    if (page.width == 0 || page.width > kPdfPageMaxWidth || page.height == 0 || page.height > kPdfPageMaxHeight ||
        page.rgb.size() != std::size_t{page.width} * page.height * 3) {
      std::abort();
    }
  }
  std::vector<std::uint8_t> written;
  writePdfPreviewAnswer(*answer, written);
  if (written.size() != size || !std::equal(written.begin(), written.end(), bytes.begin())) std::abort();
  return 0;
}
