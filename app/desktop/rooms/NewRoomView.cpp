/*
 * Builds the sheet for starting a conversation and keeps its widgets in step with one record of
 * the user's decisions, choice_. Input handlers write to choice_ first, and the refresh methods
 * then redraw from it, so a widget is not asked what was decided. Changes in the shared model
 * arrive as signals that reload the people or the confirm button. create turns choice_ into a
 * plan, then either hands over a room that exists or starts an asynchronous creation whose answer
 * comes back to the view.
 */
#include "app/desktop/rooms/NewRoomView.h"

#include <algorithm>
#include <set>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/async/Run.h"
#include "app/desktop/components/FailureBanner.h"
#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/RetireWidget.h"
#include "app/desktop/components/Segmented.h"
#include "app/desktop/components/TextBounds.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/rooms/PeopleList.h"
#include "app/desktop/rooms/PeopleOrder.h"
#include "app/desktop/rooms/PersonChip.h"
#include "app/desktop/rooms/RoomSheetColumn.h"
#include "app/look/Form.h"
#include "app/look/Palette.h"
#include "app/model/values/TextLimits.h"

namespace corvane::app::desktop {
namespace {

constexpr int kChipSpacing = 10;

// The picker's value of a kind: the room type it makes, as the service spells it.
QString kindValue(NewRoomKind kind) { return qtText(roomTypeOf(kind).text()); }

}  // namespace

NewRoomView::NewRoomView(RoomSheetsContext context, Created created, QWidget* parent)
    : QDialog(parent), context_(std::move(context)), created_(std::move(created)), collator_(QLocale()) {
  const QString title = QStringLiteral("New conversation");
  QVBoxLayout* column = sheetColumn(this, title);
  search_ = addPeopleSearch(column, this);

  NotNull<const look::CurrentAppearance> appearance = context_.components.appearance;
  // The builder has to run before the Form constructor returns: it captures the local `appearance`
  // by reference, and the connections below use the widgets it assigns.
  auto* form = new look::Form([&]() -> QWidget* {
    auto* content = new QWidget;
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(16);

    kindSection_ = new FormSection(appearance, {}, content);
    kindSection_->setSurfaceFilled(false);
    kindSection_->rows()->setContentsMargins(0, 0, 0, 0);
    std::vector<Segmented::Option> kinds;
    for (const NewRoomKind kind : kNewRoomKinds) kinds.push_back({kindValue(kind), newRoomKindTexts(kind).segment});
    kinds_ = new Segmented(appearance, std::move(kinds), kindValue(choice_.kind), kindSection_,
                           Segmented::Width::fillsRow);
    kinds_->setAccessibleName(QStringLiteral("Kind"));
    kindSection_->rows()->addWidget(kinds_);
    sections->addWidget(kindSection_);

    nameSection_ = new FormSection(appearance, {}, content);
    auto* nameRow = new QHBoxLayout;
    channelMark_ = new QLabel(nameSection_);
    channelMark_->setFixedSize(18, 18);
    nameRow->addWidget(channelMark_);
    name_ = new QLineEdit(nameSection_);
    name_->setFrame(false);
    nameRow->addWidget(name_, 1);
    nameSection_->rows()->addLayout(nameRow);
    auto* historyRow = new QHBoxLayout;
    auto* historyLabel = new QLabel(QStringLiteral("New members see"), nameSection_);
    historyLabel->setTextFormat(Qt::PlainText);
    historyRow->addWidget(historyLabel);
    historyRow->addStretch(1);
    history_ = new QComboBox(nameSection_);
    history_->setAccessibleName(QStringLiteral("New members see"));
    // The label is what the user reads; the value travels as item data, which the handler of
    // currentIndexChanged stores in choice_.history.
    for (const HistoryChoice& choice : kHistoryChoices) {
      history_->addItem(qtText(choice.label), qtText(choice.value));
    }
    historyRow->addWidget(history_);
    nameSection_->rows()->addLayout(historyRow);
    sections->addWidget(nameSection_);

    chipSection_ = new FormSection(appearance, {}, content);
    chipArea_ = new QScrollArea(chipSection_);
    chipArea_->setFrameShape(QFrame::NoFrame);
    chipArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipArea_->setWidgetResizable(true);
    chipArea_->viewport()->setAutoFillBackground(false);
    chipRow_ = new QWidget;
    chipRow_->setAutoFillBackground(false);
    chips_ = new QHBoxLayout(chipRow_);
    chips_->setContentsMargins(0, 0, 0, 0);
    chips_->setSpacing(kChipSpacing);
    // This stretch stays the layout's last item. It pushes the chips to the start of the row, and
    // refreshChips counts on it when it clears and refills the row.
    chips_->addStretch(1);
    chipArea_->setWidget(chipRow_);
    // The row shows the section's surface (the scroll area fills its widget otherwise).
    chipRow_->setAutoFillBackground(false);
    chipSection_->rows()->addWidget(chipArea_);
    sections->addWidget(chipSection_);

    peopleSection_ = new FormSection(appearance, {}, content);
    peopleSection_->rows()->setSpacing(0);
    // The list keeps no copy of who is chosen: it asks choice_.picked through this function. A
    // change of choice_ therefore needs a signal from the model to be seen, as toggle gives with
    // choicesChanged.
    people_ = new PeopleList(
        context_.components, PersonRowLook{},
        [this](const std::string& user) {
          return std::find(choice_.picked.begin(), choice_.picked.end(), user) != choice_.picked.end();
        },
        peopleSection_);
    items_ = &people_->items();
    peopleSection_->rows()->addWidget(people_);
    noMatch_ = new QLabel(QString::fromUtf8(kNoPersonMatches), peopleSection_);
    noMatch_->setTextFormat(Qt::PlainText);
    noMatch_->setWordWrap(true);
    noMatch_->setFont(textFont(look::TextStyle::body));
    noMatch_->setAccessibleName(QString::fromUtf8(kNoPersonMatches));
    noMatch_->setContentsMargins(0, 6, 0, 6);
    noMatch_->hide();
    peopleSection_->rows()->addWidget(noMatch_);
    sections->addWidget(peopleSection_);

    problemSection_ = new FormSection(appearance, {}, content);
    problemText_ = new WrappingText(problemSection_);
    problemSection_->rows()->addWidget(problemText_);
    sections->addWidget(problemSection_);
    // Last in the column, so that its height lengthens the page below the list and does not move
    // the list itself.
    slack_ = new QWidget(content);
    slack_->hide();
    sections->addWidget(slack_);
    return content;
  }, this);
  form_ = form;
  column->addWidget(form, 1);

  confirm_ = addSheetButtons(column, this, newRoomKindTexts(choice_.kind).confirm);

  // Turns the segment's value back into a kind by comparing it with each kind's own value; a value
  // that fits none changes nothing.
  connect(kinds_, &Segmented::chosen, this, [this](const QString& value) {
    for (const NewRoomKind kind : kNewRoomKinds) {
      if (kindValue(kind) == value) setKind(kind);
    }
  });
  // A name longer than a conversation's may be, typed or pasted, is cut in the field and the sheet
  // says so under it: the room is never asked for with a name its first message could not carry.
  // The field's text, not the signal's: after a cut, the text before it still reaches the second.
  connect(name_, &QLineEdit::textChanged, this, [this] {
    choice_.name = name_->text();
    setNameCut(false);
    refreshConfirm();
  });
  // The handler above clears the notice at each text change, so the notice set here lasts until
  // the next edit.
  boundLineEdit(*name_, model::kRoomNameLimit, [this] { setNameCut(true); });
  // Connected after the box was filled, so the index change caused by adding the first entry does
  // not write to choice_.history. An index of -1 means no entry is current and is skipped.
  connect(history_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) choice_.history = history_->itemData(index).toString().toStdString();
  });
  connect(search_, &QLineEdit::textChanged, items_, &PeoplePickerItems::setSearch);
  // A search that matches nobody says so in place of an empty list.
  for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    connect(items_, signal, this, &NewRoomView::refreshNoMatch);
  }
  connect(items_, &QAbstractItemModel::modelReset, this, &NewRoomView::refreshNoMatch);
  // Connected after setSearch, and Qt calls slots in the order of connection, so the rows are
  // already filtered here. The row signals alone would not do: with an empty list, clearing the
  // search changes no row, yet the label has to go.
  connect(search_, &QLineEdit::textChanged, this, &NewRoomView::refreshNoMatch);
  connect(people_, &FormList::rowPressed, this,
          [this](const QModelIndex& index) { toggle(items_->user(index.row())); });
  connect(confirm_, &QPushButton::clicked, this, &NewRoomView::create);

  RoomSheetsModel* model = context_.model.get();
  connect(model, &RoomSheetsModel::changed, this, [this](model::AppField field) {
    if (field == model::AppField::people) refreshPeople();
    if (field == model::AppField::busy) refreshConfirm();
  });
  // A dot comes or goes only on the rows of those people.
  connect(&model->facts(), &SignedInFacts::presenceChanged, items_, &PeoplePickerItems::peopleChanged);

  // The first refresh waits until the widgets exist: refreshKind also reaches the chips and the
  // confirm button.
  refreshKind();
  refreshPeople();
  refreshProblem();
  appearance->follow(this, [this] { restyle(); });
  search_->setFocus();
}

std::vector<std::string> NewRoomView::listedPeople() const { return items_->listed(); }

// The choice changes first, because the rows and the chips are both redrawn from it. Only the
// chips can shift the list, so only their refresh runs inside keepingListInPlace.
void NewRoomView::toggle(const std::string& user) {
  toggleNewRoomPerson(choice_, user);
  // A direct message's choice may have moved from another person: every row shown may change.
  items_->choicesChanged();
  keepingListInPlace([this] { refreshChips(); });
  refreshConfirm();
}

void NewRoomView::setKind(NewRoomKind kind) {
  // Compared before choice_ takes the new kind. From a direct message to a group this is true and
  // the people are listed again, bots included; from a group to a channel it is false, as both
  // list the same people, and a repaint of the marks is enough.
  const bool listChanges = (kind == NewRoomKind::dm) != (choice_.kind == NewRoomKind::dm);
  changeNewRoomKind(choice_, kind);
  refreshKind();
  if (listChanges) {
    refreshPeople();
  } else {
    items_->choicesChanged();
  }
}

// Measures where the list's top shows in the form, lets `change` run, and scrolls so that it shows
// there again. With the top at 300 and the form scrolled by 100, it shows at 200; if chips push
// the top to 340, the form must scroll to 140. Where the bar's maximum is only 120, slack is added
// at the end until 140 can be reached.
void NewRoomView::keepingListInPlace(const std::function<void()>& change) {
  QScrollBar* bar = form_->verticalScrollBar();
  QWidget* page = form_->widget();
  // The layouts' requests go up a level at a time; then the form takes its content's new height.
  const auto settle = [this, page] {
    for (int level = 0; level < 4; ++level) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    page->layout()->activate();
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(form_, &request);
  };
  const auto listTop = [this, page] { return people_->mapTo(page, QPoint()).y(); };
  const auto setSlack = [this](int height) {
    slack_->setFixedHeight(std::max(0, height));
    slack_->setVisible(height > 0);
  };
  settle();
  const int shownAt = listTop() - bar->value();
  // Slack left from an earlier call is dropped so that it does not pile up. This comes after the
  // measurement, since a shorter page can make the bar lower its value.
  setSlack(0);
  change();
  settle();
  const int wanted = listTop() - shownAt;
  // The form's content fills its height at least: room added at its end counts once past that.
  for (int round = 0; round < 3 && wanted > bar->maximum(); ++round) {
    // Say the content is 470 high in a form of 500 and 40 is wanted. The first round adds 40 of
    // slack and the column's gap of 16, which makes 526 and a maximum of 26. The second adds the
    // 14 still lacking, for a maximum of 40.
    setSlack((slack_->isVisible() ? slack_->height() : 0) + wanted - bar->maximum());
    settle();
  }
  // `wanted` is negative when the list rose by more than the form was scrolled: a top that goes
  // from 300 to 260 at scroll 0 gives -40. No scroll position can make up for that, so the list
  // moves up.
  bar->setValue(std::max(0, wanted));
}

void NewRoomView::create() {
  if (!confirm_->isEnabled()) return;
  // The last failure is taken down before the new attempt, so a message on show belongs to the
  // latest one.
  problem_.reset();
  refreshProblem();
  std::shared_ptr<RoomSheetsModel> model = context_.model;
  NewRoomPlan plan = planNewRoom(choice_, model->rooms(),
                                 [&model](const std::string& roomId) { return model->dmPartner(roomId); });
  if (const auto* existing = std::get_if<ExistingRoom>(&plan)) {
    created_(existing->roomId);
    return;
  }
  creating_ = true;
  refreshConfirm();
  // Handles success and failure alike, so the button is released on either path. The flag is
  // cleared before created_ is called, and nothing of the view is touched after it, because
  // created_ may close the sheet.
  auto answered = [this](model::Outcome<std::string> roomId) {
    creating_ = false;
    refreshConfirm();
    if (roomId) {
      created_(*roomId);
      return;
    }
    // A failure that is not to be shown leaves problem_ empty, and the problem section then stays
    // hidden.
    if (roomId.error().shown()) problem_ = QString::fromStdString(roomId.error().message);
    refreshProblem();
  };
  // The plan holds a RoomToCreate here, as the other outcome returned above; std::get would throw
  // on anything else. An exception from the task is turned into a Failure and goes through
  // `answered` too, or creating_ would stay set and the button disabled.
  tasks_.run<model::Outcome<std::string>>(
      "creating a conversation", showFailure(model, model->createRoom(std::get<RoomToCreate>(std::move(plan)))),
      answered, [answered](const std::exception_ptr& failure) { answered(std::unexpected(model::Failure::of(failure))); });
}

// Brings what depends on the kind up to date, except the list of people, which setKind and the
// constructor reload themselves. For a direct message the name section is hidden while the field
// keeps its text.
void NewRoomView::refreshKind() {
  const NewRoomKindTexts texts = newRoomKindTexts(choice_.kind);
  kinds_->setValue(kindValue(choice_.kind));
  kindSection_->setFooter(texts.description);
  const bool named = choice_.kind != NewRoomKind::dm;
  nameSection_->setVisible(named);
  nameSection_->setHeader(texts.nameHeader);
  name_->setPlaceholderText(texts.namePlaceholder);
  name_->setAccessibleName(named ? texts.nameHeader : QString());
  channelMark_->setVisible(choice_.kind == NewRoomKind::channel);
  peopleSection_->setHeader(texts.peopleHeader);
  people_->rows().setEmptyMark(choice_.kind != NewRoomKind::dm);
  // The empty mark is a setting of the delegate, not of the model, so the repaint is asked for
  // here.
  people_->viewport()->update();
  confirm_->setText(texts.confirm);
  confirm_->setAccessibleName(texts.confirm);
  refreshChips();
  refreshConfirm();
}

// Runs with the current kind, so it must follow a change of choice_.kind. The search in force is
// applied again by setPeople, and choice_.picked is left as it is.
void NewRoomView::refreshPeople() {
  const RoomSheetsModel& model = *context_.model;
  items_->setPeople(
      newRoomPeople(model.people(), model.facts().myUserId(), choice_.kind == NewRoomKind::dm, collator_));
}

void NewRoomView::refreshChips() {
  // Stops at one item, the trailing stretch: with three chips the layout holds four items and
  // three are taken.
  while (chips_->count() > 1) {
    // Later: the chip pressed is the sender of the signal that asked for this.
    QLayoutItem* item = chips_->takeAt(0);
    if (QWidget* chip = item->widget()) retireWidget(chip);
    // takeAt gives the item to the caller, and deleting it does not delete the widget it held.
    delete item;
  }
  const bool shown = choice_.kind != NewRoomKind::dm && !choice_.picked.empty();
  chipSection_->setVisible(shown);
  if (!shown) return;
  int at = 0;
  int height = 0;
  for (const std::string& user : choice_.picked) {
    auto* chip = new PersonChip(context_.components, user, QString::fromStdString(context_.model->mentionHandle(user)),
                                chipRow_);
    // The id is captured by value: toggle may change choice_.picked, and a reference into it might
    // not outlive that.
    connect(chip, &QAbstractButton::clicked, this, [this, user] { toggle(user); });
    chips_->insertWidget(at++, chip);
    height = std::max(height, chip->height());
  }
  // The area is as high as its tallest chip. The heights are read before the row is laid out, so a
  // chip must have its height once constructed.
  chipArea_->setFixedHeight(height);
}

void NewRoomView::refreshConfirm() {
  confirm_->setEnabled(!creating_ && newRoomConfirmEnabled(choice_, context_.model->busy()));
}

// An empty list without a search shows no message. Either the label or the list is visible, not
// both.
void NewRoomView::refreshNoMatch() {
  const bool nobody = !search_->text().isEmpty() && items_->rowCount() == 0;
  noMatch_->setVisible(nobody);
  people_->setVisible(!nobody);
}

void NewRoomView::setNameCut(bool cut) {
  nameCut_ = cut;
  nameSection_->setFooter(cut ? QString::fromUtf8(kRoomNameCut) : QString());
}

void NewRoomView::refreshProblem() {
  problemSection_->setVisible(problem_.has_value());
  problemText_->setPlainText(problem_.value_or(QString()));
  problemText_->setAccessibleName(problem_.value_or(QString()));
}

// The colours are resolved to those of the current appearance and the mark is drawn in one of
// them, so they have to be set again when the appearance changes. The pixmap also uses the pixel
// ratio at the time of the call.
void NewRoomView::restyle() {
  setTextColor(noMatch_, resolved(context_.components.appearance, look::Palette::secondaryText));
  setTextColor(problemText_, resolved(context_.components.appearance, look::Palette::danger));
  channelMark_->setPixmap(symbolPixmap(
      "number", resolved(context_.components.appearance, look::Palette::secondaryText), 16, devicePixelRatioF()));
}

}  // namespace corvane::app::desktop
