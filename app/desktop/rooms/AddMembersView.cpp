/*
 * Shows a searchable list of people to pick from and adds the picked ones to a room. picked_ is
 * the one record of the choice: the list asks it which rows are chosen, pressing a row changes it,
 * and Add sends it to the model. Changes to the people or to this room's members rebuild the list,
 * and every rebuild or search ends in refreshShown, which swaps between the list and a note. The
 * sheet closes itself only after the adding has succeeded.
 */
#include "app/desktop/rooms/AddMembersView.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/async/Run.h"
#include "app/desktop/components/FailureBanner.h"
#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/rooms/PeopleList.h"
#include "app/desktop/rooms/PeopleOrder.h"
#include "app/desktop/rooms/RoomSheetColumn.h"
#include "app/look/Form.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

AddMembersView::AddMembersView(RoomSheetsContext context, std::string roomId, QWidget* parent)
    : QDialog(parent), context_(std::move(context)), roomId_(std::move(roomId)), collator_(QLocale()) {
  const QString title = QStringLiteral("Add people");
  QVBoxLayout* column = sheetColumn(this, title);
  search_ = addPeopleSearch(column, this);

  NotNull<const look::CurrentAppearance> appearance = context_.components.appearance;
  auto* stack = new QStackedLayout;
  // StackAll lets both pages show at once, so visibility is decided in refreshShown and not by the
  // layout's current page.
  stack->setStackingMode(QStackedLayout::StackAll);
  // The builder captures locals by reference and sets peopleSection_, people_ and items_, so it
  // must run within this constructor and before refreshPeople uses them.
  auto* form = new look::Form([&]() -> QWidget* {
    peopleSection_ = new FormSection(appearance, {});
    peopleSection_->rows()->setSpacing(0);
    PersonRowLook look;
    look.avatarSize = 34;
    look.onlineDot = false;
    look.assistantTag = PersonRowLook::AssistantTag::beside;
    // The callback reads picked_ whenever the list asks, so the list keeps no second copy of the
    // choice that could drift from it.
    people_ = new PeopleList(context_.components, look,
                             [this](const std::string& user) { return picked_.contains(user); }, peopleSection_);
    // A pointer into people_, not owned here; it is valid only as long as the list is.
    items_ = &people_->items();
    peopleSection_->rows()->addWidget(people_);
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
  noteText->setFont(textFont(look::TextStyle::title3, QFont::DemiBold));
  noteText->setAlignment(Qt::AlignHCenter);
  note->addWidget(noteText);
  note->addStretch(1);
  // The note lies in the same place as the form, so clicks have to pass through it.
  empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
  stack->addWidget(empty_);
  stack->addWidget(form);
  column->addLayout(stack, 1);

  add_ = addSheetButtons(column, this, QStringLiteral("Add"));

  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // The search goes first, because refreshShown reads the row count it leaves behind.
    items_->setSearch(text);
    refreshShown();
  });
  connect(people_, &FormList::rowPressed, this,
          [this](const QModelIndex& index) { toggle(items_->user(index.row())); });
  connect(add_, &QPushButton::clicked, this, &AddMembersView::add);
  RoomSheetsModel* model = context_.model.get();
  connect(model, &RoomSheetsModel::changed, this, [this](model::AppField field) {
    if (field == model::AppField::people) refreshPeople();
  });
  // The signal carries a room's id, and changes in other rooms do not concern this list.
  connect(model, &RoomSheetsModel::membersChanged, this, [this](const std::string& changed) {
    if (changed == roomId_) refreshPeople();
  });

  // The symbol is a pixmap painted in a fixed colour, so a change of appearance means drawing it
  // again, not just setting a palette.
  const auto restyle = [this, symbol, noteText] {
    const QColor secondary = resolved(context_.components.appearance, look::Palette::secondaryText);
    symbol->setPixmap(symbolPixmap("person.3.fill", secondary, 44, devicePixelRatioF()));
    setTextColor(noteText, secondary);
  };
  appearance->follow(this, restyle);
  // Runs last among the set-up steps, since it touches the list, the note and the Add button.
  refreshPeople();
  search_->setFocus();
}

std::vector<std::string> AddMembersView::listedPeople() const { return items_->listed(); }

void AddMembersView::toggle(const std::string& user) {
  // erase returns how many it removed: 1 for a picked person, who is now unpicked, and 0 for
  // anyone else, who is then inserted.
  if (!picked_.erase(user)) picked_.insert(user);
  // Told after picked_ has changed, because the row looks its state up there.
  items_->choiceChanged(user);
  add_->setEnabled(!picked_.empty());
}

void AddMembersView::add() {
  if (picked_.empty()) return;
  std::shared_ptr<RoomSheetsModel> model = context_.model;
  // The picks are copied into a vector, so presses on rows while the request runs do not alter it.
  // The name before :: is looked up without regard to variables, so model::Done is still the
  // namespace's type despite the local called model.
  tasks_.run<model::Done>(
      "adding people", showFailure(model, model->addMembers(roomId_, std::vector<std::string>(picked_.begin(), picked_.end()))),
      [this](const model::Done& added) {
        // On failure the sheet stays open with its picks, so the user can try again.
        if (added) accept();
      });
}

void AddMembersView::refreshPeople() {
  const RoomSheetsModel& model = *context_.model;
  // People and members are both read afresh, so either kind of change gives the same complete
  // list.
  items_->setPeople(addMembersPeople(model.people(), model.members(roomId_), collator_));
  refreshShown();
}

void AddMembersView::refreshShown() {
  const bool empty = items_->rowCount() == 0;
  peopleSection_->setVisible(!empty);
  empty_->setVisible(empty);
  // Needed because the stacked pages overlap and the form could otherwise cover the note.
  if (empty) empty_->raise();
  // Depends on the picks and not on the rows shown: a search that hides a picked person leaves Add
  // enabled.
  add_->setEnabled(!picked_.empty());
}

}  // namespace corvane::app::desktop
