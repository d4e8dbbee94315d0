#include "app/desktop/conversation/ThreadView.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/desktop/components/EmojiPickerView.h"
#include "app/desktop/components/FocusReturn.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/conversation/AttachmentOpening.h"
#include "app/desktop/conversation/ThreadRules.h"
#include "app/look/Palette.h"
#include "app/look/RoomLook.h"

namespace corvane::app::desktop {

namespace {

async::Task<void> reactInThread(std::shared_ptr<ConversationScreenModel> model, std::string room, model::Line line,
                                std::string emoji) {
  const model::Done reacted = co_await model->react(std::move(room), std::move(line), std::move(emoji));
  if (!reacted) model->showFailure(reacted.error());
}

}  // namespace

ThreadView::ThreadView(ConversationContext context, std::string room, std::string root, QWidget* parent,
                       HistoryRows* rows)
    : QDialog(parent), context_(std::move(context)), room_(std::move(room)), root_(std::move(root)) {
  // A sheet loads no older history: its own rows have no executor to fetch with.
  if (rows == nullptr) rows = new HistoryRows(context_.model, room_, this);
  rows_ = HistoryFilter::thread(*rows, root_, this);
  setWindowModality(Qt::WindowModal);
  setWindowTitle(QStringLiteral("Thread"));
  setAccessibleName(QStringLiteral("Thread"));
  actions_ = makeActions();

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The title bar: "Thread" in the middle, "Done" in the confirmation place.
  auto* bar = new QWidget(this);
  bar->setAutoFillBackground(true);
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(12, 8, 12, 8);
  auto* title = new QLabel(QStringLiteral("Thread"), bar);
  title->setFont(textFont(look::TextStyle::body, QFont::DemiBold));
  auto* buttons = new QDialogButtonBox(bar);
  done_ = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole);
  done_->setAccessibleName(QStringLiteral("Done"));
  done_->setAutoDefault(false);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  // An empty weight on the left as wide as the button keeps the title centred.
  barRow->addSpacing(buttons->sizeHint().width());
  barRow->addStretch(1);
  barRow->addWidget(title);
  barRow->addStretch(1);
  barRow->addWidget(buttons);
  column->addWidget(bar);

  if (context_.history) history_ = context_.history(room_, actions_, this);
  if (history_ != nullptr) {
    history_->setAccessibleName(QStringLiteral("Thread messages"));
    history_->setAutoFillBackground(true);
    column->addWidget(history_, 1);
  } else {
    column->addStretch(1);
  }
  if (context_.composer) composer_ = context_.composer(room_, root_, this);

  const look::CurrentAppearance& appearance = *context_.components.appearance;
  appearance.follow(this, [this, bar, title, &appearance] {
    setBackgroundColor(bar, appearance.resolve(look::Palette::surface));
    setTextColor(title, appearance.resolve(look::Palette::text));
    if (history_ == nullptr) return;
    const model::RoomLog* log = context_.model->roomLog(room_);
    const std::optional<std::string> colour = log != nullptr ? log->color() : std::nullopt;
    setBackgroundColor(history_, look::roomBackground(colour).resolve(appearance.appearance()));
  });
  if (composer_ != nullptr) {
    column->addWidget(composer_);
    // The sheet opens for a reply: the keys go to the reply field, never to "Done", which the
    // first Space would press, closing the sheet on the reply.
    composer_->setFocus(Qt::OtherFocusReason);
  }

  // A reply the person just sent shows at once; the rest comes by room, once per turn.
  connect(context_.model.get(), &ConversationScreenModel::outboxChanged, this, [this](const std::string& roomId) {
    if (roomId == room_ && rows_->pendingAtEnd() > pendingShown_) refresh();
  });
  connect(context_.model.get(), &ConversationScreenModel::roomChanged, this, [this](const std::string& roomId) {
    if (roomId == room_) refresh();
  });
  refresh();
  resize(560, 640);
}

MessageActions ThreadView::makeActions() {
  MessageActions actions;
  actions.react = tasks_.bound([this](const model::Line& line, const std::string& emoji) {
    tasks_.run<void>("reacting", reactInThread(context_.model, room_, line, emoji));
  });
  actions.moreReactions = tasks_.bound([this](const model::Line& line) {
    if (picker_) return;
    auto* picker =
        new EmojiPickerView(*context_.components.appearance, tasks_.bound([this, line](const std::string& emoji) {
          tasks_.run<void>("reacting", reactInThread(context_.model, room_, line, emoji));
        }),
                            this);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker_ = picker;
    returnFocusWhenClosed(*picker, composer_);
    picker->open();
  });
  actions.openThread = [](const model::Line&) {};
  actions.jump = [](const std::string&) {};
  actions.openFile = tasks_.bound([this](const model::FileRef& file) {
    AttachmentPreviews previews(context_.previewBase.isEmpty() ? AttachmentPreviews::defaultBase()
                                                               : context_.previewBase);
    auto opened = tasks_.bound([this](FilePreviewDialog* preview) {
      preview_ = preview;
      // As in the conversation: once the preview closes, the keys go to the reply field, not to the
      // list the opening click had focused.
      QObject::connect(preview, &QDialog::finished, this, [this] {
        if (composer_ != nullptr && composer_->isVisible()) composer_->setFocus(Qt::OtherFocusReason);
      });
    });
    tasks_.run<void>("opening an attachment", openAttachmentPreview(context_.model, room_, file, previews, this,
                                                                    PreviewFailures::silent, opened));
  });
  return actions;
}

void ThreadView::refresh() {
  if (history_ == nullptr) return;
  pendingShown_ = rows_->pendingAtEnd();
  history_->setInputs(threadHistoryInputs(*rows_, root_));
}

}  // namespace corvane::app::desktop
