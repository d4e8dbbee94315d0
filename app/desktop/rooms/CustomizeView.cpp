/*
 * Builds the sheet's form and keeps its widgets in step with a working copy of the room's look.
 * Handlers for typing, tiles, swatches and pickers write to fields_ or to the waiting photo, and
 * refresh() then carries that state to the tiles, swatches and preview. A chosen photo passes from
 * the file dialog through the cropper to usePhoto() before it counts as the picture. Saving reads
 * this state, not the widgets, and hands copies of it to a coroutine that does not need the sheet.
 * The constructor connects the handlers before load() fills the fields, so loading sets them off
 * too.
 */
#include "app/desktop/rooms/CustomizeView.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/async/Run.h"
#include "app/desktop/components/CropperView.h"
#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/components/EmojiPickerView.h"
#include "app/desktop/components/FailureBanner.h"
#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/PictureFileDialog.h"
#include "app/desktop/components/Segmented.h"
#include "app/desktop/components/TextBounds.h"
#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/rooms/CustomizePreview.h"
#include "app/desktop/rooms/CustomizeTiles.h"
#include "app/desktop/rooms/RoomSheetColumn.h"
#include "app/look/Form.h"
#include "app/look/Palette.h"
#include "app/look/RoomLook.h"
#include "app/model/PictureReader.h"
#include "app/model/values/TextLimits.h"

namespace corvane::app::desktop {
namespace {

constexpr int kTileColumns = 6;
constexpr int kSwatchColumns = 4;
// Both the height limit in fitTopic() and the point at which its scroll bar may appear.
constexpr int kTopicLines = 4;
// Past a name's or a topic's limit, room for white space that saving trims.
constexpr qsizetype kTrimmedAway = 64;

// The symbol style picker's value of each style.
QString symbolStyleValue(bool colorSymbols) { return colorSymbols ? QStringLiteral("colour") : QStringLiteral("flat"); }

// The save's steps after the press: the waiting photo, the room-state message, the refresh. It
// holds the model, never the sheet; true when the sheet may close.
async::Task<bool> runCustomizeSave(std::shared_ptr<RoomSheetsModel> model, std::string roomId, model::Payload payload,
                                   std::optional<std::vector<std::uint8_t>> photo) {
  // The photo goes first: if its upload fails, the message is not sent, and the room keeps its
  // look as it was.
  if (photo) {
    const model::Done uploaded = co_await showFailure(model, model->setRoomPhoto(roomId, std::move(*photo)));
    if (!uploaded) co_return false;
  }
  // A failure here comes after a successful upload. The sheet still holds its waiting photo, so
  // another press of Save uploads it again before sending.
  const model::Done sent = co_await showFailure(model, model->sendNow(roomId, std::move(payload)));
  if (!sent) co_return false;
  // The message is sent: a log that could not be read now is the room's loader's to fetch again.
  (void)co_await model->openRoom(roomId);
  co_return true;
}

}  // namespace

// The context parameter is moved from in the initialiser list, so the body reads context_ instead.
CustomizeView::CustomizeView(RoomSheetsContext context, std::string roomId, QWidget* parent)
    : QDialog(parent), context_(std::move(context)), roomId_(std::move(roomId)) {
  const QString title = QStringLiteral("Customize");
  QVBoxLayout* column = sheetColumn(this, title);
  // The sheet's own size, whichever screen opens it: its contents alone would ask for less.
  setMinimumSize(460, 620);

  NotNull<const look::CurrentAppearance> appearance = context_.components.appearance;
  // The builder assigns name_, topic_, styles_ and the other form widgets. The connections below
  // use those pointers, so it has to have run by the time the form is constructed.
  auto* form = new look::Form([&]() -> QWidget* {
    auto* content = new QWidget;
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(16);

    auto* previewSection = new FormSection(appearance, {}, content);
    previewSection->setSurfaceFilled(false);
    previewSection->rows()->setContentsMargins(0, 0, 0, 0);
    previewRow_ = new CustomizePreviewRow(appearance, previewSection);
    previewSection->rows()->addWidget(previewRow_);
    sections->addWidget(previewSection);

    nameSection_ = new FormSection(appearance, QStringLiteral("Name"), content);
    name_ = new QLineEdit(nameSection_);
    name_->setFrame(false);
    name_->setPlaceholderText(QStringLiteral("Name"));
    name_->setAccessibleName(QStringLiteral("Name"));
    name_->setMaxLength(static_cast<int>(model::kRoomNameLimit + kTrimmedAway));
    nameSection_->rows()->addWidget(name_);
    sections->addWidget(nameSection_);

    auto* topicSection = new FormSection(appearance, QStringLiteral("Topic"), content);
    auto* topic = new LimitedTextEdit(topicSection);
    // Saving trims the name and topic, then cuts them to what the service takes: the fields take
    // that much and room for white space to trim, so a paste of megabytes is never laid out.
    topic->setPasteLimit(model::kRoomTopicLimit + kTrimmedAway, {});
    topic_ = topic;
    topic_->setFrameShape(QFrame::NoFrame);
    topic_->setPlaceholderText(QStringLiteral("What this conversation is for"));
    topic_->setAccessibleName(QStringLiteral("What this conversation is for"));
    // Tab moves on to the next control instead of typing a tab character into the topic.
    topic_->setTabChangesFocus(true);
    topic_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    topic_->viewport()->setAutoFillBackground(false);
    topicSection->rows()->addWidget(topic_);
    sections->addWidget(topicSection);

    auto* pictureSection = new FormSection(appearance, QStringLiteral("Picture"), content);
    auto* styleRow = new QHBoxLayout;
    auto* styleLabel = new QLabel(QStringLiteral("Symbol style"), pictureSection);
    styleLabel->setTextFormat(Qt::PlainText);
    styleRow->addWidget(styleLabel);
    styleRow->addStretch(1);
    styles_ = new Segmented(appearance,
                            {{symbolStyleValue(false), QStringLiteral("Flat")},
                             {symbolStyleValue(true), QStringLiteral("Colour")}},
                            symbolStyleValue(false), pictureSection);
    styles_->setAccessibleName(QStringLiteral("Symbol style"));
    styleRow->addWidget(styles_);
    pictureSection->rows()->addLayout(styleRow);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 4, 0, 4);
    grid->setVerticalSpacing(10);
    grid->setHorizontalSpacing(8);
    int index = 0;
    for (const PictureTile& tile : pictureTiles()) {
      auto* button = new PictureTileButton(appearance, tile, pictureSection);
      // The tile is captured by copy because the click comes after the loop and its reference are
      // gone.
      connect(button, &QAbstractButton::clicked, this, [this, tile] { chooseTile(tile); });
      // Fills row by row: with six columns, index 7 lands in row 1, column 1.
      grid->addWidget(button, index / kTileColumns, index % kTileColumns);
      tiles_.push_back(button);
      ++index;
    }
    // Equal stretch shares the width evenly between the columns, even if the last row is not full.
    for (int col = 0; col < kTileColumns; ++col) grid->setColumnStretch(col, 1);
    pictureSection->rows()->addLayout(grid);
    anotherEmoji_ = new QPushButton(QStringLiteral("Another emoji…"), pictureSection);
    anotherEmoji_->setAccessibleName(QStringLiteral("Another emoji…"));
    anotherEmoji_->setFlat(true);
    // A push button in a dialog is auto-default unless told otherwise, and Return could then press
    // this one instead of Save.
    anotherEmoji_->setAutoDefault(false);
    choosePhoto_ = new QPushButton(QStringLiteral("Choose a photo…"), pictureSection);
    choosePhoto_->setAccessibleName(QStringLiteral("Choose a photo…"));
    choosePhoto_->setFlat(true);
    choosePhoto_->setAutoDefault(false);
    for (QPushButton* button : {anotherEmoji_, choosePhoto_}) {
      button->setStyleSheet(QStringLiteral("text-align: left;"));
      pictureSection->rows()->addWidget(button);
    }
    sections->addWidget(pictureSection);

    auto* backgroundSection = new FormSection(appearance, QStringLiteral("Background"), content);
    auto* swatchGrid = new QGridLayout;
    swatchGrid->setContentsMargins(0, 6, 0, 6);
    swatchGrid->setVerticalSpacing(12);
    // The counter is shared with the picture grid above, so it starts again from zero for the
    // swatches.
    index = 0;
    for (const look::RoomColorRow& row : look::roomColors) {
      auto* swatch = new ColorSwatchButton(appearance, std::string(row.id), qtText(row.label), backgroundSection);
      // The handler owns its own string of the id, so it does not depend on the loop's row.
      connect(swatch, &QAbstractButton::clicked, this, [this, id = std::string(row.id)] { chooseColor(id); });
      swatchGrid->addWidget(swatch, index / kSwatchColumns, index % kSwatchColumns, Qt::AlignHCenter);
      swatches_.push_back(swatch);
      ++index;
    }
    for (int col = 0; col < kSwatchColumns; ++col) swatchGrid->setColumnStretch(col, 1);
    backgroundSection->rows()->addLayout(swatchGrid);
    sections->addWidget(backgroundSection);

    auto* noteSection = new FormSection(appearance, {}, content);
    noteSection->setSurfaceFilled(false);
    noteSection->rows()->addWidget(labelWithSymbol(
        appearance, "lock.fill", 12,
        QStringLiteral("Only people in this conversation can see its name, topic, picture and background."),
        textFont(look::TextStyle::footnote), look::Palette::secondaryText, noteSection));
    sections->addWidget(noteSection);
    return content;
  }, this);
  column->addWidget(form, 1);

  save_ = addSheetButtons(column, this, QStringLiteral("Save"));

  // The name feeds the initials tiles and the preview, so each change refreshes them. The signal
  // also fires when code sets the text, as load() does.
  connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
    fields_.name = text;
    refresh();
  });
  // Nothing that refresh() draws depends on the topic, so a change here only refits the field's
  // height.
  connect(topic_, &QPlainTextEdit::textChanged, this, [this] {
    fields_.topic = topic_->toPlainText();
    fitTopic();
  });
  connect(styles_, &Segmented::chosen, this, [this](const QString& value) { setColorSymbols(value == symbolStyleValue(true)); });
  connect(anotherEmoji_, &QPushButton::clicked, this, &CustomizeView::openEmojiPicker);
  connect(choosePhoto_, &QPushButton::clicked, this, &CustomizeView::openPhotoPicker);
  connect(save_, &QPushButton::clicked, this, &CustomizeView::save);
  // Only a refresh, not a load(): loading again would replace what the user has typed or chosen
  // but not yet saved.
  connect(context_.model.get(), &RoomSheetsModel::roomChanged, this, [this](const std::string& changed) {
    if (changed == roomId_) refresh();
  });

  // The icons are made with a colour already resolved for the current appearance, so they have to
  // be made again when it changes.
  const auto restyle = [this] {
    const QColor text = resolved(context_.components.appearance, look::Palette::text);
    anotherEmoji_->setIcon(symbolIcon("face.smiling", text));
    choosePhoto_->setIcon(symbolIcon("photo", text));
  };
  appearance->follow(this, restyle);
  load();
  // Needed even after load(): with no room in the list the text is never set, so no change signal
  // would give the field its first height.
  fitTopic();
}

void CustomizeView::load() {
  // Without the room there is no log to read from: the fields stay as they are and only the
  // widgets are brought up to date.
  if (context_.model->room(roomId_) == nullptr) {
    refresh();
    return;
  }
  loadCustomizeFields(fields_, context_.model->roomLog(roomId_));
  // Setting the text below fires the change handlers, which write the widgets' text back into
  // fields_. A name longer than the line edit's maximum would come back cut short. The copy is
  // therefore put back afterwards, so that fields_ holds what the log gave and not what the
  // widgets made of it.
  const CustomizeFields loaded = fields_;
  name_->setText(loaded.name);
  topic_->setPlainText(loaded.topic);
  fields_ = loaded;
  styles_->setValue(symbolStyleValue(fields_.colorSymbols));
  refresh();
}

void CustomizeView::save() {
  // Keeps a second call out while a save runs. The method is public, so the disabled button alone
  // would not be enough.
  if (saving_) return;
  saving_ = true;
  save_->setEnabled(false);
  // A shared pointer of its own, which the coroutine keeps, so the model outlives the sheet if the
  // sheet closes first.
  std::shared_ptr<RoomSheetsModel> model = context_.model;
  const model::RoomSummary* room = model->room(roomId_);
  // A room that is no longer in the list counts as not being a direct message.
  const bool directMessage = room != nullptr && room->type == model::RoomType::dm;
  // The payload is a snapshot taken at the press: later changes to fields_ do not reach a save
  // that is already running.
  model::Payload payload = roomStatePayload(fields_, model->roomLog(roomId_), directMessage, pendingPhoto_.has_value());
  std::optional<std::vector<std::uint8_t>> photo;
  // Copied rather than moved, so that the sheet keeps its photo for another try if the save fails.
  if (pendingPhoto_) photo.emplace(pendingPhoto_->begin(), pendingPhoto_->end());
  // The sheet may be closed and gone before the save ends: it is reached only while it lives.
  auto answered = [this](bool saved) {
    // After a failure the sheet stays open with its edits, and Save can be pressed again.
    saving_ = false;
    save_->setEnabled(true);
    if (saved) accept();
  };
  // An exception ends the same way as a refused save: the answer is false and the sheet stays
  // open.
  tasks_.run<bool>("saving a conversation's look",
                   runCustomizeSave(model, roomId_, std::move(payload), std::move(photo)), answered,
                   [answered](const std::exception_ptr&) { answered(false); });
}

void CustomizeView::choosePhotoFile(const QString& path) {
  // The waiting photo is not touched here or by opening the cropper. It changes only once the
  // cropper hands back a JPEG, so giving up midway keeps the earlier choice.
  tasks_.run<std::optional<QImage>>("reading a photo", context_.model->readPhoto(path),
                                    [this](std::optional<QImage> image) {
                                      if (image) openCropper(*image);
                                    });
}

// Keeps the bytes for the upload and a decoded image for the preview, since refresh() runs on
// every change of the name and should not decode each time. The icon in fields_ stays as it was:
// the waiting photo is tracked beside it.
void CustomizeView::usePhoto(const QByteArray& jpeg) {
  pendingPhoto_ = jpeg;
  pendingImage_ = model::readPicture(kit::Bytes(jpeg.begin(), jpeg.end()));
  refresh();
}

void CustomizeView::pickEmoji(const std::string& emoji) {
  fields_.icon = model::RoomIcon{model::RoomIcon::Emoji{emoji}};
  // The picture is either an icon or a waiting photo, and the last choice wins. Left in place, the
  // photo would still be uploaded by Save.
  dropPendingPhoto();
  refresh();
}

void CustomizeView::chooseTile(const PictureTile& tile) {
  // The tile's icon is made in the symbol style chosen at this moment; later style changes go
  // through setColorSymbols().
  fields_.icon = tileIcon(tile, fields_.colorSymbols);
  dropPendingPhoto();
  refresh();
}

void CustomizeView::chooseColor(const std::string& colorId) {
  fields_.color = colorId;
  refresh();
}

// Unlike picking a tile or an emoji, changing the style leaves a waiting photo in place. The style
// picker is set here as well because this method can be called without a press on it.
void CustomizeView::setColorSymbols(bool colorSymbols) {
  setSymbolStyle(fields_, colorSymbols);
  styles_->setValue(symbolStyleValue(colorSymbols));
  refresh();
}

void CustomizeView::openPhotoPicker() {
  QFileDialog* picker = makePickFileDialog(this, QStringLiteral("Choose a photo"), PickKind::pictures, false,
                                           context_.components.pickerFolders);
  connect(picker, &QFileDialog::fileSelected, this, &CustomizeView::choosePhotoFile);
  // Returns at once instead of blocking; the chosen path arrives later through the signal
  // connected above.
  picker->open();
}

void CustomizeView::openEmojiPicker() {
  // The guarded pointer clears itself when the closed picker is deleted, so this stops a second
  // picker while one is open but lets a new one open later.
  if (emojiPicker_) return;
  auto* picker = new EmojiPickerView(*context_.components.appearance,
                                     tasks_.bound([this](const std::string& emoji) { pickEmoji(emoji); }), this);
  picker->setWindowModality(Qt::WindowModal);
  picker->setAttribute(Qt::WA_DeleteOnClose);
  emojiPicker_ = picker;
  picker->open();
}

void CustomizeView::openCropper(const QImage& image) {
  auto* cropper = new CropperView(image, tasks_.bound([this](const QByteArray& jpeg) { usePhoto(jpeg); }), this,
                                  context_.cropEncoder);
  cropper->setWindowModality(Qt::WindowModal);
  cropper->setAttribute(Qt::WA_DeleteOnClose);
  cropper_ = cropper;
  cropper->open();
}

// Both halves go together: an image left without its bytes would have the preview show a photo
// that Save does not send.
void CustomizeView::dropPendingPhoto() {
  pendingPhoto_.reset();
  pendingImage_.reset();
}

// Derives what the widgets show from the current state and changes none of it, so it can follow
// any edit. The room may be missing from the list, and each use of it below allows for that.
void CustomizeView::refresh() {
  const RoomSheetsModel& model = *context_.model;
  const model::RoomSummary* room = model.room(roomId_);
  // Hidden only when the room is known to be a direct message; a missing room still shows its name
  // field.
  nameSection_->setVisible(room == nullptr || room->type != model::RoomType::dm);
  const std::optional<std::string> title =
      room != nullptr ? std::optional<std::string>(model.facts().roomTitle(*room)) : std::nullopt;
  const QString initials = initialsTileText(fields_.name, title);
  for (PictureTileButton* tile : tiles_) {
    tile->setInitials(initials);
    tile->setColorSymbols(fields_.colorSymbols);
    // The waiting photo counts here because fields_.icon still holds the icon chosen before it.
    tile->setChecked(tileSelected(tile->tile(), fields_.icon, fields_.colorSymbols, pendingPhoto_.has_value()));
  }
  for (ColorSwatchButton* swatch : swatches_) swatch->setChecked(swatch->id() == fields_.color);
  previewRow_->setBackgroundColor(fields_.color);
  // The qualifier is needed: inside the class, the plain name would find the member previewRow(),
  // which takes no arguments.
  const PreviewRow shown = desktop::previewRow(pendingImage_.has_value(), room != nullptr);
  previewRow_->setEmpty(shown == PreviewRow::nothing);
  // The photo is passed on only when the row is to show one; otherwise the preview has just the
  // icon, name and colour to go by.
  previewRow_->preview()->show(roomId_, previewContent(fields_.icon, fields_.name, fields_.color),
                               shown == PreviewRow::photo ? pendingImage_ : std::nullopt);
}

void CustomizeView::fitTopic() {
  // One to four lines, growing with the text.
  const int lines = std::clamp(static_cast<int>(topic_->document()->size().height()), 1, kTopicLines);
  const int lineHeight = topic_->fontMetrics().lineSpacing();
  const int margins = static_cast<int>(topic_->document()->documentMargin() * 2) + topic_->frameWidth() * 2;
  // With four lines of 16 pixels, a document margin of 4 and no frame, this gives 64 + 8 + 4 = 76
  // pixels.
  topic_->setFixedHeight(lines * lineHeight + margins + 4);
  // A longer topic scrolls inside its four lines.
  topic_->setVerticalScrollBarPolicy(lines < kTopicLines ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

}  // namespace corvane::app::desktop
