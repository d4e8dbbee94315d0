/*
 * Runs one attachment through download, picture decoding, writing to disk and display, in that
 * order. A failed download, a cancelled decode, a failed write or a vanished screen ends it early,
 * while any other decoding error only costs the picture.
 */
#include "app/desktop/conversation/AttachmentOpening.h"

#include <exception>

#include "app/async/Cancellation.h"
#include "app/desktop/components/DesktopLog.h"

namespace corvane::app::desktop {

async::Task<void> openAttachmentPreview(std::shared_ptr<ConversationScreenModel> model, std::string room,
                                        model::FileRef file, AttachmentPreviews previews, QPointer<QWidget> over,
                                        PreviewFailures failures, std::function<void(FilePreviewDialog*)> opened) {
  // The file is copied, not moved, because its name is needed for the write below.
  model::Outcome<std::vector<std::uint8_t>> downloaded = co_await model->openFile(std::move(room), file);
  if (!downloaded) {
    logFailure("opening an attachment", downloaded.error());
    if (failures == PreviewFailures::report) model->showFailure(downloaded.error());
    co_return;
  }
  std::vector<std::uint8_t> bytes = std::move(*downloaded);
  // This copies the bytes and must come before they are moved into previewPicture.
  QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  std::optional<QImage> picture;
  try {
    picture = co_await model->previewPicture(std::move(bytes));
  } catch (const async::CancelledError&) {
    // Nothing has been written yet, so there is no file to remove.
    co_return;
  } catch (const std::exception&) {
    logFailure("reading an attachment's picture", std::current_exception());
    picture.reset();  // shown as text or as a file without a preview
  }
  const std::expected<QString, QString> written = previews.write(data, file.name);
  if (!written) {
    // Not the sentence: it names the file, which the sender chose.
    qCWarning(lcDesktop) << "writing an attachment's preview file failed";
    if (failures == PreviewFailures::report) {
      model->showFailure(model::Failure{model::Failure::Kind::local, written.error().toStdString(), {}, {}});
    }
    co_return;
  }
  // Checked after the last await, since the widget may have been destroyed during either one.
  if (!over) {
    previews.remove(*written);
    co_return;
  }
  auto* preview = new FilePreviewDialog(previews, *written, std::move(data), std::move(picture), over.data());
  // The dialog deletes itself on closing, so a plain pointer kept by `opened` dangles from then
  // on.
  preview->setAttribute(Qt::WA_DeleteOnClose);
  preview->open();
  if (opened) opened(preview);
}

}  // namespace corvane::app::desktop
