#include "app/desktop/shell/SearchResults.h"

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
    for (QLabel* label : findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(title + QStringLiteral(": ") + message);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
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

SearchResults::SearchResults(model::AppModel& model, QWidget* parent)
    : SearchResults(model, ComponentContext{}, parent) {}

SearchResults::SearchResults(model::AppModel& model, ComponentContext avatars, QWidget* parent)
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
  model::ModelChanges* changes = &model.changes();
  const auto shownRoom = [this](const std::string& room) { markStale(shownRooms_.contains(room)); };
  const auto shownRooms = [this](const std::vector<std::string>& rooms) {
    for (const std::string& room : rooms) markStale(shownRooms_.contains(room));
  };
  // Any room's lines may hold new hits; a room's summary and its coming or going only retitle its rows.
  connect(changes, &model::ModelChanges::linesInserted, this,
          [this](const std::string&, model::SeqRange) { markStale(true); });
  connect(changes, &model::ModelChanges::linesChanged, this,
          [this](const std::string&, const std::vector<std::string>&) { markStale(true); });
  connect(changes, &model::ModelChanges::roomSummaryChanged, this, shownRoom);
  connect(changes, &model::ModelChanges::roomsAdded, this, shownRooms);
  connect(changes, &model::ModelChanges::roomsRemoved, this, shownRooms);
  connect(changes, &model::ModelChanges::personChanged, this,
          [this](const std::string& user) { markStale(shownPeople_.contains(user)); });
  connect(changes, &model::ModelChanges::flushed, this, [this] {
    if (std::exchange(stale_, false) && !query_.empty()) rebuild();
  });
}

void SearchResults::markStale(bool alters) {
  if (alters && !query_.empty()) stale_ = true;
}

void SearchResults::setQuery(const QString& query) {
  const std::string typed = query.toStdString();
  if (typed == query_ && !rowWidgets_.empty()) return;
  query_ = typed;
  rebuild();
}

void SearchResults::noteShown() {
  shownRooms_.clear();
  shownPeople_.clear();
  for (const SearchRow& row : rows_) {
    shownPeople_.insert(row.user);
    if (!shownRooms_.insert(row.room).second) continue;
    // A direct message is titled by its partner or its assistant.
    const model::RoomSummary* listed = model_.directory().findRoom(row.room);
    if (listed == nullptr || listed->type != model::RoomType::dm) continue;
    for (const std::optional<std::string>& person : {model_.dmPartner(row.room), model_.aiMember(row.room)}) {
      if (person) shownPeople_.insert(*person);
    }
  }
}

QString SearchResults::nothingFoundText() const { return nothingFound_->isHidden() ? QString() : nothingFound_->text(); }

void SearchResults::rebuild() {
  ++rebuilds_;
  const SearchRowSources sources{model_.rooms(), [this](const model::RoomSummary& room) { return model_.roomTitle(room); },
                                 [this](const std::string& user) { return model_.personName(user); }};
  rows_ = searchRows(model_.searchMessages(query_), sources);
  noteShown();
  // Hidden now, deleted later: the pressed row may still be delivering its click when opening the
  // room changes the model.
  for (QWidget* widget : rowWidgets_) {
    widget->hide();
    widget->deleteLater();
  }
  rowWidgets_.clear();

  const QString nothing = look::utf8Text(desktop::nothingFoundText(query_));
  nothingFound_->setText(nothing);
  nothingFound_->setAccessibleName(nothing);
  nothingFound_->setVisible(rows_.empty());
  int position = 1;
  for (const SearchRow& row : rows_) {
    auto* button = new SearchResultRow(row, avatars_, this);
    const QString room = look::utf8Text(row.room);
    connect(button, &QAbstractButton::clicked, this, [this, room] { emit open(room); });
    list_->insertWidget(position++, button);
    rowWidgets_.push_back(button);
  }
}

}  // namespace corvane::app::desktop
