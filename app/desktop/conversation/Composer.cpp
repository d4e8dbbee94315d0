/*
 * Builds the message-writing widget and keeps it in step with a ComposerState, which holds the
 * draft, the reply or edit, and the urgent mark. Input from the field, the buttons and the pickers
 * changes the state first, and showState then copies the state into the widgets. Slow work
 * (reading the draft, sending, converting photos) runs through tasks_, and its handlers come back
 * by the same path of changing the state and showing it. Three flags steer this: showingState_
 * tells the code's own text changes from the user's, edited_ protects what was typed from a late
 * draft, and pasteCut_ drives the note under the field.
 */
#include "app/desktop/conversation/Composer.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/desktop/components/Avatars.h"
#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/components/EmojiPickerView.h"
#include "app/desktop/components/FocusRing.h"
#include "app/desktop/components/GifPickerView.h"
#include "app/desktop/components/PictureFileDialog.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/conversation/ComposerBannerFrame.h"
#include "app/desktop/conversation/ComposerFieldBox.h"
#include "app/desktop/conversation/ComposerSendButton.h"
#include "app/desktop/conversation/ComposerTextField.h"
#include "app/desktop/conversation/MentionChipButton.h"
#include "app/look/EmojiFont.h"
#include "app/look/EmojiHighlighter.h"
#include "app/look/Palette.h"
#include "app/look/Utf8Text.h"
#include "app/model/values/TextLimits.h"

namespace corvane::app::desktop {

namespace {

// Serves both as the buttons' icon size and as the size the symbols are drawn at, so keep it one
// constant: with two differing sizes the icons would no longer match the space given to them.
constexpr int kComposerControlSymbol = 15;
constexpr int kComposerChipAvatar = 22;
constexpr QSize kComposerEmojiSheetSize{440, 520};
constexpr QSize kComposerGifSheetSize{560, 640};

// No icon is set here, because its tint depends on the appearance: the constructor's colour
// handler and showState supply it. The accessible name is needed since an icon alone gives a
// screen reader nothing to say.
QToolButton* composerControl(QWidget* parent, const QString& name, const QString& help) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setFixedSize(32, 36);
  button->setIconSize(QSize(kComposerControlSymbol, kComposerControlSymbol));
  button->setAccessibleName(name);
  button->setToolTip(help);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QIcon composerSymbol(std::string_view name, const QColor& tint) {
  return QIcon(symbolPixmap(name, tint, kComposerControlSymbol));
}

// One line of the reply banner: a name or a message's text, which may be one long word. It wraps
// inside the word and shows its first line, so the banner never asks for the text's whole width.
WrappingText* composerBannerLine(QWidget* parent, const QFont& font) {
  auto* line = new WrappingText(parent);
  line->setFont(font);
  line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  line->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Emoji may come from a font with taller lines than the text's, so the cap is the larger of the
  // two: with spacings of 16 and 19 the line may be 19 high, and an emoji is not clipped.
  line->setMaximumHeight(std::max(QFontMetrics(font).lineSpacing(), QFontMetrics(look::emojiFont(font)).lineSpacing()));
  return line;
}

// A picker's window took the mouse from under `button`, which heard no leave: unless the pointer is
// back over it, it leaves its hover look.
void forgetStaleHover(QWidget& button) {
  // WA_UnderMouse is Qt's own record of the hover. If it is already off, or the pointer really is
  // inside the button, there is nothing to correct.
  if (!button.testAttribute(Qt::WA_UnderMouse) || button.rect().contains(button.mapFromGlobal(QCursor::pos()))) return;
  // The flag goes off before the event is sent, so a handler that asks underMouse() already hears
  // no. sendEvent delivers at once, which is why the event can live on the stack.
  button.setAttribute(Qt::WA_UnderMouse, false);
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&button, &leave);
  button.update();
}

QLabel* plainComposerLabel(QWidget* parent, const QFont& font) {
  auto* label = new QLabel(parent);
  // Names and handles are other people's text: as plain text, a name such as "<b>Al</b>" shows its
  // letters instead of being read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// A pick's photos, converted on the pool, go out as one message with the caption; when none
// converts, the caption comes back into the composer rather than being lost.
async::Task<void> sendComposerPhotos(std::shared_ptr<ComposerModel> model, PickedFileAccess files,
                                     async::Executor* pool, std::function<void(const std::string&)> returnCaption,
                                     std::string room, std::optional<std::string> threadRoot, std::string caption,
                                     QStringList paths) {
  // The parameters are taken by value because the coroutine goes on after its caller has returned,
  // and references could dangle at the first suspension. Photos that fail to convert are left out,
  // so a pick of three with one unreadable goes out as two.
  std::vector<bridge::Bytes> photos = co_await convertPickedPhotos(std::move(files), pool, std::move(paths));
  if (photos.empty()) {
    returnCaption(caption);
    co_return;
  }
  const model::Done sent =
      co_await model->sendPhotos(std::move(room), std::move(photos), std::move(caption), std::move(threadRoot));
  if (!sent) model->showFailure(sent.error());
}

}  // namespace

ComposerFilePicker fileDialogPicker(std::shared_ptr<PickerFolders> folders) {
  return [folders](QWidget* parent, ComposerPick pick, std::function<void(const QStringList&)> chosen) {
    // Photos: the formats a photo is read in; others are refused.
    const bool photos = pick == ComposerPick::photos;
    QFileDialog* dialog = makePickFileDialog(parent, photos ? QStringLiteral("Photos") : QStringLiteral("File"),
                                             photos ? PickKind::pictures : PickKind::files, true, folders);
    // The two handlers below share one callback, since either may be the one to answer. Their
    // connections to the dialog keep it alive after this function has returned.
    auto answer = std::make_shared<std::function<void(const QStringList&)>>(std::move(chosen));
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [answer](const QStringList& paths) { (*answer)(paths); });
    // A cancel answers an empty pick, so that the composer takes the keyboard back.
    QObject::connect(dialog, &QDialog::rejected, dialog, [answer] { (*answer)({}); });
    // open() returns at once and the answer arrives later through the signals, so a caller must
    // not expect the paths when the picker returns.
    dialog->open();
  };
}

// The order of the members matters: makeHost() copies context_.model, so context_ has to stay
// declared before state_ in the class. tasks_ is likewise initialised from context_.
Composer::Composer(ComposerContext context, std::string room, std::optional<std::string> threadRoot, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), state_(std::move(room), std::move(threadRoot), makeHost()) {
  // The colour handler further down captures this reference. It names the object that context_
  // points to and not a local, so it still holds after the constructor ends, but that object must
  // outlive the composer.
  const look::CurrentAppearance& appearance = *context_.components.appearance;
  setAccessibleName(QStringLiteral("Composer"));
  // paintEvent fills the whole rectangle with the surface colour itself.
  setAutoFillBackground(false);

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(18, 8, 18, 16);
  stack->setSpacing(6);

  chipsArea_ = new QScrollArea(this);
  chipsArea_->setFrameShape(QFrame::NoFrame);
  chipsArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipsArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipsArea_->setWidgetResizable(true);
  chipsArea_->setAccessibleName(QStringLiteral("Mention suggestions"));
  chipsRow_ = new QWidget(chipsArea_);
  // The style sheet below selects the row by this name; rename both together, or the row loses its
  // transparent background.
  chipsRow_->setObjectName(QStringLiteral("composerChipsRow"));
  chipsRow_->setAttribute(Qt::WA_TranslucentBackground);
  chipsArea_->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget, #composerChipsRow { background: transparent; }"));
  chipsArea_->viewport()->setAutoFillBackground(false);
  chipsLayout_ = new QHBoxLayout(chipsRow_);
  chipsLayout_->setContentsMargins(2, 0, 2, 0);
  chipsLayout_->setSpacing(8);
  chipsArea_->setWidget(chipsRow_);
  chipsArea_->hide();
  stack->addWidget(chipsArea_);

  banner_ = new ComposerBannerFrame(appearance, this);
  banner_->setAccessibleName(QStringLiteral("Reply or edit"));
  auto* bannerRow = new QHBoxLayout(banner_);
  bannerRow->setContentsMargins(10, 8, 10, 8);
  bannerRow->setSpacing(10);
  bannerSymbol_ = new QLabel(banner_);
  bannerRow->addWidget(bannerSymbol_);
  auto* bannerText = new QVBoxLayout();
  bannerText->setSpacing(1);
  bannerTitle_ = composerBannerLine(banner_, textFont(look::TextStyle::caption, QFont::DemiBold));
  bannerPreview_ = composerBannerLine(banner_, textFont(look::TextStyle::caption));
  bannerText->addWidget(bannerTitle_);
  bannerText->addWidget(bannerPreview_);
  bannerRow->addLayout(bannerText, 1);
  auto* cancel = new QToolButton(banner_);
  cancel->setAutoRaise(true);
  cancel->setAccessibleName(QStringLiteral("Cancel"));
  cancel->setIconSize(QSize(20, 20));
  connect(cancel, &QToolButton::clicked, this, &Composer::cancelReplyOrEdit);
  bannerRow->addWidget(cancel);
  banner_->hide();
  stack->addWidget(banner_);

  auto* inputRow = new QHBoxLayout();
  inputRow->setSpacing(8);
  fieldBox_ = new ComposerFieldBox(appearance, this);
  auto* boxRow = new QHBoxLayout(fieldBox_);
  boxRow->setContentsMargins(0, 0, 4, 0);
  boxRow->setSpacing(4);
  // Kept under its own type as well, because field_ is a plain QPlainTextEdit pointer and
  // setPasteLimit below belongs to ComposerTextField.
  auto* field = new ComposerTextField(appearance, fieldBox_);
  field_ = field;
  field_->setAccessibleName(QStringLiteral("Message"));
  new look::EmojiHighlighter(field_->document());
  field_->setFrameShape(QFrame::NoFrame);
  // Tab moves on to the next control instead of typing a tab character, so the keyboard can leave
  // the field.
  field_->setTabChangesFocus(true);
  field_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  field_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  field_->viewport()->setAutoFillBackground(false);
  // Lets eventFilter see Ctrl+Return before the field handles the key.
  field_->installEventFilter(this);
  // Focus given to the composer (a room opening) lands in its text field.
  setFocusProxy(field_);
  // The field fills its rounded box edge to edge: the keyboard's ring goes round the box, whole.
  setFocusRingHost(field_, fieldBox_);
  setFocusRingRadius(fieldBox_, kFieldBoxRadius);
  // textChanged also fires when showState sets the text, so fieldEdited has to tell the two cases
  // apart by showingState_.
  connect(field_, &QPlainTextEdit::textChanged, this, &Composer::fieldEdited);
  // Asks the layout to read the field's size hint again after each change, including those made by
  // showState, so the box can grow and shrink with the text.
  connect(field_, &QPlainTextEdit::textChanged, field_, &QWidget::updateGeometry);
  boxRow->addWidget(field_, 1);

  auto* controls = new QHBoxLayout();
  controls->setSpacing(2);
  attach_ = composerControl(fieldBox_, QStringLiteral("Attach"), QStringLiteral("Attach photos or files"));
  // A press opens the menu straight away, so the button has no clicked handler; its two actions do
  // the work. The style sheet below removes the arrow Qt draws on a button with a menu.
  attach_->setPopupMode(QToolButton::InstantPopup);
  attach_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
  auto* attachMenu = new QMenu(attach_);
  QAction* photos = attachMenu->addAction(QStringLiteral("Photos"));
  QAction* file = attachMenu->addAction(QStringLiteral("File"));
  connect(photos, &QAction::triggered, this, &Composer::choosePhotos);
  connect(file, &QAction::triggered, this, &Composer::importFiles);
  attach_->setMenu(attachMenu);
  controls->addWidget(attach_);
  emoji_ = composerControl(fieldBox_, QStringLiteral("Emoji"), QStringLiteral("Emoji"));
  connect(emoji_, &QToolButton::clicked, this, &Composer::openEmojiSheet);
  controls->addWidget(emoji_);
  gif_ = composerControl(fieldBox_, QStringLiteral("GIF"), QStringLiteral("Send a GIF"));
  gif_->setFixedSize(34, 36);
  gif_->setText(QStringLiteral("GIF"));
  gif_->setFont(pixelFont(11, QFont::Black));
  connect(gif_, &QToolButton::clicked, this, &Composer::openGifSheet);
  controls->addWidget(gif_);
  urgent_ = composerControl(fieldBox_, QStringLiteral("Send as urgent"), QStringLiteral("Send as urgent"));
  connect(urgent_, &QToolButton::clicked, this, &Composer::toggleUrgent);
  controls->addWidget(urgent_);
  boxRow->addLayout(controls);
  // When the field grows to several lines, the controls stay beside the last one; the send button
  // is aligned the same way.
  boxRow->setAlignment(controls, Qt::AlignBottom);
  inputRow->addWidget(fieldBox_, 1);

  send_ = new ComposerSendButton(appearance, this);
  send_->setAccessibleName(QStringLiteral("Send"));
  connect(send_, &QToolButton::clicked, this, &Composer::send);
  inputRow->addWidget(send_, 0, Qt::AlignBottom);
  stack->addLayout(inputRow);
  lengthNote_ = plainComposerLabel(this, textFont(look::TextStyle::caption));
  lengthNote_->setWordWrap(true);
  lengthNote_->hide();
  stack->addWidget(lengthNote_);
  field->setPasteLimit(model::kMessageTextLimit, [this] {
    // After the cut text's own edit, which clears the mark.
    pasteCut_ = true;
    showState();
  });
  // Height beyond what the blocks need goes above them: the composer stands at the foot.
  stack->insertStretch(0, 1);
  // Maximum holds the banner to the height of its size hint, so spare height goes to the stretch
  // above and does not swell the banner.
  banner_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

  // The channel is optional. With `this` as the receiver, Qt drops the connection when the
  // composer is destroyed.
  if (context_.replies != nullptr) {
    connect(context_.replies, &ReplyChannel::replyTo, this,
            [this](const ReplyRequest& request) { takeReplyRequest(request); });
  }

  // Everything the composer keeps in colour; the banner's symbol, the urgent button and the
  // suggestions take theirs in showState.
  appearance.follow(this, [this, cancel, photos, file, &appearance] {
    const QColor text = appearance.resolve(look::Palette::text);
    const QColor secondary = appearance.resolve(look::Palette::secondaryText);
    setTextColor(bannerTitle_, text);
    setTextColor(bannerPreview_, secondary);
    cancel->setIcon(QIcon(symbolPixmap("xmark.circle.fill", secondary, 20)));
    attach_->setIcon(composerSymbol("paperclip", secondary));
    photos->setIcon(composerSymbol("photo.on.rectangle", secondary));
    file->setIcon(composerSymbol("doc", secondary));
    emoji_->setIcon(composerSymbol("face.smiling", secondary));
    // The margins draw the frame smaller than the button: of 34 by 36 pixels, 34 - 2 * 2 = 30 by
    // 36 - 2 * 9 = 18 remain, while the whole button still takes clicks. The single arg fills both
    // places marked %1.
    gif_->setStyleSheet(QStringLiteral("QToolButton { border: 1.5px solid %1; border-radius: 4px; color: %1; "
                                       "margin: 9px 2px; padding: 0px 4px; }")
                            .arg(secondary.name()));
  });
  connect(&appearance, &look::CurrentAppearance::changed, this, [this] {
    // Chips take their colours when they are built, and showSuggestions returns early if the list
    // is unchanged. Emptying the list first makes it rebuild them in the new colours.
    suggestions_.clear();
    showState();
  });

  // Runs once all the widgets exist, since it touches nearly every one of them, and gives the
  // composer a complete look before the kept draft arrives.
  showState();
  // The kept draft comes from the device store off the main thread, and fills the field when it arrives.
  if (context_.model) {
    tasks_.run<std::optional<std::string>>("reading the draft", context_.model->draft(state_.currentDraftKey()),
                                           [this](std::optional<std::string> draft) { draftArrived(draft); });
  }
  if (context_.defaults && context_.defaults->gifFixtures()) {
    // Queued, so the sheet opens from the event loop after the constructor has returned, not from
    // inside it.
    QMetaObject::invokeMethod(this, &Composer::openGifSheet, Qt::QueuedConnection);
  }
}

Composer::~Composer() = default;

// Each callback that needs the model holds its own shared pointer to it and copes with there being
// none: no user, no mentions, and nothing stored or signalled.
ComposerHost Composer::makeHost() {
  ComposerHost host;
  std::shared_ptr<ComposerModel> model = context_.model;
  host.userId = [model]() -> std::optional<std::string> {
    // An empty id is turned into nullopt, so the state can tell "no user" from a user.
    const std::string user = model ? model->facts().myUserId() : std::string();
    return user.empty() ? std::nullopt : std::optional<std::string>(user);
  };
  host.now = context_.now;
  host.storeDraft = [model](const std::string& key, const std::optional<std::string>& value) {
    if (model) model->keepDraft(key, value);
  };
  host.typing = [model](const std::string& room) {
    if (model) model->typing(room);
  };
  // This callback also holds `this`, to read the room at the moment of the call. The state must
  // therefore not call it while it is still being constructed.
  host.mentionsIn = [model, this](const std::string& text) {
    return model ? model->mentionsIn(text, state_.room()) : std::vector<std::string>{};
  };
  return host;
}

bool Composer::canSend() const {
  // The send button and send() both ask here, so a click and Ctrl+Return follow the same rule.
  // Without a model the state is given KeysNeed::link.
  return state_.canSend(context_.model ? context_.model->keys() : bridge::KeysNeed::link);
}

void Composer::refresh() { showState(); }

void Composer::draftArrived(const std::optional<std::string>& stored) {
  // Both checks are needed. edited_ covers a user who typed and then erased everything: the draft
  // is empty again, yet the old text must not return. The draft check covers text put in by a
  // button, such as an emoji, which does not set edited_.
  if (edited_ || !state_.draft().empty() || !stored) return;
  state_.loadDraft(stored);
  showState();
}

void Composer::fieldEdited() {
  // Without this, text set by showState would count as the user's: it would block the kept draft,
  // wipe the note about a cut paste and call showState from within itself.
  if (showingState_) return;
  edited_ = true;
  pasteCut_ = false;
  state_.setDraft(field_->toPlainText().toStdString());
  showState();
}

QString Composer::lengthNote() const {
  // Being over the limit comes first, as it is what holds the message back; the note about a cut
  // paste shows when the text fits.
  if (const std::optional<qsizetype> over = state_.overLimit()) return tooLongNote(*over);
  return pasteCut_ ? QString::fromUtf8(kPasteCutNote) : QString();
}

void Composer::send() {
  // Ctrl+Return arrives here whether or not the button is enabled, so the check cannot be left to
  // the button.
  if (!canSend()) return;
  std::optional<OutgoingText> sent = state_.send();
  // The note spoke of the text that has just gone.
  if (sent) pasteCut_ = false;
  showState();
  // The field has already been updated before the model is asked. Each of the two handlers below
  // keeps its own copy of the sent text, since whichever one runs needs it to bring the message
  // back.
  if (!sent || !context_.model) return;
  // A refusal shows in the banner; a throw is logged. Either way the text comes back.
  tasks_.run<model::Done>(
      "sending", context_.model->send(state_.room(), sent->payload),
      [this, sent = *sent](const model::Done& queued) {
        if (queued) return;
        context_.model->showFailure(queued.error());
        returnRefused(sent);
      },
      [this, sent = *sent](const std::exception_ptr&) { returnRefused(sent); });
}

void Composer::returnRefused(const OutgoingText& sent) {
  state_.restoreRefused(sent);
  showState();
}

void Composer::returnCaption(const std::string& caption) {
  // Conversion takes time, and the user may have begun another message. If the caption was "Beach"
  // and the field now holds "Hi", "Hi" stays.
  if (caption.empty() || !state_.draft().empty()) return;
  state_.setDraft(caption);
  showState();
}

void Composer::insertMention(const std::string& user) {
  if (!context_.model) return;
  // The text receives the handle the model gives for this user, not the user id itself.
  state_.insertMention(context_.model->mentionHandle(user));
  showState();
}

void Composer::cancelReplyOrEdit() {
  state_.cancelReplyOrEdit();
  showState();
}

void Composer::toggleUrgent() {
  state_.toggleUrgent();
  showState();
}

void Composer::appendEmoji(const std::string& emoji) {
  state_.appendEmoji(emoji);
  showState();
}

void Composer::sendGif(const model::GifRef& gif) {
  if (!context_.model) return;
  // The reply and the thread are read now, before the send is under way.
  model::Payload payload = gifMessage(gif, state_.replying(), state_.threadRoot());
  // Shared by all three endings, success, refusal and exception, so the reply banner closes in
  // each of them.
  auto sentOrNot = [this] {
    state_.clearReply();
    showState();
  };
  tasks_.run<model::Done>(
      "sending a GIF", context_.model->send(state_.room(), std::move(payload)),
      [this, sentOrNot](const model::Done& sent) {
        if (!sent) context_.model->showFailure(sent.error());
        sentOrNot();
      },
      [sentOrNot](const std::exception_ptr&) { sentOrNot(); });
}

void Composer::choosePhotos() {
  // The button is disabled during an edit, but this method can also be called directly, so it
  // checks for itself. The picker function may be empty too.
  if (state_.editing() || !context_.pickFiles) return;
  context_.pickFiles(this, ComposerPick::photos, tasks_.bound([this](const QStringList& paths) { photosPicked(paths); }));
}

void Composer::importFiles() {
  if (state_.editing() || !context_.pickFiles) return;
  context_.pickFiles(this, ComposerPick::files, tasks_.bound([this](const QStringList& paths) { filesImported(paths); }));
}

void Composer::photosPicked(const QStringList& paths) {
  // The hover and the keyboard are put right before the empty check, because a cancelled pick also
  // arrives here, as an empty list.
  forgetStaleHover(*attach_);
  field_->setFocus(Qt::OtherFocusReason);
  if (paths.isEmpty() || !context_.model) return;
  // The caption is copied before the draft is cleared. Clearing right away frees the field for the
  // next message while the photos convert; returnCaption gives the text back if none does.
  const std::string caption = state_.draft();
  state_.setDraft(std::string());
  showState();
  tasks_.run<void>("sending photos",
                   sendComposerPhotos(context_.model, context_.files, context_.pool,
                                      tasks_.bound([this](const std::string& back) { returnCaption(back); }),
                                      state_.room(), state_.threadRoot(), caption, paths));
}

void Composer::filesImported(const QStringList& paths) {
  forgetStaleHover(*attach_);
  field_->setFocus(Qt::OtherFocusReason);
  if (paths.isEmpty() || !context_.model) return;
  // Unlike photos, files leave the draft alone: each goes out as a message of its own with empty
  // text.
  tasks_.run<void>("sending files", sendPickedFiles(context_.model, context_.files, context_.pool, state_.room(),
                                                    state_.threadRoot(), paths));
}

void Composer::openEmojiSheet() {
  // One sheet at a time. The sheet deletes itself on closing, which sets the QPointer back to
  // null, and the button works again. Emoji stay available during an edit, unlike GIFs.
  if (emojiSheet_) return;
  auto* sheet = new EmojiPickerView(
      *context_.components.appearance,
      tasks_.bound([this](const std::string& emoji) { appendEmoji(emoji); }),
      this);
  sheet->setMinimumSize(kComposerEmojiSheetSize);
  sheet->resize(kComposerEmojiSheetSize);
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  emojiSheet_ = sheet;
  // finished comes after a choice and after a cancel alike, so the keyboard returns in both cases.
  connect(sheet, &QDialog::finished, this, &Composer::takeKeyboardBack);
  sheet->open();
}

void Composer::openGifSheet() {
  // Tested here as well as by the disabled button, since the constructor can queue this call
  // without a click.
  if (gifSheet_ || state_.editing()) return;
  auto* sheet = new GifPickerView(
      context_.components, *context_.timers,
      tasks_.bound([this](const model::GifRef& gif) { sendGif(gif); }),
      this);
  sheet->setMinimumSize(kComposerGifSheetSize);
  sheet->resize(kComposerGifSheetSize);
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  gifSheet_ = sheet;
  connect(sheet, &QDialog::finished, this, &Composer::takeKeyboardBack);
  sheet->open();
}

void Composer::takeKeyboardBack() {
  // After a pick, a GIF or an emoji the next keys are the message's, not the button's that opened it.
  if (isVisible()) field_->setFocus(Qt::OtherFocusReason);
}

void Composer::takeReplyRequest(const ReplyRequest& request) {
  // The state decides whether it takes the request. If it does not, nothing is redrawn and the
  // keyboard stays where it is.
  if (!state_.takeReplyRequest(request)) return;
  showState();
  field_->setFocus(Qt::OtherFocusReason);
}

bool Composer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Key_Return is the main key and Key_Enter the one on the number pad.
    const bool returnKey = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // testFlag asks whether Ctrl is among the modifiers, so Ctrl+Shift+Return sends as well.
    if (returnKey && key->modifiers().testFlag(Qt::ControlModifier)) {
      // Ctrl+Return never becomes a new line; it sends only while sending is allowed.
      send();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void Composer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), look::Palette::surface.resolve(context_.components.appearance->appearance()));
}

void Composer::showState() {
  const look::Appearance appearance = context_.components.appearance->appearance();
  const QColor secondary = look::Palette::secondaryText.resolve(appearance);
  const QString draft = look::utf8Text(state_.draft());
  // While the user types, the field already equals the draft and is left untouched. Setting the
  // text regardless would throw the cursor to the end and drop the undo history on each keystroke.
  if (field_->toPlainText() != draft) {
    showingState_ = true;
    field_->setPlainText(draft);
    field_->moveCursor(QTextCursor::End);
    showingState_ = false;
  }
  // The room may be absent from the model's list; the placeholder is then made without a title.
  const model::RoomSummary* listed = context_.model ? context_.model->room(state_.room()) : nullptr;
  const std::optional<std::string> title =
      listed != nullptr ? std::optional<std::string>(context_.model->facts().roomTitle(*listed)) : std::nullopt;
  field_->setPlaceholderText(state_.placeholder(title));

  const std::optional<model::Line>& bannerLine = state_.bannerLine();
  banner_->setVisible(bannerLine.has_value());
  if (bannerLine) {
    // A reply wins over an edit when the symbol is chosen. This is narrower than the `editing`
    // further down, which holds for as long as an edit is under way and locks the buttons.
    const bool editing = state_.editing().has_value() && !state_.replying().has_value();
    bannerSymbol_->setPixmap(
        symbolPixmap(editing ? "pencil" : "arrowshape.turn.up.left.fill", look::Palette::text.resolve(appearance), 16));
    std::shared_ptr<ComposerModel> model = context_.model;
    bannerTitle_->setTextWithEmoji(state_.bannerTitle([model](const std::string& user) {
      // Without a model the raw user id stands in for the name.
      return model ? model->facts().personName(user) : user;
    }));
    bannerPreview_->setTextWithEmoji(state_.bannerPreview());
  }

  const bool editing = state_.editing().has_value();
  attach_->setEnabled(!editing);
  gif_->setEnabled(!editing);
  urgent_->setEnabled(!editing);
  const bool urgent = state_.urgent();
  urgent_->setIcon(composerSymbol(urgent ? "bell.badge.fill" : "bell",
                                  urgent ? look::Palette::danger.resolve(appearance) : secondary));
  urgent_->setAccessibleName(state_.urgentLabel());
  urgent_->setToolTip(state_.urgentLabel());
  // The header declares fieldBox_ as a QFrame, but the constructor creates it as a
  // ComposerFieldBox, so the cast holds. The same goes for send_ below; change the type there and
  // the cast must follow.
  static_cast<ComposerFieldBox*>(fieldBox_)->setUrgent(urgent);

  send_->setEnabled(canSend());
  const QString note = lengthNote();
  // showState runs on every edit. Setting the accessible name just when the note changes keeps
  // assistive tools from being told of the same sentence over and over.
  if (lengthNote_->text() != note) {
    lengthNote_->setText(note);
    lengthNote_->setAccessibleName(note);
  }
  // Applied even when the text is the same, because the appearance may have changed.
  setTextColor(lengthNote_, look::Palette::danger.resolve(appearance));
  lengthNote_->setVisible(!note.isEmpty());
  send_->setAccessibleName(state_.sendLabel());
  static_cast<ComposerSendButton*>(send_)->show(editing ? "checkmark" : "arrow.up", urgent);
  showSuggestions();
}

void Composer::showSuggestions() {
  std::vector<std::string> shown;
  const std::optional<std::string> query = state_.mentionQuery();
  if (query && context_.model) shown = visibleMentionChips(context_.model->mentionCandidates(state_.room(), *query));
  // Most edits leave the list as it was; returning here spares the chips and their avatars from
  // being rebuilt on each of them.
  if (shown == suggestions_) return;
  suggestions_ = std::move(shown);
  // takeAt hands over the item, so both it and its widget are deleted here, and it returns null
  // once the row is empty. The closing stretch is taken as well; it has no widget, and deleting
  // null does nothing.
  while (QLayoutItem* item = chipsLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const look::CurrentAppearance& appearance = *context_.components.appearance;
  for (const std::string& user : suggestions_) {
    auto* chip = new MentionChipButton(appearance, chipsRow_);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(6);
    auto* avatar = new PersonAvatar(context_.components, user, kComposerChipAvatar, false, chip);
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(avatar);
    // No null check is needed: the list is filled only when there is a model, so this loop does
    // not run without one.
    const QString name = look::utf8Text(context_.model->facts().personName(user));
    const QString handle = QStringLiteral("@") + look::utf8Text(context_.model->mentionHandle(user));
    QLabel* nameLabel = plainComposerLabel(chip, textFont(look::TextStyle::callout, QFont::Medium));
    nameLabel->setText(name);
    setTextColor(nameLabel, appearance.resolve(look::Palette::text));
    row->addWidget(nameLabel);
    QLabel* handleLabel = plainComposerLabel(chip, textFont(look::TextStyle::caption));
    handleLabel->setText(handle);
    setTextColor(handleLabel, appearance.resolve(look::Palette::secondaryText));
    row->addWidget(handleLabel);
    chip->setAccessibleName(name + QLatin1Char(' ') + handle);
    // A push button's own size hint knows only its text: the chip is as large as its row.
    chip->setFixedSize(row->sizeHint());
    // The user is captured by copy, since suggestions_ is replaced while the connection may still
    // exist.
    connect(chip, &QPushButton::clicked, this, [this, user] { insertMention(user); });
    chipsLayout_->addWidget(chip);
  }
  // Pushes the chips to the left. It is added on every rebuild because the loop above removed the
  // previous one.
  chipsLayout_->addStretch(1);
  chipsArea_->setVisible(!suggestions_.empty());
  // The area is held to the height the row asks for, as its scroll bars are off and it would
  // otherwise keep a height unrelated to its chips.
  if (!suggestions_.empty()) chipsArea_->setFixedHeight(chipsRow_->sizeHint().height());
}

ComposerFactory composerFactory(ComposerContext context) {
  return [context = std::move(context)](const std::string& room, const std::optional<std::string>& threadRoot,
                                        QWidget* parent) -> QWidget* {
    // Each composer gets its own copy of the context, while the model and the other pointers in it
    // stay shared. The parent owns the new widget; if it is null, the caller does.
    return new Composer(context, room, threadRoot, parent);
  };
}

}  // namespace corvane::app::desktop
