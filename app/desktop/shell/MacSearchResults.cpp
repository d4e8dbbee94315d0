/*
 * Shows the messages that match a query as a column of clickable rows, or a sentence when nothing
 * matches. A new query and a change of the model's logs, rooms or people both lead to rebuild(),
 * which searches again and replaces the whole set of rows instead of updating single ones. A click
 * on a row emits open() with the room's id. The sentence's label stays first in the layout and a
 * stretch last, with the rows between them.
 */
#include "app/desktop/shell/MacSearchResults.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/desktop/components/Avatars.h"
#include "app/desktop/shell/SearchResultText.h"
#include "app/desktop/shell/ShellLook.h"
#include "app/look/DayLabels.h"
#include "app/look/Palette.h"
#include "app/look/Utf8Text.h"

namespace corvane::app::desktop {
namespace {

// Qt counts milliseconds from the epoch, so finer parts of the instant are cut off; the result is
// expressed in UTC.
QDateTime searchRowDate(model::Instant at) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), QTimeZone::utc());
}

// One found message: the sender's avatar place, the room's title and time, and the message.
class SearchResultRow : public QAbstractButton {
 public:
  SearchResultRow(const SearchRow& row, const ComponentContext& avatars, QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(10, 10, 10, 10);
    columns->setSpacing(12);
    // The sender's avatar, never shown online; a blank of its size without the avatars' model.
    QWidget* avatar =
        avatars.model ? static_cast<QWidget*>(new PersonAvatar(avatars, row.user, 34, false, this)) : new QWidget(this);
    avatar->setObjectName(QStringLiteral("avatarSlot"));
    avatar->setFixedSize(34, 34);
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    columns->addWidget(avatar, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* head = new QHBoxLayout;
    const QString title = look::utf8Text(row.title);
    auto* titleLabel = plainTextLabel(title, shellFont(13, QFont::DemiBold), look::Palette::text, this);
    // A long title gives way to the time instead of widening the row.
    titleLabel->setMinimumWidth(0);
    titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    head->addWidget(titleLabel, 1);
    head->addWidget(plainTextLabel(look::shortTime(searchRowDate(row.at)), shellFont(11),
                                   look::Palette::tertiaryText, this));
    texts->addLayout(head);
    const QString message = look::utf8Text(row.message);
    auto* messageText = new SearchResultText(message, shellFont(12.5), look::Palette::secondaryText, this);
    messageText->setObjectName(QStringLiteral("resultMessage"));
    messageText->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(messageText);
    columns->addLayout(texts, 1);
    // The row itself is the button: a label that took the mouse would swallow the click, so the
    // labels let it through to the row, as the avatar and the message text do above.
    for (QLabel* label : findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(title + QStringLiteral(": ") + message);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Only the hover background is painted here; the texts and the avatar are child widgets that
    // paint themselves on top.
    if (!hover_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 14, 14);
    painter.fillPath(shape, shellColor(look::Palette::fill));
  }
  void enterEvent(QEnterEvent* event) override {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
  }

 private:
  bool hover_ = false;
};

}  // namespace

// An empty context has no model, so these rows show a blank in the avatar's place.
MacSearchResults::MacSearchResults(model::AppModel& model, QWidget* parent)
    : MacSearchResults(model, ComponentContext{}, parent) {}

MacSearchResults::MacSearchResults(model::AppModel& model, ComponentContext avatars, QWidget* parent)
    : QWidget(parent), model_(model), avatars_(std::move(avatars)) {
  list_ = new QVBoxLayout(this);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(0);
  nothingFound_ = plainTextLabel({}, shellFont(13), look::Palette::secondaryText, this);
  nothingFound_->setAlignment(Qt::AlignHCenter);
  nothingFound_->setContentsMargins(0, 30, 0, 0);
  nothingFound_->setWordWrap(true);
  list_->addWidget(nothingFound_);
  list_->addStretch(1);
  setAccessibleName(QStringLiteral("Search results"));
  watchAppearance(this);
  // Each of the three fields feeds the rows: logs hold the messages, rooms give the titles and
  // people the names. Having this widget as the connection's context ends it when the widget is
  // destroyed.
  connect(&model, &model::AppModel::changed, this, [this](model::AppField field) {
    if (field == model::AppField::logs || field == model::AppField::rooms || field == model::AppField::people) {
      rebuild();
    }
  });
}

void MacSearchResults::setQuery(const QString& query) {
  const std::string typed = query.toStdString();
  // The same query is skipped only while rows are showing. Without rows it runs again, so that the
  // first call sets the sentence even for an empty query, which equals the initial value.
  if (typed == query_ && !rowWidgets_.empty()) return;
  query_ = typed;
  rebuild();
}

// Asks whether the label itself was hidden, not whether it is on screen, so the text is also
// reported while the window around it is not shown.
QString MacSearchResults::nothingFoundText() const { return nothingFound_->isHidden() ? QString() : nothingFound_->text(); }

void MacSearchResults::rebuild() {
  const SearchRowSources sources{model_.rooms(), [this](const model::RoomSummary& room) { return model_.roomTitle(room); },
                                 [this](const std::string& user) { return model_.personName(user); }};
  rows_ = searchRows(model_.searchMessages(query_), sources);
  // Hidden now, deleted later: the pressed row may still be delivering its click when opening the
  // room changes the model.
  for (QWidget* widget : rowWidgets_) {
    widget->hide();
    widget->deleteLater();
  }
  rowWidgets_.clear();

  // The namespace is needed: inside the class the plain name finds the member without parameters,
  // which hides the free function.
  const QString nothing = look::utf8Text(desktop::nothingFoundText(query_));
  nothingFound_->setText(nothing);
  nothingFound_->setAccessibleName(nothing);
  nothingFound_->setVisible(rows_.empty());
  // Index 0 belongs to the sentence's label. New rows go in from 1 on, which pushes old rows still
  // waiting for deletion, and the stretch, behind them.
  int position = 1;
  for (const SearchRow& row : rows_) {
    auto* button = new SearchResultRow(row, avatars_, this);
    const QString room = look::utf8Text(row.room);
    // The room's id is captured by value because the next rebuild replaces rows_ while this button
    // may still be delivering its click.
    connect(button, &QAbstractButton::clicked, this, [this, room] { emit open(room); });
    list_->insertWidget(position++, button);
    rowWidgets_.push_back(button);
  }
}

}  // namespace corvane::app::desktop
