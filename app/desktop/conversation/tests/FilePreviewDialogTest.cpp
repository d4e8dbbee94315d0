// The in-app preview of an attachment: what it shows for pictures, text and anything else, saving
// a copy, and its file going when it closes.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/desktop/conversation/FilePreviewDialog.h"
#include "app/desktop/testing/DesktopLogCapture.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/model/PictureReader.h"

namespace corvane::app::desktop {
namespace {

QByteArray previewPngBytes() {
  QImage image(24, 16, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A PDF of `pages` pages as a writer makes one: its source is plain ASCII apart from its streams.
QByteArray previewPdfBytes(int pages) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setPdfVersion(QPagedPaintDevice::PdfVersion_1_4);
  QPainter painter(&writer);
  for (int page = 0; page < pages; ++page) {
    if (page > 0) writer.newPage();
    painter.drawText(QPointF(100, 100), QStringLiteral("Page %1").arg(page + 1));
  }
  painter.end();
  return bytes;
}

class FilePreviewDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder.isValid()); }
  std::unique_ptr<FilePreviewDialog> preview(const QByteArray& bytes, const std::string& name) {
    const AttachmentPreviews previews(folder.path() + QStringLiteral("/previews"));
    const auto path = previews.write(bytes, name);
    EXPECT_TRUE(path);
    // The picture as the model reads it for the preview.
    std::optional<QImage> picture = model::readPicture(kit::Bytes(bytes.begin(), bytes.end()));
    return std::make_unique<FilePreviewDialog>(previews, path.value_or(QString()), bytes, std::move(picture));
  }
  QTemporaryDir folder;
};

TEST_F(FilePreviewDialogTest, ShowsPicturesTextOrNothing) {
  struct PreviewCase {
    const char* name;
    QByteArray bytes;
    PreviewKind kind;
  };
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
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal) << c.name;
  }
  auto text = preview(QByteArrayLiteral("<b>hi</b>"), "page.html");
  auto* shown = testing::widgetNamed<QPlainTextEdit>(text.get(), QStringLiteral("Text"));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->toPlainText(), QStringLiteral("<b>hi</b>"));
  EXPECT_TRUE(shown->isReadOnly());
  auto* title = testing::widgetNamed<QLabel>(text.get(), QStringLiteral("File name"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->textFormat(), Qt::PlainText);
}

TEST_F(FilePreviewDialogTest, APdfShowsItsPagesNeverItsSource) {
  auto dialog = preview(previewPdfBytes(2), "report.pdf");
  EXPECT_EQ(dialog->kind(), PreviewKind::pdf);
  auto* pages = testing::widgetNamed<QPdfView>(dialog.get(), QStringLiteral("Pages"));
  ASSERT_NE(pages, nullptr);
  ASSERT_NE(pages->document(), nullptr);
  EXPECT_EQ(pages->document()->pageCount(), 2);
  EXPECT_TRUE(testing::widgetsNamed<QPlainTextEdit>(dialog.get(), QStringLiteral("Text")).isEmpty());
  dialog->resize(560, 640);
  testing::saveScreenshot(*dialog, QStringLiteral("conversation"), QStringLiteral("preview-pdf"),
                          look::Appearance::light, QSize(560, 640));

  // Whatever its name, a PDF that does not open is shown as nothing, not as its bytes.
  for (const char* name : {"broken.pdf", "broken.txt"}) {
    auto broken = preview(QByteArrayLiteral("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n"), name);
    EXPECT_EQ(broken->kind(), PreviewKind::none) << name;
    EXPECT_TRUE(testing::widgetsNamed<QPlainTextEdit>(broken.get(), QStringLiteral("Text")).isEmpty()) << name;
  }
}

TEST_F(FilePreviewDialogTest, SavesACopyOnlyWhereTheUserSaysAndAsksBeforeReplacing) {
  auto dialog = preview(QByteArrayLiteral("report"), "report/2024.pdf");
  dialog->show();
  auto* saveAs = testing::widgetNamed<QPushButton>(dialog.get(), QStringLiteral("Save as…"));
  ASSERT_NE(saveAs, nullptr);
  QTest::mouseClick(saveAs, Qt::LeftButton);
  QFileDialog* ask = dialog->saveDialog();
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_FALSE(ask->testOption(QFileDialog::DontConfirmOverwrite));
  EXPECT_EQ(ask->windowModality(), Qt::WindowModal);
  ask->reject();

  const QString target = folder.path() + QStringLiteral("/saved.pdf");
  EXPECT_TRUE(dialog->saveTo(target));
  QFile saved(target);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), QByteArrayLiteral("report"));
  EXPECT_FALSE(dialog->saveTo(folder.path() + QStringLiteral("/missing/saved.pdf")));
}

TEST_F(FilePreviewDialogTest, AFailedSaveIsLoggedWithoutTheFilesName) {
  auto dialog = preview(QByteArrayLiteral("report"), "secret plans.pdf");
  testing::DesktopLogCapture log;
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
  EXPECT_FALSE(QFileInfo::exists(first));
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(first).absolutePath()));

  auto dropped = preview(QByteArrayLiteral("b"), "b.txt");
  const QString second = dropped->filePath();
  dropped.reset();
  EXPECT_FALSE(QFileInfo::exists(second));
}

// Names a sender chooses: each is previewed under a name the system takes whole, and nothing of it
// is left on disk once the preview closes.
TEST_F(FilePreviewDialogTest, HostileNamesArePreviewedAndLeaveNothingBehind) {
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
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{previewFileName(name)})
        << name;
    EXPECT_EQ(dialog->kind(), PreviewKind::text) << name;
    dialog->open();
    dialog->reject();
    EXPECT_TRUE(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty()) << name;
  }
}

}  // namespace
}  // namespace corvane::app::desktop
