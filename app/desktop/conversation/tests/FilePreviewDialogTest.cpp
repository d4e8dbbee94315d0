// The in-app preview of an attachment: what it shows for pictures, PDFs, text and anything else,
// saving a copy, and its file (and a PDF's renderer) going when it closes.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>


#include "app/desktop/conversation/FilePreviewDialog.h"
#include "app/desktop/conversation/PdfPreviewTexts.h"
#include "app/desktop/conversation/tests/PdfFixtures.h"
#include "app/desktop/testing/DesktopLogCapture.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/model/PictureReader.h"

namespace corvane::app::desktop {
namespace {

// Builds preview dialogs from bytes in memory and checks their widgets, their files on disk and
// the renderer process behind a PDF. The fixture's preview() writes the bytes below a temporary
// folder, tries to read them as a picture, and hands path, bytes and picture to a new dialog. PDF
// pages arrive later from a separate process, so those tests must let the event loop run, through
// settles() or a wait of their own, before judging the result. Shell commands stand in for
// renderers that quit or hang.
QByteArray previewPngBytes() {
  QImage image(24, 16, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A renderer that never answers: only the time limit or a kill ends it.
PdfRenderer endlessRenderer() {
  // With exec the sleep replaces the shell and keeps its process id, so killing the id the pane
  // reports ends the sleep itself and leaves no child behind.
  PdfRenderer renderer =
      PdfRenderer::at(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec sleep 3600")});
  // One hour, as long as the sleep, so that the limit plays no part unless a test lowers it on its
  // copy.
  renderer.timeLimit = std::chrono::hours(1);
  return renderer;
}

// True as soon as the pane leaves the rendering state, whether it ends as shown or failed, so
// callers still check which; false when the time runs out. The wait processes events, which lets
// the renderer's result arrive. The dialog must have a PDF pane, since the pointer is used
// unchecked.
bool settles(FilePreviewDialog& dialog) {
  return QTest::qWaitFor([&] { return dialog.pdfPages()->state() != PdfPaneState::rendering; }, testing::kPdfSettleMs);
}

class FilePreviewDialogTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test writes to a folder that
  // could not be created.
  void SetUp() override { ASSERT_TRUE(folder.isValid()); }
  std::unique_ptr<FilePreviewDialog> preview(const QByteArray& bytes, const std::string& name,
                                             const PdfRenderer& renderer = testing::builtPdfRenderer()) {
    // A subfolder of its own keeps previews apart from what tests save in the folder itself, so a
    // test can list it and expect it empty.
    const AttachmentPreviews previews(folder.path() + QStringLiteral("/previews"));
    const auto path = previews.write(bytes, name);
    // Not an ASSERT, because those return without a value and this function must return a dialog.
    // A failed write is recorded and the dialog gets an empty path.
    EXPECT_TRUE(path);
    // The picture as the model reads it for the preview.
    std::optional<QImage> picture = model::readPicture(kit::Bytes(bytes.begin(), bytes.end()));
    return std::make_unique<FilePreviewDialog>(previews, path.value_or(QString()), bytes, std::move(picture), nullptr,
                                               renderer);
  }
  // Removed with its contents when the fixture is destroyed, after the test body's own dialogs are
  // gone.
  QTemporaryDir folder;
};

TEST_F(FilePreviewDialogTest, ShowsPicturesTextOrNothing) {
  struct PreviewCase {
    const char* name;
    QByteArray bytes;
    PreviewKind kind;
  };
  // The bytes decide the kind. In latin1.txt, E9 opens a three-byte UTF-8 sequence that nothing
  // follows, so it is not valid text. The bytes of tool.bin are valid UTF-8 and still give none,
  // so valid encoding alone is not enough. Its length of 7 is spelled out because the array would
  // otherwise end at the first NUL, after 4 bytes; its literal is split because the E would be
  // read as a further hex digit of \x7F.
  const std::vector<PreviewCase> cases = {
      {"photo.png", previewPngBytes(), PreviewKind::image},
      {"notes.txt", QByteArrayLiteral("first line\nsecond line \xC3\xA9"), PreviewKind::text},
      {"empty.txt", QByteArray(), PreviewKind::text},
      {"tool.bin",
       QByteArray("\x7F"
                  "ELF\0\0\0",
                  7),
       PreviewKind::none},
      {"latin1.txt", QByteArrayLiteral("caf\xE9"), PreviewKind::none},
      // A picture's name does not make it one; an SVG is never read as a picture, only shown as text.
      {"fake.png", QByteArrayLiteral("not a picture"), PreviewKind::text},
      {"drawing.png",
       QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
                         "<image href=\"file:///etc/hostname\" width=\"8\" height=\"8\"/></svg>"),
       PreviewKind::text},
  };
  for (const PreviewCase& c : cases) {
    auto dialog = preview(c.bytes, c.name);
    EXPECT_EQ(dialog->kind(), c.kind) << c.name;
    // Checked before any open(), which would itself make the dialog window modal.
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal) << c.name;
  }
  auto text = preview(QByteArrayLiteral("<b>hi</b>"), "page.html");
  auto* shown = testing::widgetNamed<QPlainTextEdit>(text.get(), QStringLiteral("Text"));
  ASSERT_NE(shown, nullptr);
  // Had the text been taken as markup, the plain text would read "hi", without the tags.
  EXPECT_EQ(shown->toPlainText(), QStringLiteral("<b>hi</b>"));
  EXPECT_TRUE(shown->isReadOnly());
  auto* title = testing::widgetNamed<QLabel>(text.get(), QStringLiteral("File name"));
  ASSERT_NE(title, nullptr);
  // A label's default format guesses whether its text is markup; a file name must appear exactly
  // as it is.
  EXPECT_EQ(title->textFormat(), Qt::PlainText);
}

TEST_F(FilePreviewDialogTest, APdfShowsItsFirstPagesAndHowManyThereAre) {
  struct Case {
    const char* what;
    QByteArray pdf;
    const char* count;
    int shown;
  };
  // The second count equals 10 to the power of 6, matching the arguments 6 and 10. It covers the
  // capped wording, the thousands separators and the limit of 5 pages, while the first file shows
  // all its pages and gets the short wording.
  const std::vector<Case> cases = {
      {"report.pdf", testing::writtenPdf(2), "2 pages", 2},
      {"pages.pdf", testing::pagesByReferencePdf(6, 10), "Showing 5 of 1,000,000 pages", 5},
  };
  for (const Case& c : cases) {
    auto dialog = preview(c.pdf, c.what);
    EXPECT_EQ(dialog->kind(), PreviewKind::pdf) << c.what;
    // Fatal, because settles() uses this pointer.
    ASSERT_NE(dialog->pdfPages(), nullptr) << c.what;
    ASSERT_TRUE(settles(*dialog)) << c.what;
    EXPECT_EQ(dialog->pdfPages()->state(), PdfPaneState::shown) << c.what;
    auto* count = testing::widgetNamed<QLabel>(dialog.get(), QStringLiteral("Page count"));
    ASSERT_NE(count, nullptr) << c.what;
    EXPECT_EQ(count->text().toStdString(), c.count) << c.what;
    for (int page = 1; page <= c.shown; ++page) {
      auto* shown = testing::widgetNamed<QLabel>(dialog.get(), QStringLiteral("Page %1").arg(page));
      ASSERT_NE(shown, nullptr) << c.what << " page " << page;
      EXPECT_FALSE(shown->pixmap().isNull()) << c.what << " page " << page;
    }
    // The page after the last expected one must not exist: "Page 3" for the first file, "Page 6"
    // for the second.
    EXPECT_TRUE(testing::widgetsNamed<QLabel>(dialog.get(), QStringLiteral("Page %1").arg(c.shown + 1)).isEmpty())
        << c.what;
    // Its pages, never its source.
    EXPECT_TRUE(testing::widgetsNamed<QPlainTextEdit>(dialog.get(), QStringLiteral("Text")).isEmpty()) << c.what;
  }
  auto shown = preview(testing::pagesByReferencePdf(6, 10), "pages.pdf");
  ASSERT_TRUE(settles(*shown));
  testing::saveScreenshot(*shown, QStringLiteral("conversation"), QStringLiteral("preview-pdf"),
                          look::Appearance::light, QSize(800, 680));
}

// A renderer that fails, whatever the cause, leaves the file to be saved, with a sentence saying so;
// the file's bytes are never shown as text.
TEST_F(FilePreviewDialogTest, APdfThatDoesNotRenderIsOfferedToSave) {
  struct Case {
    const char* what;
    QByteArray bytes;
    PdfRenderer renderer;
  };
  const PdfRenderer quitter =
      PdfRenderer::at(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 1")});
  // A copy of the hanging renderer whose limit is cut from an hour to 100 ms, so here it is the
  // time limit that ends it.
  PdfRenderer slow = endlessRenderer();
  slow.timeLimit = std::chrono::milliseconds(100);
  const QByteArray broken = QByteArrayLiteral("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n");
  // The same broken bytes go in as .pdf and as .txt and must both count as a PDF, since the header
  // decides and not the name. The other rows hold a valid PDF, so their failure comes from the
  // renderer: it exits with 1, runs out of time or cannot be started.
  const std::vector<Case> cases = {
      {"broken.pdf", broken, testing::builtPdfRenderer()},
      {"broken.txt", broken, testing::builtPdfRenderer()},
      {"quits.pdf", testing::writtenPdf(1), quitter},
      {"slow.pdf", testing::writtenPdf(1), slow},
      {"missing.pdf", testing::writtenPdf(1), PdfRenderer::at(QStringLiteral("/nonexistent/renderer"))},
  };
  for (const Case& c : cases) {
    auto dialog = preview(c.bytes, c.what, c.renderer);
    EXPECT_EQ(dialog->kind(), PreviewKind::pdf) << c.what;
    ASSERT_TRUE(settles(*dialog)) << c.what;
    EXPECT_EQ(dialog->pdfPages()->state(), PdfPaneState::failed) << c.what;
    auto* sentence = testing::widgetNamed<QLabel>(dialog.get(), QStringLiteral("No preview"));
    ASSERT_NE(sentence, nullptr) << c.what;
    EXPECT_EQ(sentence->text(), pdfNoPreviewText()) << c.what;
    EXPECT_TRUE(testing::widgetsNamed<QLabel>(dialog.get(), QStringLiteral("Page 1")).isEmpty()) << c.what;
    EXPECT_TRUE(testing::widgetsNamed<QPlainTextEdit>(dialog.get(), QStringLiteral("Text")).isEmpty()) << c.what;
    EXPECT_NE(testing::widgetNamed<QPushButton>(dialog.get(), QStringLiteral("Save as…")), nullptr) << c.what;
  }
  auto failed = preview(broken, "broken.pdf");
  ASSERT_TRUE(settles(*failed));
  testing::saveScreenshot(*failed, QStringLiteral("conversation"), QStringLiteral("preview-pdf-failed"),
                          look::Appearance::light, QSize(800, 680));
}

// Closing the preview, or dropping it, while its renderer runs kills the renderer at once: nothing
// waits for it, and it shows nothing afterwards.
TEST_F(FilePreviewDialogTest, ClosingWhileRenderingKillsTheRenderer) {
  for (const bool closed : {true, false}) {
    auto dialog = preview(testing::writtenPdf(1), "slow.pdf", endlessRenderer());
    // Waits for a process to exist; closing earlier would leave nothing to kill and prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->pdfPages()->rendererId() != 0; }, testing::kPdfSettleMs))
        << closed;
    // Read before closing, because rejecting sets the pane's id back to 0 and dropping the dialog
    // destroys the pane.
    const qint64 pid = dialog->pdfPages()->rendererId();
    EXPECT_FALSE(testing::processGone(pid)) << closed;
    if (closed) {
      dialog->open();
      dialog->reject();
      // No events run between reject() and this check, so the pane must let go of its process
      // within the call.
      EXPECT_EQ(dialog->pdfPages()->rendererId(), 0) << closed;
      EXPECT_EQ(dialog->pdfPages()->state(), PdfPaneState::rendering) << closed;
    } else {
      dialog.reset();
    }
    // The system may need a moment to remove a killed process, so this polls.
    EXPECT_TRUE(QTest::qWaitFor([&] { return testing::processGone(pid); }, testing::kPdfSettleMs)) << closed;
    // Looked at again after events have run: a late exit report must not turn the closed pane to
    // failed. The dropped dialog is null here.
    if (dialog) {
      EXPECT_EQ(dialog->pdfPages()->state(), PdfPaneState::rendering) << closed;
    }
  }
}

TEST_F(FilePreviewDialogTest, SavesACopyOnlyWhereTheUserSaysAndAsksBeforeReplacing) {
  auto dialog = preview(QByteArrayLiteral("report"), "report/2024.pdf");
  dialog->show();
  auto* saveAs = testing::widgetNamed<QPushButton>(dialog.get(), QStringLiteral("Save as…"));
  ASSERT_NE(saveAs, nullptr);
  QTest::mouseClick(saveAs, Qt::LeftButton);
  // The file dialog can be reached once the click returns, so it was opened without blocking; a
  // nested loop would have held the test inside the click.
  QFileDialog* ask = dialog->saveDialog();
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->acceptMode(), QFileDialog::AcceptSave);
  // With this option unset, Qt asks before an existing file is replaced.
  EXPECT_FALSE(ask->testOption(QFileDialog::DontConfirmOverwrite));
  EXPECT_EQ(ask->windowModality(), Qt::WindowModal);
  ask->reject();

  const QString target = folder.path() + QStringLiteral("/saved.pdf");
  // Saves directly to a path, without the file dialog that was just dismissed.
  EXPECT_TRUE(dialog->saveTo(target));
  QFile saved(target);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), QByteArrayLiteral("report"));
  // The parent folder does not exist; the save must report failure and not create it.
  EXPECT_FALSE(dialog->saveTo(folder.path() + QStringLiteral("/missing/saved.pdf")));
}

TEST_F(FilePreviewDialogTest, AFailedSaveIsLoggedWithoutTheFilesName) {
  auto dialog = preview(QByteArrayLiteral("report"), "secret plans.pdf");
  testing::DesktopLogCapture log;
  // The target path and the attachment share the name, so a log line quoting either one would
  // contain "secret".
  EXPECT_FALSE(dialog->saveTo(folder.path() + QStringLiteral("/missing/secret plans.pdf")));
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("saving an attachment failed: file error ")) << lines[0];
  EXPECT_EQ(lines[0].find("secret"), std::string::npos) << lines[0];
}

TEST_F(FilePreviewDialogTest, ItsFileGoesWhenItClosesOrIsDestroyed) {
  auto closed = preview(QByteArrayLiteral("a"), "a.txt");
  const QString first = closed->filePath();
  EXPECT_TRUE(QFileInfo::exists(first));
  closed->open();
  closed->reject();
  // The file goes on closing, while the dialog object still lives, and its own directory goes with
  // it.
  EXPECT_FALSE(QFileInfo::exists(first));
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(first).absolutePath()));

  auto dropped = preview(QByteArrayLiteral("b"), "b.txt");
  const QString second = dropped->filePath();
  // Never opened or closed, so here the destructor alone has to remove the file.
  dropped.reset();
  EXPECT_FALSE(QFileInfo::exists(second));
}

// Names a sender chooses: each is previewed under a name the system takes whole, and nothing of it
// is left on disk once the preview closes.
TEST_F(FilePreviewDialogTest, HostileNamesArePreviewedAndLeaveNothingBehind) {
  // Common Linux file systems take at most 255 bytes in a name. The last entry has 200 + 15 × 4 +
  // 3 = 263, and the limit falls inside a four-byte character, as 55 is no multiple of 4. The
  // entry with a NUL gives its length so that the part after the NUL is kept.
  const std::vector<std::string> names = {
      "notes.txt",
      std::string(300, 'n') + ".txt",
      std::string(4000, 'n'),
      std::string("short\0name-that-the-system-would-cut.txt", 41),
      "bell\a and\nline\x1B[31m.txt",
      std::string(200, 'x') + "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
                              "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
                              "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80.md",
  };
  const QString base = folder.path() + QStringLiteral("/previews");
  for (const std::string& name : names) {
    auto dialog = preview(QByteArrayLiteral("secret text"), name);
    const QString path = dialog->filePath();
    ASSERT_FALSE(path.isEmpty()) << name;
    EXPECT_TRUE(QFileInfo::exists(path)) << name;
    EXPECT_EQ(QFileInfo(path).fileName(), previewFileName(name)) << name;
    // The preview's directory holds its one file and nothing else, hidden entries included.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{previewFileName(name)})
        << name;
    EXPECT_EQ(dialog->kind(), PreviewKind::text) << name;
    dialog->open();
    dialog->reject();
    // The per-preview directory must be gone too, so each name starts with an empty base folder.
    EXPECT_TRUE(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty()) << name;
  }
}

}  // namespace
}  // namespace corvane::app::desktop
