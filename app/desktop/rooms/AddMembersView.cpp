#include "app/desktop/rooms/AddMembersView.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/async/Run.h"
#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/rooms/PeopleOrder.h"
#include "app/desktop/rooms/PersonRowButton.h"
#include "app/desktop/rooms/RoomSheetStyle.h"
#include "app/look/Form.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

AddMembersView::AddMembersView(RoomSheetsContext context, std::string roomId, QWidget* parent)
    : QDialog(parent), context_(std::move(context)), roomId_(std::move(roomId)), collator_(QLocale()) {
  const QString title = QStringLiteral("Add people");
  QVBoxLayout* column = sheetColumn(this, title);
  search_ = addPeopleSearch(column, this);

  const look::CurrentAppearance* appearance = context_.components.appearance;
  auto* stack = new QStackedLayout;
  stack->setStackingMode(QStackedLayout::StackAll);
  auto* form = new look::Form([&]() -> QWidget* {
    peopleSection_ = new FormSection(appearance, {});
    peopleSection_->rows()->setSpacing(0);
    return peopleSection_;
  });
  // The note over the list, centred: the platform's "nothing here" view.
  empty_ = new QWidget;
  empty_->setAccessibleName(QStringLiteral("Everyone's here"));
  auto* note = new QVBoxLayout(empty_);
  note->addStretch(1);
  auto* symbol = new QLabel(empty_);
  symbol->setAlignment(Qt::AlignHCenter);
  note->addWidget(symbol);
  auto* noteText = new QLabel(QStringLiteral("Everyone's here"), empty_);
  noteText->setTextFormat(Qt::PlainText);
  noteText->setFont(sheetFont(SheetText::title3, QFont::DemiBold));
  noteText->setAlignment(Qt::AlignHCenter);
  note->addWidget(noteText);
  note->addStretch(1);
  empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
  stack->addWidget(empty_);
  stack->addWidget(form);
  column->addLayout(stack, 1);

  const SheetButtons buttons = makeSheetButtons(this, QStringLiteral("Add"));
  add_ = buttons.confirm;
  auto* buttonRow = new QHBoxLayout;
  buttonRow->setContentsMargins(20, 0, 20, 0);
  buttonRow->addWidget(buttons.box);
  column->addLayout(buttonRow);

  connect(search_, &QLineEdit::textChanged, this, [this] { refreshPeople(); });
  connect(add_, &QPushButton::clicked, this, &AddMembersView::add);
  RoomSheetsModel* model = context_.model.get();
  connect(model, &RoomSheetsModel::changed, this, [this](model::AppField field) {
    if (field == model::AppField::people || field == model::AppField::members) refreshPeople();
  });

  const auto restyle = [this, symbol, noteText] {
    const QColor secondary = sheetColor(context_.components.appearance, look::Palette::secondaryText);
    symbol->setPixmap(symbolPixmap("person.3.fill", secondary, 44, devicePixelRatioF()));
    setTextColor(noteText, secondary);
  };
  if (appearance != nullptr) {
    appearance->follow(this, restyle);
  } else {
    restyle();
  }
  refreshPeople();
  search_->setFocus();
}

std::vector<std::string> AddMembersView::listedPeople() const {
  std::vector<std::string> users;
  users.reserve(rows_.size());
  for (const PersonRowButton* row : rows_) users.push_back(row->user());
  return users;
}

void AddMembersView::toggle(const std::string& user) {
  if (!picked_.erase(user)) picked_.insert(user);
  refreshMarks();
}

void AddMembersView::add() {
  if (picked_.empty()) return;
  std::shared_ptr<RoomSheetsModel> model = context_.model;
  QPointer<AddMembersView> self(this);
  async::start<bool>(*context_.components.main,
                     model->addMembers(roomId_, std::vector<std::string>(picked_.begin(), picked_.end())),
                     [self](async::detail::Outcome<bool> outcome) {
                       if (outcome.failure) logFailure("adding people", outcome.failure);
                       AddMembersView* view = self.data();
                       if (view != nullptr && outcome.value && *outcome.value) view->accept();
                     });
}

void AddMembersView::refreshPeople() {
  // Later: a row may be the sender of the signal that asked for this.
  for (PersonRowButton* row : rows_) {
    peopleSection_->rows()->removeWidget(row);
    retireWidget(row);
  }
  rows_.clear();
  const RoomSheetsModel& model = *context_.model;
  const std::vector<const model::Person*> people =
      addMembersPeople(model.people(), model.members(roomId_), search_->text(), collator_);
  PersonRowLook look;
  look.avatarSize = 34;
  look.onlineDot = false;
  look.assistantTag = PersonRowLook::AssistantTag::beside;
  for (const model::Person* person : people) {
    auto* row = new PersonRowButton(context_.components, person->userId, personDisplayName(*person), look, peopleSection_);
    connect(row, &QAbstractButton::clicked, this, [this, user = person->userId] { toggle(user); });
    peopleSection_->rows()->addWidget(row);
    rows_.push_back(row);
  }
  peopleSection_->setVisible(!rows_.empty());
  empty_->setVisible(rows_.empty());
  if (rows_.empty()) empty_->raise();
  refreshMarks();
}

void AddMembersView::refreshMarks() {
  for (PersonRowButton* row : rows_) row->setChosen(picked_.contains(row->user()));
  add_->setEnabled(!picked_.empty());
}

}  // namespace corvane::app::desktop
