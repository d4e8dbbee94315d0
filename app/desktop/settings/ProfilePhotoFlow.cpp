#include "app/desktop/settings/ProfilePhotoFlow.h"

#include <QFileDialog>
#include <QPointer>

#include "app/async/Run.h"
#include "app/desktop/components/CropperView.h"
#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/components/PictureFileDialog.h"
#include "app/desktop/settings/SettingsSheetRows.h"

namespace corvane::app::desktop {
namespace {

void openCropper(QWidget* over, const QImage& image, std::shared_ptr<SettingsScreenModel> model,
                 async::Executor* main) {
  auto* cropper = new CropperView(
      image,
      [model, main](const QByteArray& jpeg) {
        if (main == nullptr) return;
        std::vector<std::uint8_t> bytes(jpeg.begin(), jpeg.end());
        async::start<void>(*main, model->setProfilePhoto(std::move(bytes)),
                           [model](async::detail::Outcome<void> outcome) {
                             logFailure("uploading the profile photo", outcome.failure);
                           });
      },
      over);
  presentSheet(cropper, kPresentedMinimum);
}

// The file is read and decoded on the pool: a hostile one (thousands of JPEG scans, an SVG naming
// local files) is refused there, and the sheet keeps turning meanwhile.
void cropAndUpload(QPointer<QWidget> sheet, const QString& path, std::shared_ptr<SettingsScreenModel> model,
                   async::Executor* main) {
  if (main == nullptr) return;
  async::start<std::optional<QImage>>(
      *main, model->readPhoto(path), [sheet, model, main](async::detail::Outcome<std::optional<QImage>> outcome) {
        logFailure("reading the picked photo", outcome.failure);
        const std::optional<QImage> image = outcome.value.value_or(std::nullopt);
        if (!image) {
          qCInfo(lcDesktop) << "the picked photo is no PNG, JPEG or GIF this application reads";
          return;
        }
        // The cropper opens over the sheet while it is still there.
        if (QWidget* shown = sheet.data()) openCropper(shown, *image, model, main);
      });
}

}  // namespace

void pickProfilePhoto(QWidget* over, std::shared_ptr<SettingsScreenModel> model, async::Executor* main,
                      std::shared_ptr<PickerFolders> folders) {
  // The types the photo reader takes; the dialog offers nothing else.
  QFileDialog* dialog =
      makePickFileDialog(over, QStringLiteral("Choose a photo"), PickKind::pictures, false, std::move(folders));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  QPointer<QWidget> sheet(over);
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [sheet, model, main](const QString& path) {
    if (sheet) cropAndUpload(sheet, path, model, main);
  });
  presentSheet(dialog);
}

}  // namespace corvane::app::desktop
