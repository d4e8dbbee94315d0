#include "app/desktop/settings/ProfilePhotoFlow.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>

#include "app/async/Run.h"
#include "app/desktop/components/CropperView.h"
#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/settings/SettingsSheetRows.h"

namespace corvane::app::desktop {
namespace {

// The largest photo file read; larger ones are refused before decoding.
constexpr qint64 kMaxPhotoBytes = 50LL * 1024 * 1024;

QString imageFilter() {
  QStringList patterns;
  for (const QByteArray& format : QImageReader::supportedImageFormats()) {
    patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
  }
  return QStringLiteral("Images (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

void cropAndUpload(QWidget* over, const QString& path, std::shared_ptr<SettingsScreenModel> model,
                   async::Executor* main) {
  const QFileInfo file(path);
  if (!file.isFile() || file.size() > kMaxPhotoBytes) {
    qCInfo(lcDesktop) << "the picked photo is no file or larger than 50 MiB";
    return;
  }
  QImageReader reader(path);
  reader.setAutoTransform(true);
  const QImage image = reader.read();
  if (image.isNull()) {
    qCInfo(lcDesktop) << "the picked photo could not be decoded:" << reader.errorString();
    return;
  }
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

}  // namespace

void pickProfilePhoto(QWidget* over, std::shared_ptr<SettingsScreenModel> model, async::Executor* main) {
  auto* dialog = new QFileDialog(over, QStringLiteral("Choose a photo"));
  dialog->setAccessibleName(QStringLiteral("Choose a photo"));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setNameFilter(imageFilter());
  QPointer<QWidget> sheet(over);
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [sheet, model, main](const QString& path) {
    // The cropper opens over the sheet while it is still there.
    if (QWidget* shown = sheet.data()) cropAndUpload(shown, path, model, main);
  });
  presentSheet(dialog);
}

}  // namespace corvane::app::desktop
