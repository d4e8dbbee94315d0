#pragma once
// The customise sheet: the picture preview, the room's name (not for a direct message) and topic,
// the picture (the initials, a room symbol in flat or colour artwork, an emoji, or a photo cropped
// from a file) and the background colour. Edits stay in the sheet until "Save", which uploads a
// waiting photo, sends one room-state message with what changed, brings the room up to date and
// closes the sheet. A save outlives the sheet: closing it does not stop one that runs.
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QPointer>

#include "app/desktop/components/CropperView.h"
#include "app/desktop/components/EmojiPickerView.h"
#include "app/desktop/rooms/CustomizeRules.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/rooms/RoomSheetsContext.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace corvane::app::desktop {

class ColorSwatchButton;
class CustomizePreviewRow;
class FormSection;
class PictureTileButton;
class Segmented;

class CustomizeView final : public QDialog {
  Q_OBJECT

 public:
  CustomizeView(RoomSheetsContext context, std::string roomId, QWidget* parent = nullptr);

  const CustomizeFields& fields() const { return fields_; }
  bool saving() const { return saving_; }
  const std::optional<QByteArray>& pendingPhoto() const { return pendingPhoto_; }
  const std::vector<PictureTileButton*>& tiles() const { return tiles_; }
  const std::vector<ColorSwatchButton*>& swatches() const { return swatches_; }
  CustomizePreviewRow* previewRow() const { return previewRow_; }
  FormSection* nameSection() const { return nameSection_; }
  QPushButton* saveButton() const { return save_; }
  // The crop sheet and the emoji picker while they are open.
  CropperView* cropper() const { return cropper_; }
  EmojiPickerView* emojiPicker() const { return emojiPicker_; }

  // The fields from the room's log; nothing while the room is not in the room list.
  void load();
  // What "Save" does; nothing while a save runs.
  void save();
  // A file the photo picker gave: read and decoded off the main thread, then cropped; a file that
  // is no photo changes nothing.
  void choosePhotoFile(const QString& path);
  // The cropped JPEG now waits for Save.
  void usePhoto(const QByteArray& jpeg);
  void pickEmoji(const std::string& emoji);
  void chooseTile(const PictureTile& tile);
  void chooseColor(const std::string& colorId);
  void setColorSymbols(bool colorSymbols);

 private:
  void openPhotoPicker();
  void openEmojiPicker();
  void openCropper(const QImage& image);
  void dropPendingPhoto();
  void refresh();
  void fitTopic();

  RoomSheetsContext context_;
  std::string roomId_;
  CustomizeFields fields_;
  std::optional<QByteArray> pendingPhoto_;
  std::optional<QImage> pendingImage_;  // decoded once per waiting photo
  bool saving_ = false;

  CustomizePreviewRow* previewRow_;
  FormSection* nameSection_;
  QLineEdit* name_;
  QPlainTextEdit* topic_;
  Segmented* styles_;
  std::vector<PictureTileButton*> tiles_;
  std::vector<ColorSwatchButton*> swatches_;
  QPushButton* anotherEmoji_;
  QPushButton* choosePhoto_;
  QPushButton* save_;
  QPointer<CropperView> cropper_;
  QPointer<EmojiPickerView> emojiPicker_;
  ViewTasks tasks_{context_.components.main};
};

}  // namespace corvane::app::desktop
