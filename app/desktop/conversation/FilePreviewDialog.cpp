#include "app/desktop/conversation/FilePreviewDialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QStringDecoder>
#include <QVBoxLayout>

#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/components/MessageTextDialog.h"

namespace corvane::app::desktop {

namespace {

// The text of valid UTF-8 without NUL bytes, at most the preview's limit; none for anything else.
std::optional<QString> previewTextOfBytes(const QByteArray& bytes) {
  const qsizetype shown = std::min(bytes.size(), static_cast<qsizetype>(kPreviewTextLimit));
  const QByteArrayView view(bytes.constData(), shown);
  if (view.contains('\0')) return std::nullopt;
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(view);
  // A cut at the limit may split the last character: only a complete file must decode cleanly.
  if (decoder.hasError() && shown == bytes.size()) return std::nullopt;
  return text;
}

QLabel* noPreviewLabel(QWidget* parent) {
  auto* none = new QLabel(QStringLiteral("There's no preview for this file. Save it to open it."), parent);
  none->setAlignment(Qt::AlignCenter);
  return none;
}

// A PDF opens with "%PDF-" within its first kilobyte (readers allow some bytes before it).
bool looksLikePdf(const QByteArray& bytes) { return bytes.left(1024).contains("%PDF-"); }

}  // namespace

FilePreviewDialog::FilePreviewDialog(AttachmentPreviews previews, QString path, QByteArray bytes,
                                     std::optional<QImage> picture, QWidget* parent, const PdfRenderer& renderer)
    : QDialog(parent), previews_(std::move(previews)), path_(std::move(path)), bytes_(std::move(bytes)) {
  setWindowModality(Qt::WindowModal);
  const QString name = QFileInfo(path_).fileName();
  setWindowTitle(name);
  setAccessibleName(QStringLiteral("Preview"));
  auto* column = new QVBoxLayout(this);

  auto* title = new QLabel(name, this);
  title->setTextFormat(Qt::PlainText);
  title->setAccessibleName(QStringLiteral("File name"));
  column->addWidget(title);

  if (picture && !picture->isNull()) {
    kind_ = PreviewKind::image;
    auto* scroll = new QScrollArea(this);
    auto* image = new QLabel(scroll);
    image->setPixmap(QPixmap::fromImage(*picture));
    image->setAccessibleName(QStringLiteral("Picture"));
    scroll->setWidget(image);
    scroll->setAlignment(Qt::AlignCenter);
    column->addWidget(scroll, 1);
  } else if (looksLikePdf(bytes_)) {
    // Its pages, never its source: a PDF that does not render shows a sentence instead.
    kind_ = PreviewKind::pdf;
    pdf_ = new PdfPreviewPane(renderer, bytes_, this);
    column->addWidget(pdf_, 1);
  } else if (auto text = previewTextOfBytes(bytes_)) {
    kind_ = PreviewKind::text;
    column->addWidget(plainTextPreview(*text, this), 1);
  } else {
    column->addWidget(noPreviewLabel(this), 1);
  }

  status_ = new QLabel(this);
  status_->setTextFormat(Qt::PlainText);
  status_->setAccessibleName(QStringLiteral("Save status"));
  status_->hide();
  column->addWidget(status_);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* save = buttons->addButton(QStringLiteral("Save as…"), QDialogButtonBox::ActionRole);
  save->setAccessibleName(QStringLiteral("Save as…"));
  QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
  close->setAccessibleName(QStringLiteral("Close"));
  connect(save, &QPushButton::clicked, this, &FilePreviewDialog::askWhereToSave);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons);
  resize(800, 680);
}

FilePreviewDialog::~FilePreviewDialog() {
  if (!removed_) previews_.remove(path_);
}

void FilePreviewDialog::askWhereToSave() {
  if (saveDialog_) return;
  auto* dialog = new QFileDialog(this, QStringLiteral("Save as…"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  // Replacing an existing file is asked first (the dialog's default; kept explicit).
  dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog->selectFile(QFileInfo(path_).fileName());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { saveTo(path); });
  saveDialog_ = dialog;
  dialog->open();
}

bool FilePreviewDialog::saveTo(const QString& path) {
  QSaveFile out(path);
  const bool saved = out.open(QIODevice::WriteOnly) && out.write(bytes_) == bytes_.size() && out.commit();
  // The error's number only: its text may name the file, which the sender chose.
  if (!saved) qCWarning(lcDesktop) << "saving an attachment failed: file error" << static_cast<int>(out.error());
  status_->setText(saved ? QStringLiteral("Saved.") : QStringLiteral("Couldn't save the file."));
  status_->show();
  return saved;
}

void FilePreviewDialog::done(int result) {
  // The preview's copy goes as soon as the preview closes, and its renderer with it; the dialog
  // itself may live on a little.
  if (pdf_) pdf_->stop();
  if (!removed_) {
    previews_.remove(path_);
    removed_ = true;
  }
  QDialog::done(result);
}

}  // namespace corvane::app::desktop
