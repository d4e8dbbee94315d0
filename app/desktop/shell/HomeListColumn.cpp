/*
 * Lays out the column from header to toast and wires its parts together. Search text and filter
 * changes go straight from their widgets to the list, without passing through the model. The
 * model's changed signal drives the other two moving parts: the keys field enables or disables the
 * new-conversation button, and the error field adds or removes the toast. Both are also brought up
 * to date once at the end of the constructor.
 */
#include "app/desktop/shell/HomeListColumn.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/desktop/components/FilterChips.h"
#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/shell/ConnectionStatus.h"
#include "app/desktop/shell/ErrorToast.h"
#include "app/desktop/shell/SearchField.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

NewConversationButton::NewConversationButton(const look::CurrentAppearance& appearance, QWidget* parent)
    : QAbstractButton(parent), appearance_(appearance) {
  setFixedSize(38, 38);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setAccessibleName(QStringLiteral("New conversation"));
  setToolTip(QStringLiteral("New conversation (Ctrl+N)"));
}

void NewConversationButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Set before anything is drawn, so the circle and the plus fade alike.
  if (!isEnabled()) painter.setOpacity(0.4);
  painter.setPen(Qt::NoPen);
  painter.setBrush(appearance_.resolve(look::Palette::selectedFill));
  painter.drawEllipse(QRectF(rect()));
  const QPixmap plus = symbols_.pixmap("plus", 15, appearance_.resolve(look::Palette::selectedText), kSymbolRatio);
  if (!plus.isNull()) {
    // The pixmap's size is in device pixels and is divided by its ratio to centre it in widget
    // coordinates. For example, 30 pixels at ratio 2 are 15 points, which leaves (38 - 15) / 2 =
    // 11.5 on each side.
    const QSizeF side = QSizeF(plus.size()) / plus.devicePixelRatio();
    painter.drawPixmap(QPointF((width() - side.width()) / 2, (height() - side.height()) / 2), plus);
  }
}

HomeListColumn::HomeListColumn(ShellScreenModel& model, async::TimerSource& timers, async::Executor& main,
                               const look::CurrentAppearance& appearance, HomeRoomList* list, QWidget* parent)
    : QWidget(parent), model_(model), timers_(timers), main_(main), appearance_(appearance), list_(list) {
  setMinimumWidth(kMinimumWidth);
  setMaximumWidth(kMaximumWidth);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  setAccessibleName(QStringLiteral("Chats"));

  // The list reaches 6 points further out than the rest of the column: the column's own padding is
  // 14 leading and trailing, the list's 8.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 20, 8, 10);
  column->setSpacing(0);
  auto* padded = new QVBoxLayout;
  padded->setContentsMargins(6, 0, 6, 0);
  padded->setSpacing(0);
  column->addLayout(padded);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(6, 0, 6, 14);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(3);
  titles->addWidget(
      textLabel(appearance, QStringLiteral("Chats"), pixelFont(26, QFont::ExtraBold), look::Palette::text, this));
  titles->addWidget(new ConnectionStatus(model, main, appearance, this));
  // The titles take the row's width beside the button: the status line wraps there, never under it.
  header->addLayout(titles, 1);
  newConversation_ = new NewConversationButton(appearance, this);
  connect(newConversation_, &QAbstractButton::clicked, this, &HomeListColumn::newConversation);
  header->addWidget(newConversation_, 0, Qt::AlignVCenter);
  padded->addLayout(header);

  search_ = new SearchField(appearance, this);
  padded->addWidget(search_);
  chips_ = new FilterChips(appearance, this);
  auto* chipsPlace = new QVBoxLayout;
  chipsPlace->setContentsMargins(0, 12, 0, 8);
  chipsPlace->addWidget(chips_);
  padded->addLayout(chipsPlace);

  // A null list is accepted: the search field and the chips are then connected to nothing, and a
  // stretch fills the list's place so that the toast stays at the bottom.
  if (list_) {
    list_->setParent(this);
    column->addWidget(list_, 1);
    connect(search_, &SearchField::textChanged, list_, &HomeRoomList::setQuery);
    connect(chips_, &FilterChips::filterChanged, list_, &HomeRoomList::setFilter);
  } else {
    column->addStretch(1);
  }

  toastPlace_ = new QVBoxLayout;
  toastPlace_->setContentsMargins(6, 0, 6, 0);
  column->addLayout(toastPlace_);

  // Only the link state disables the button; with any other value of keys it can be clicked.
  auto refreshKeys = [this] { newConversation_->setEnabled(model_.keys() != bridge::KeysNeed::link); };
  connect(&model, &ShellScreenModel::changed, this, [this, refreshKeys](model::AppField field) {
    if (field == model::AppField::error) showToast();
    if (field == model::AppField::keys) refreshKeys();
  });
  // These two calls need the button and toastPlace_ to exist, so they follow the layout.
  refreshKeys();
  showToast();
}

// The preferred width of 340 lies between the limits of 300 and 360, so a layout can take 40 away
// or add 20.
QSize HomeListColumn::sizeHint() const { return {kPreferredWidth, QWidget::sizeHint().height()}; }

// Compares what the model holds with what is on screen and acts only on a difference. When one
// error replaces another, neither branch runs: the existing toast stays and takes the new text
// from the model itself.
void HomeListColumn::showToast() {
  const bool wanted = model_.error().has_value();
  if (wanted && !toast_) {
    // No text is passed because the toast reads the model's error in its own constructor.
    toast_ = new ErrorToast(model_, timers_, main_, appearance_, this);
    toastPlace_->addWidget(toast_);
  } else if (!wanted && toast_) {
    // It may be its own "Dismiss" that got here: the toast goes once that click has ended. Until
    // then it hears the cleared error too, which stops its clock.
    ErrorToast* gone = toast_;
    // Cleared at once, although the widget lives a little longer, so that toast() returns null and
    // an error arriving before the deletion gets a new toast.
    toast_ = nullptr;
    // Deletion waits for the event loop, so the old toast is taken out of the layout and hidden
    // now; otherwise it would still take up space.
    toastPlace_->removeWidget(gone);
    gone->hide();
    gone->deleteLater();
  }
}

}  // namespace corvane::app::desktop
