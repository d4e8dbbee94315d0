#pragma once
// The in-app preview of an opened attachment: a picture, the first pages of a PDF (rendered by a
// limited child process from the bytes in memory), or the text of a plain-text file, and
// "Save as…". The file is never run or handed to another program. The dialog owns the written
// preview file and removes it, with its folder, when it closes.
#include <cstddef>
#include <optional>

#include <QByteArray>

#include <QDialog>
#include <QImage>
#include <QFileDialog>
#include <QPointer>

#include "app/desktop/conversation/AttachmentPreviews.h"
#include "app/desktop/conversation/PdfPreviewPane.h"

class QLabel;
class QPlainTextEdit;

namespace corvane::app::desktop {

// How much of a text file the preview shows.
inline constexpr std::size_t kPreviewTextLimit = 1'000'000;

enum class PreviewKind { image, pdf, text, none };

class FilePreviewDialog final : public QDialog {
  Q_OBJECT

 public:
  // `bytes` are the attachment's, as `previews` wrote them to `path`; `picture` is what the model
  // read of them (none: they are shown as text, or not at all). The dialog decodes nothing itself:
  // a PDF's pages come from `renderer`.
  FilePreviewDialog(AttachmentPreviews previews, QString path, QByteArray bytes, std::optional<QImage> picture,
                    QWidget* parent = nullptr, const PdfRenderer& renderer = PdfRenderer::besideProgram());
  ~FilePreviewDialog() override;

  PreviewKind kind() const { return kind_; }
  const QString& filePath() const { return path_; }
  // A PDF's pages; none for other kinds.
  PdfPreviewPane* pdfPages() const { return pdf_; }
  // The save dialog while it is open.
  QFileDialog* saveDialog() const { return saveDialog_.data(); }
  // Writes the attachment to `path` (the save dialog asked before replacing a file).
  bool saveTo(const QString& path);

 protected:
  void done(int result) override;

 private:
  void askWhereToSave();

  AttachmentPreviews previews_;
  QString path_;
  QByteArray bytes_;
  bool removed_ = false;
  PreviewKind kind_ = PreviewKind::none;
  QLabel* status_ = nullptr;
  PdfPreviewPane* pdf_ = nullptr;
  QPointer<QFileDialog> saveDialog_;
};

}  // namespace corvane::app::desktop
