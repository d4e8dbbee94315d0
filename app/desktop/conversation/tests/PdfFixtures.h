#pragma once
// Small PDFs for the preview's tests: ones a writer makes, and hostile ones written by hand.
#include <expected>

#include <QByteArray>
#include <QtGlobal>

#include "app/desktop/conversation/PdfPreviewRun.h"

namespace corvane::app::desktop::testing {

// A PDF of `pages` pages, each saying "Page N", as a writer makes one.
QByteArray writtenPdf(int pages);
// A PDF of fan^levels pages that are all one page object, reached through `levels` page-tree nodes
// whose kids are `fan` references to one node: a file of a few hundred bytes.
QByteArray pagesByReferencePdf(int levels, int fan);
// One page 14400 × 14400 units of 75000 / 72 inch each: about 240 km a side.
QByteArray hugePagePdf();
// One page drawing a 100,000 × 100,000 RGB image whose stream is a few bytes.
QByteArray imageBombPdf();

// The renderer this build made, with the default limits.
PdfRenderer builtPdfRenderer();
// What a run of `renderer` over `bytes` ends with, waited for.
std::expected<PdfPreview, PdfPreviewFailure> renderWith(const PdfRenderer& renderer, const QByteArray& bytes);
// Whether the process is gone, reaped included.
bool processGone(qint64 pid);
// How long a test waits for a renderer to settle: generous, since the renderer runs beside the other
// tests of a loaded machine.
inline constexpr int kPdfSettleMs = 120'000;

}  // namespace corvane::app::desktop::testing
