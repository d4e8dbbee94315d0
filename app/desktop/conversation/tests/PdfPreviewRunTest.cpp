// The PDF renderer as a child process: what it answers for real and hostile files, the limits it
// runs under, every way a renderer can fail, and a dropped run killing its renderer.
#include <gtest/gtest.h>

#include <QColor>
#include <QTest>

#include "app/desktop/conversation/PdfPreviewAnswer.h"
#include "app/desktop/conversation/PdfPreviewRun.h"
#include "app/desktop/conversation/tests/PdfFixtures.h"
#include "testing/build_paths.h"

namespace corvane::app::desktop {
namespace {

using Result = std::expected<PdfPreview, PdfPreviewFailure>;

// A renderer that is the shell running `script` (with the built renderer as $0, which it may run).
PdfRenderer shellRenderer(const QString& script) {
  const QString built = QString::fromUtf8(build_paths::pdf_renderer);
  PdfRenderer renderer = PdfRenderer::at(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, built});
  renderer.ownFiles.append(built);
  return renderer;
}

TEST(PdfPreviewRunTest, RendersTheFirstPagesInsideTheCaps) {
  struct Case {
    const char* what;
    QByteArray pdf;
    std::uint32_t pageCount;
  };
  const std::vector<Case> cases = {
      {"written", testing::writtenPdf(2), 2},
      {"three pages", testing::writtenPdf(3), 3},
      {"seven pages", testing::writtenPdf(7), 7},
      {"a million pages by reference", testing::pagesByReferencePdf(6, 10), 1'000'000},
      {"a huge page", testing::hugePagePdf(), 1},
  };
  for (const Case& c : cases) {
    const Result result = testing::renderWith(testing::builtPdfRenderer(), c.pdf);
    ASSERT_TRUE(result) << c.what << " failed: " << static_cast<int>(result.error());
    EXPECT_EQ(result->pageCount, c.pageCount) << c.what;
    ASSERT_EQ(result->pages.size(), std::min(c.pageCount, kPdfShownPages)) << c.what;
    for (const QImage& page : result->pages) {
      EXPECT_LE(page.width(), static_cast<int>(kPdfPageMaxWidth)) << c.what;
      EXPECT_LE(page.height(), static_cast<int>(kPdfPageMaxHeight)) << c.what;
      EXPECT_TRUE(page.width() == static_cast<int>(kPdfPageMaxWidth) ||
                  page.height() == static_cast<int>(kPdfPageMaxHeight))
          << c.what;
      // Drawn on white: the top right corner is white, and the page has ink.
      EXPECT_EQ(page.pixelColor(page.width() - 1, 0), QColor(Qt::white)) << c.what;
      bool ink = false;
      for (int y = 0; y < page.height() && !ink; y += 4) {
        for (int x = 0; x < page.width() && !ink; x += 4) ink = page.pixelColor(x, y) != QColor(Qt::white);
      }
      EXPECT_TRUE(ink) << c.what;
    }
  }
}

TEST(PdfPreviewRunTest, TheRendererRunsUnderItsLimits) {
  // The shell checks what it was started with, then becomes the renderer: the preview shows only
  // when every limit was in force.
  const Result limited = testing::renderWith(shellRenderer(QStringLiteral(R"sh(test "$(ulimit -v)" = 524288 &&
      test "$(ulimit -t)" = 10 && test "$(ulimit -c)" = 0 && test "$(ulimit -f)" = 0 && exec "$0")sh")),
                                             testing::writtenPdf(1));
  ASSERT_TRUE(limited) << static_cast<int>(limited.error());
  EXPECT_EQ(limited->pageCount, 1u);

  // A limit too small for the renderer ends it: a failure, not a hang or a crash of the program.
  PdfRenderer starved = testing::builtPdfRenderer();
  starved.memoryLimitBytes = std::uint64_t{16} << 20;
  const Result ended = testing::renderWith(starved, testing::writtenPdf(1));
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), PdfPreviewFailure::ended);
}

TEST(PdfPreviewRunTest, EveryFailureOfTheRendererIsOneOutcome) {
  struct Case {
    const char* what;
    PdfRenderer renderer;
    QByteArray input;
    PdfPreviewFailure failure;
  };
  const QByteArray pdf = testing::writtenPdf(1);
  PdfRenderer endless = shellRenderer(QStringLiteral("exec sleep 3600"));
  endless.timeLimit = std::chrono::milliseconds(200);
  const std::vector<Case> cases = {
      {"no such program", PdfRenderer::at(QStringLiteral("/nonexistent/corvane-pdf-preview")), pdf,
       PdfPreviewFailure::didNotStart},
      {"exits at once", shellRenderer(QStringLiteral("exit 0")), pdf, PdfPreviewFailure::malformed},
      {"exits with a failure", shellRenderer(QStringLiteral("exit 3")), pdf, PdfPreviewFailure::ended},
      {"killed", shellRenderer(QStringLiteral("kill -9 $$")), pdf, PdfPreviewFailure::ended},
      {"a good answer, then a failure", shellRenderer(QStringLiteral("\"$0\"; exit 1")), pdf, PdfPreviewFailure::ended},
      {"nonsense", shellRenderer(QStringLiteral("echo hello")), pdf, PdfPreviewFailure::malformed},
      {"an endless answer", shellRenderer(QStringLiteral("exec yes")), pdf, PdfPreviewFailure::tooLarge},
      {"never ends", endless, pdf, PdfPreviewFailure::timedOut},
      {"not a PDF", testing::builtPdfRenderer(), QByteArrayLiteral("%PDF-1.4\nnothing else"), PdfPreviewFailure::ended},
      {"no catalog", testing::builtPdfRenderer(),
       QByteArrayLiteral("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n"), PdfPreviewFailure::ended},
  };
  for (const Case& c : cases) {
    const Result result = testing::renderWith(c.renderer, c.input);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.failure) << c.what;
  }
}

TEST(PdfPreviewRunTest, AnImageBombSettlesEitherWay) {
  // Whether the renderer leaves the image out or gives up, the run ends inside its limits.
  const Result result = testing::renderWith(testing::builtPdfRenderer(), testing::imageBombPdf());
  if (result) {
    EXPECT_EQ(result->pageCount, 1u);
  } else {
    EXPECT_NE(result.error(), PdfPreviewFailure::timedOut);
  }
}

TEST(PdfPreviewRunTest, ADroppedRunKillsItsRendererWithoutWaiting) {
  bool called = false;
  auto run = std::make_unique<PdfPreviewRun>(shellRenderer(QStringLiteral("exec sleep 3600")), testing::writtenPdf(1),
                                             [&called](Result) { called = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return run->rendererId() != 0; }, testing::kPdfSettleMs));
  const qint64 pid = run->rendererId();
  run.reset();
  EXPECT_FALSE(called);
  // Killed, and reaped by the event loop.
  EXPECT_TRUE(QTest::qWaitFor([&] { return testing::processGone(pid); }, testing::kPdfSettleMs));
}

}  // namespace
}  // namespace corvane::app::desktop
