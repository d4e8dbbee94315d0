/*
 * Builds the preview's English sentences, with digit grouping done by hand.
 */
#include "app/desktop/conversation/PdfPreviewTexts.h"

namespace corvane::app::desktop {

namespace {

QString groupedCount(std::uint32_t count) {
  QString digits = QString::number(count);
  // Works from the right so earlier positions stay valid: 1000000 becomes 1000,000 and then
  // 1,000,000. Stopping at zero keeps 100 from gaining a leading comma.
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
  return digits;
}

}  // namespace

QString pdfPageCountText(std::uint32_t pageCount, std::uint32_t shown) {
  const QString pages = pageCount == 1 ? QStringLiteral("page") : QStringLiteral("pages");
  if (shown >= pageCount) return groupedCount(pageCount) + QLatin1Char(' ') + pages;
  return QStringLiteral("Showing %1 of %2 %3").arg(groupedCount(shown), groupedCount(pageCount), pages);
}

QString pdfNoPreviewText() { return QStringLiteral("This PDF couldn't be previewed. Save it to open it."); }

}  // namespace corvane::app::desktop
