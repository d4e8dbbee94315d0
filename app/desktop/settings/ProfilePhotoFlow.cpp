#include "app/desktop/settings/ProfilePhotoFlow.h"

#include <QFileDialog>

#include "app/desktop/components/CropperView.h"
#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/components/FailureBanner.h"
#include "app/desktop/components/PictureFileDialog.h"
#include "app/desktop/settings/SettingsSheetRows.h"

namespace corvane::app::desktop {
namespace {

void openCropper(QWidget* over, const QImage& image, std::shared_ptr<SettingsScreenModel> model, ViewTasks& tasks) {
  auto* cropper = new CropperView(image, tasks.bound([model, &tasks](const QByteArray& jpeg) {
    // The upload finishes after the sheet closes; its failure is said in the banner even then.
    std::vector<std::uint8_t> bytes(jpeg.begin(), jpeg.end());
    tasks.run<model::Done>("uploading the profile photo", showFailure(model, model->setProfilePhoto(std::move(bytes))));
  }),
                                  over);
  presentSheet(cropper, kPresentedMinimum);
}

// The file is read and decoded on the pool: a hostile one (thousands of JPEG scans, an SVG naming
// local files) is refused there, and the sheet keeps turning meanwhile.
void cropAndUpload(QWidget* sheet, const QString& path, std::shared_ptr<SettingsScreenModel> model, ViewTasks& tasks) {
  tasks.run<std::optional<QImage>>(
      "reading the picked photo", model->readPhoto(path), [sheet, model, &tasks](const std::optional<QImage>& image) {
        if (!image) {
          qCInfo(lcDesktop) << "the picked photo is no PNG, JPEG or GIF this application reads";
          return;
        }
        openCropper(sheet, *image, model, tasks);
      });
}

}  // namespace

void pickProfilePhoto(QWidget* over, std::shared_ptr<SettingsScreenModel> model, ViewTasks& tasks,
                      std::shared_ptr<PickerFolders> folders) {
  // The types the photo reader takes; the dialog offers nothing else.
  QFileDialog* dialog =
      makePickFileDialog(over, QStringLiteral("Choose a photo"), PickKind::pictures, false, std::move(folders));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, tasks.bound([over, model, &tasks](const QString& path) {
    cropAndUpload(over, path, model, tasks);
  }));
  presentSheet(dialog);
}

}  // namespace corvane::app::desktop
