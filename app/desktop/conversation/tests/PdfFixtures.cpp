/*
 * Builds the PDFs that the preview's tests feed to a renderer, and runs a renderer over them to
 * its end. Ordinary documents come from Qt's PDF writer; the extreme ones are written object by
 * object, with pdfOf laying out the file and streamOf wrapping stream data with its length. Their
 * few bytes declare enormous page counts, page sizes or images. renderWith then keeps the event
 * loop going until the run's callback has delivered a result or the wait is over.
 */
#include "app/desktop/conversation/tests/PdfFixtures.h"

#include <cerrno>
#include <csignal>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>

#include "testing/build_paths.h"

namespace corvane::app::desktop::testing {

namespace {

// A PDF of the numbered objects, with a cross-reference table that is right.
QByteArray pdfOf(const std::map<int, QByteArray>& objects) {
  QByteArray out("%PDF-1.4\n");
  std::map<int, qsizetype> offsets;
  for (const auto& [number, body] : objects) {
    offsets[number] = out.size();
    out += QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  const qsizetype xref = out.size();
  // The size is the highest object number plus one, which the ordered map has last. There must be
  // at least one object, and number 1 must be the catalog, since the trailer names it as the root.
  const int size = objects.rbegin()->first + 1;
  out += "xref\n0 " + QByteArray::number(size) + "\n";
  for (int number = 0; number < size; ++number) {
    const auto found = offsets.find(number);
    // Numbers that were not used get a free entry, so that the table has no gaps. Entries are
    // exactly 20 bytes: an object at offset 9 gives "0000000009 00000 n " and a newline.
    out += found == offsets.end() ? QByteArray("0000000000 65535 f \n")
                                  : QByteArray::number(found->second).rightJustified(10, '0') + " 00000 n \n";
  }
  out += "trailer << /Size " + QByteArray::number(size) + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) +
         "\n%%EOF\n";
  return out;
}

QByteArray streamOf(const QByteArray& dictionary, const QByteArray& data) {
  return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

}  // namespace

QByteArray writtenPdf(int pages) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setPdfVersion(QPagedPaintDevice::PdfVersion_1_4);
  QPainter painter(&writer);
  QFont font = painter.font();
  font.setPointSize(48);
  painter.setFont(font);
  for (int page = 0; page < pages; ++page) {
    if (page > 0) writer.newPage();
    painter.drawText(QPointF(400, 1200), QStringLiteral("Page %1").arg(page + 1));
    painter.fillRect(QRectF(400, 2000, 4000, 600), Qt::darkBlue);
  }
  // Finishes the document, so that its end is in the bytes before they are returned.
  painter.end();
  return bytes;
}

// With 3 levels and a fan of 10, nodes 11, 12 and 13 count 10, 100 and 1,000 pages, and the
// catalog points to 13. There must be at least one level, and the count must fit in 64 bits.
QByteArray pagesByReferencePdf(int levels, int fan) {
  std::map<int, QByteArray> objects;
  objects[1] = "<< /Type /Catalog /Pages " + QByteArray::number(10 + levels) + " 0 R >>";
  objects[3] = "<< /Type /Page /Parent 11 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>";
  objects[4] = streamOf("", "0 0 1 rg 72 72 200 200 re f");
  int child = 3;
  long long count = 1;
  for (int level = 1; level <= levels; ++level) {
    count *= fan;
    QByteArray kids;
    for (int kid = 0; kid < fan; ++kid) kids += QByteArray::number(child) + " 0 R ";
    objects[10 + level] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>";
    child = 10 + level;
  }
  return pdfOf(objects);
}

// The sides are 200 inches times the user unit of 75000, that is 15,000,000 inches. The red
// rectangle covers the left half.
QByteArray hugePagePdf() {
  return pdfOf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                {3, "<< /Type /Page /Parent 2 0 R /UserUnit 75000 /MediaBox [0 0 14400 14400] /Contents 4 0 R >>"},
                {4, streamOf("", "1 0 0 rg 0 0 7200 14400 re f")}});
}

// The declared image would take 30,000,000,000 bytes unpacked, against 16 in the stream. The
// matrix stretches it over the whole page, so drawing the page needs it.
QByteArray imageBombPdf() {
  return pdfOf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                {3,
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
                 " /Resources << /XObject << /I 5 0 R >> >> >>"},
                {4, streamOf("", "q 612 0 0 792 0 0 cm /I Do Q")},
                {5, streamOf("/Type /XObject /Subtype /Image /Width 100000 /Height 100000 /ColorSpace /DeviceRGB"
                             " /BitsPerComponent 8",
                             QByteArray(16, '\0'))}});
}

PdfRenderer builtPdfRenderer() { return PdfRenderer::at(QString::fromUtf8(build_paths::pdf_renderer)); }

std::expected<PdfPreview, PdfPreviewFailure> renderWith(const PdfRenderer& renderer, const QByteArray& bytes) {
  std::optional<std::expected<PdfPreview, PdfPreviewFailure>> result;
  PdfPreviewRun run(renderer, bytes, [&result](std::expected<PdfPreview, PdfPreviewFailure> r) { result = std::move(r); });
  EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kPdfSettleMs));
  // After a wait that ran out, the failed expectation above is what tells this value from a
  // timeout reported by the run itself.
  return result.value_or(std::unexpected(PdfPreviewFailure::timedOut));
}

// Signal 0 only checks for existence. A process that has ended but is not reaped still exists, so
// this stays false until the parent has collected it.
bool processGone(qint64 pid) { return ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH; }

}  // namespace corvane::app::desktop::testing
